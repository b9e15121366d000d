// The lexical routines every formula scan shares, the candidate budget, and
// two of the four scans: A1 references with their sheet prefixes, and the
// INDIRECT and OFFSET calls.

#include <algorithm>

#include "base/identifier.h"
#include "base/utf8.h"
#include "syntax/vba_date.h"
#include "workbook/workbook_formula.h"

namespace {

constexpr size_t kNone = std::string_view::npos;

size_t character_length(std::string_view text, size_t position) {
  size_t length = 1;
  decode_utf8_at(text, position, &length);
  return std::max<size_t>(length, 1);
}

// The last apostrophe of the run of consecutive apostrophes from `position`.
size_t apostrophe_run_last(std::string_view text, size_t position) {
  size_t last = position;
  while (last + 1 < text.size() && text[last + 1] == '\'') ++last;
  return last;
}

// A reading that meets the apostrophe at `last` as a lone one ends there: at
// the "!" after it, else with no prefix.
size_t bang_after(std::string_view text, size_t last) {
  return last + 1 < text.size() && text[last + 1] == '!' ? last + 1 : kNone;
}

std::string unescape_quoted_sheet_name(std::string_view quoted) {
  std::string name;
  name.reserve(quoted.size());
  for (size_t i = 0; i < quoted.size(); ++i) {
    name += quoted[i];
    if (quoted[i] == '\'') ++i;  // '' stands for one apostrophe
  }
  return name;
}

bool contains(std::string_view text, char c) { return text.find(c) != std::string_view::npos; }

}  // namespace

// ---------------------------------------------------------------------------
// Budget

bool take_formula_candidate(FormulaCandidateBudget& budget, const FormulaReferenceCandidate& candidate) {
  if (budget.candidates == 0) return false;
  const uint64_t bytes = candidate.reference.size() + candidate.sheet_selector.value_or("").size() +
                         candidate.sheet_name_candidate.value_or("").size();
  if (bytes > budget.text_bytes) {
    budget.candidates = 0;
    return false;
  }
  budget.text_bytes -= bytes;
  --budget.candidates;
  return true;
}

// ---------------------------------------------------------------------------
// Lexical routines

size_t skip_formula_string_literal(std::string_view text, size_t position) {
  size_t p = position;
  while (p < text.size()) {
    if (text[p] != '"') {
      ++p;
    } else if (p + 1 < text.size() && text[p + 1] == '"') {
      p += 2;
    } else {
      return p + 1;
    }
  }
  return text.size();
}

std::optional<QuotedSheetPrefix> scan_quoted_sheet_prefix(std::string_view text, size_t position) {
  size_t p = position + 1;
  while (true) {
    p = text.find('\'', p);
    if (p == kNone || p + 1 >= text.size()) return std::nullopt;
    if (text[p + 1] == '!') {
      return QuotedSheetPrefix{unescape_quoted_sheet_name(text.substr(position + 1, p - position - 1)), p + 1,
                               p + 2};
    }
    if (text[p + 1] != '\'') return std::nullopt;
    p += 2;
  }
}

size_t bracket_token_end(std::string_view text, size_t position) {
  if (text[position] == '\'' && position + 1 < text.size()) {
    switch (text[position + 1]) {
      case '#': case '\'': case '@': case '[': case ']':
        return position + 2;
      default:
        break;
    }
  }
  return position + 1;
}

std::optional<size_t> skip_bracket_group(std::string_view text, size_t position) {
  uint64_t depth = 0;
  size_t p = position;
  while (p < text.size()) {
    const size_t next = bracket_token_end(text, p);
    if (next == p + 1) {
      if (text[p] == '[') {
        ++depth;
      } else if (text[p] == ']' && depth > 0 && --depth == 0) {
        return p + 1;
      }
    }
    p = next;
  }
  return std::nullopt;
}

size_t scan_unquoted_name_end(std::string_view text, size_t position) {
  size_t p = position;
  while (p < text.size() && (is_a1_letter(text[p]) || is_a1_digit(text[p]) || text[p] == '.' || text[p] == '_')) {
    ++p;
  }
  return p;
}

bool is_formula_name_character(uint32_t code_point) {
  return is_unicode_alphabetic(code_point) || is_unicode_numeric(code_point) || code_point == '.' ||
         code_point == '\\' || code_point == '_';
}

bool is_name_start_boundary(std::string_view text, size_t position) {
  if (position == 0) return true;
  size_t length = 0;
  return !is_formula_name_character(decode_utf8_before(text, position, &length));
}

std::optional<size_t> skip_quoted_formula_text(FormulaLexis& lexis, size_t position) {
  const char c = lexis.text[position];
  if (c == '"') return skip_formula_string_literal(lexis.text, position + 1);
  if (c != '\'') return std::nullopt;
  const auto prefix = lexis.quoted_prefix(position);
  return prefix ? prefix->after : position + 1;
}

std::optional<size_t> skip_unscanned_formula_text(FormulaLexis& lexis, size_t position) {
  if (lexis.text[position] == '[') return skip_bracket_group(lexis.text, position).value_or(lexis.text.size());
  return skip_quoted_formula_text(lexis, position);
}

// Reading a quoted name goes on through '' pairs and ends at the first lone
// apostrophe. So entering a run of apostrophes at one of them either pairs
// them all up and goes on to the next run, or leaves the run's last one alone
// and ends there: which, depends only on how many it enters. The run asked
// about keeps where reading on after it ends, and so does the chain of runs
// that such a reading passes through, so no run is read more than twice.
std::optional<QuotedSheetPrefix> FormulaLexis::quoted_prefix(size_t apostrophe) {
  if (!(run_first <= apostrophe && apostrophe <= run_last)) {
    run_first = apostrophe;
    run_last = apostrophe_run_last(text, apostrophe);
    run_next_known = false;
  }
  size_t bang = kNone;
  if (apostrophe < run_last && (run_last - apostrophe - 1) % 2 == 0) {
    bang = bang_after(text, run_last);
  } else {
    if (!run_next_known) {
      // Entering each run at its first apostrophe, through to the run that
      // decides.
      size_t start = text.find('\'', run_last + 1);
      if (start == kNone) {
        run_next_bang = kNone;
      } else if (chain_from <= start && start <= chain_to) {
        run_next_bang = chain_bang;
      } else {
        chain_from = chain_to = start;
        while (true) {
          const size_t last = apostrophe_run_last(text, start);
          if ((last - start) % 2 == 0) {
            chain_bang = bang_after(text, last);
            break;
          }
          start = text.find('\'', last + 1);
          if (start == kNone) {
            chain_bang = kNone;
            break;
          }
          chain_to = start;
        }
        run_next_bang = chain_bang;
      }
      run_next_known = true;
    }
    bang = run_next_bang;
  }
  if (bang == kNone) return std::nullopt;
  return QuotedSheetPrefix{unescape_quoted_sheet_name(text.substr(apostrophe + 1, bang - apostrophe - 2)), bang,
                           bang + 1};
}

// A group from any "[" reads the same tokens as a walk of the whole text
// from its start, because a "[" is never the first byte of a two-byte token.
// So with the level (opening minus closing brackets) of that walk, the group
// from a "[" ends at the first "]" after it that brings the level below the
// level just after that "["; one pass with a stack of open groups leaves on
// the stack exactly the groups that never close. An escaped "[" ('[) opens a
// group when a walk starts there.
std::optional<size_t> FormulaLexis::bracket_group_end(size_t bracket) {
  if (!unclosed) {
    const std::optional<size_t> end = skip_bracket_group(text, bracket);
    // Texts beyond 2^31 bytes (which no workbook read gives) are read forward.
    if (end || text.size() >= size_t(INT32_MAX)) return end;
    struct Open {
      uint32_t position;
      int32_t level;  // the level just after it
    };
    std::vector<Open> open;
    int32_t level = 0;
    for (size_t p = 0; p < text.size();) {
      const size_t next = bracket_token_end(text, p);
      if (next == p + 1 && text[p] == ']') {
        while (!open.empty() && open.back().level == level) open.pop_back();
        --level;
      } else if (text[next - 1] == '[') {
        if (next == p + 1) ++level;
        open.push_back({uint32_t(next - 1), level});
      }
      p = next;
    }
    unclosed.emplace();
    unclosed->reserve(open.size());
    for (const Open& group : open) unclosed->push_back(group.position);
    return std::nullopt;
  }
  // Walks ask in text order: go on from the last answer, search only when
  // asked about an earlier position.
  const std::vector<uint32_t>& positions = *unclosed;
  if (unclosed_cursor > positions.size() || (unclosed_cursor > 0 && positions[unclosed_cursor - 1] >= bracket)) {
    unclosed_cursor = size_t(std::lower_bound(positions.begin(), positions.end(), uint32_t(bracket)) - positions.begin());
  }
  while (unclosed_cursor < positions.size() && positions[unclosed_cursor] < bracket) ++unclosed_cursor;
  if (unclosed_cursor < positions.size() && positions[unclosed_cursor] == bracket) return std::nullopt;
  return skip_bracket_group(text, bracket);
}

// ---------------------------------------------------------------------------
// A1 references

FormulaSheets index_formula_sheets(std::span<const WorkbookSheet> sheets) {
  FormulaSheets index{sheets, {}};
  for (uint64_t i = 0; i < sheets.size(); ++i) index.positions_by_key[ascii_lowercase(sheets[i].name)].push_back(i);
  return index;
}

FormulaReferenceCandidate new_formula_reference_candidate(std::string_view text, size_t start, size_t end,
                                                          std::string_view kind,
                                                          std::optional<std::string> sheet_selector,
                                                          std::optional<CellRangeBounds> bounds) {
  FormulaReferenceCandidate candidate;
  candidate.start_byte = start;
  candidate.end_byte = end;
  candidate.reference = std::string(text.substr(start, end - start));
  candidate.reference_kind = std::string(kind);
  candidate.sheet_selector = std::move(sheet_selector);
  candidate.cell_range_bounds = bounds;
  return candidate;
}

void resolve_formula_sheet_selector(FormulaReferenceCandidate& candidate, std::optional<uint64_t> own_sheet,
                                    const FormulaSheets& sheets, bool external, bool three_dimensional) {
  candidate.sheet_index_candidate.reset();
  candidate.sheet_name_candidate.reset();
  if (external) {
    candidate.sheet_resolution = "external_workbook_reference_unresolved";
    return;
  }
  if (three_dimensional) {
    candidate.sheet_resolution = "three_dimensional_sheet_range_unresolved";
    return;
  }
  uint64_t selected = 0;
  if (candidate.sheet_selector) {
    const auto it = sheets.positions_by_key.find(ascii_lowercase(*candidate.sheet_selector));
    if (it == sheets.positions_by_key.end()) {
      candidate.sheet_resolution = "unresolved_workbook_worksheet_candidate";
      return;
    }
    if (it->second.size() > 1) {
      candidate.sheet_resolution = "ambiguous_workbook_worksheet_candidate";
      return;
    }
    selected = it->second.front();
  } else {
    if (!own_sheet || *own_sheet >= sheets.sheets.size()) {
      candidate.sheet_resolution = "unresolved_formula_worksheet_context";
      return;
    }
    selected = *own_sheet;
  }
  const WorkbookSheet& sheet = sheets.sheets[selected];
  candidate.sheet_index_candidate = selected;
  candidate.sheet_name_candidate = sheet.name;
  if (!ascii_iequals(sheet.kind, "worksheet")) {
    candidate.sheet_resolution = "known_nonworksheet_sheet_candidate";
  } else {
    candidate.sheet_resolution =
        candidate.sheet_selector ? "workbook_worksheet_name_candidate" : "formula_worksheet_candidate";
  }
}

FormulaScanResult scan_formula_references(std::string_view text, std::optional<uint64_t> own_sheet,
                                          const FormulaSheets& sheets, FormulaCandidateBudget& budget) {
  FormulaScanResult result;
  FormulaLexis lexis(text);
  // Makes the candidate, resolves its sheet and appends it; false when the
  // budget cannot take it and the scan stops.
  auto add = [&](size_t start, const A1Reference& reference, std::optional<std::string> selector, bool external,
                 bool three_dimensional) {
    FormulaReferenceCandidate candidate =
        new_formula_reference_candidate(text, start, reference.end, reference.kind, std::move(selector),
                                        reference.bounds);
    resolve_formula_sheet_selector(candidate, own_sheet, sheets, external, three_dimensional);
    if (!take_formula_candidate(budget, candidate)) {
      result.truncated = true;
      return false;
    }
    result.candidates.push_back(std::move(candidate));
    return true;
  };

  size_t p = 0;
  while (p < text.size()) {
    const char c = text[p];
    if (c == '"') {
      p = skip_formula_string_literal(text, p + 1);
      continue;
    }
    if (c == '\'') {
      std::optional<QuotedSheetPrefix> prefix = lexis.quoted_prefix(p);
      if (!prefix) {
        ++p;
        continue;
      }
      const auto reference = classify_a1_reference(text, prefix->after);
      if (!reference) {
        p = prefix->after;
        continue;
      }
      const bool external = contains(prefix->name, '[') && contains(prefix->name, ']');
      const bool three_dimensional = !external && contains(prefix->name, ':');
      if (!add(p, *reference, std::move(prefix->name), external, three_dimensional)) break;
      p = reference->end;
      continue;
    }
    if (c == '[') {
      if (p == 0 || !is_a1_word_byte(text[p - 1])) {
        // An external workbook: [1]Sheet!A1, [1]!A1 or [1]A1.
        const size_t close = text.find(']', p + 1);
        if (close != kNone) {
          const size_t run_end = scan_unquoted_name_end(text, close + 1);
          std::optional<std::string> selector;
          size_t at = close + 1;
          if (run_end < text.size() && text[run_end] == '!') {
            selector = std::string(text.substr(close + 1, run_end - close - 1));
            at = run_end + 1;
          }
          const auto reference = classify_a1_reference(text, at);
          if (reference && is_reference_end(text, reference->end)) {
            if (!add(p, *reference, std::move(selector), true, false)) break;
            p = reference->end;
            continue;
          }
        }
      }
      const auto end = skip_bracket_group(text, p);
      if (!end) break;
      p = *end;
      continue;
    }
    if (p > 0 && is_a1_word_byte(text[p - 1])) {
      p += character_length(text, p);
      continue;
    }
    // A sheet name before "!", or a 3-D range Sheet1:Sheet3 before "!".
    const size_t e = scan_unquoted_name_end(text, p);
    std::optional<size_t> bang;
    bool three_dimensional = false;
    if (e > p && e < text.size()) {
      if (text[e] == '!') {
        bang = e;
      } else if (text[e] == ':') {
        const size_t f = scan_unquoted_name_end(text, e + 1);
        if (f > e + 1 && f < text.size() && text[f] == '!') {
          bang = f;
          three_dimensional = true;
        }
      }
    }
    if (bang) {
      if (const auto reference = classify_a1_reference(text, *bang + 1)) {
        if (!add(p, *reference, std::string(text.substr(p, *bang - p)), false, three_dimensional)) break;
        p = reference->end;
        continue;
      }
    }
    if (const auto reference = classify_a1_reference(text, p); reference && is_reference_boundary(text, reference->end)) {
      if (!add(p, *reference, std::nullopt, false, false)) break;
      p = reference->end;
      continue;
    }
    p += character_length(text, p);
  }
  return result;
}

// ---------------------------------------------------------------------------
// INDIRECT and OFFSET

FormulaScanResult find_dynamic_reference_functions(std::string_view text, FormulaCandidateBudget& budget) {
  FormulaScanResult result;
  FormulaLexis lexis(text);
  size_t p = 0;
  while (p < text.size()) {
    if (const auto next = skip_unscanned_formula_text(lexis, p)) {
      p = *next;
      continue;
    }
    const char c = text[p];
    if ((p > 0 && is_a1_word_byte(text[p - 1])) || !is_a1_letter(c)) {
      p += character_length(text, p);
      continue;
    }
    size_t word_end = p;
    while (word_end < text.size() &&
           (is_a1_letter(text[word_end]) || is_a1_digit(text[word_end]) || text[word_end] == '_')) {
      ++word_end;
    }
    size_t q = word_end;
    while (q < text.size()) {
      size_t length = 1;
      if (!is_unicode_whitespace(decode_utf8_at(text, q, &length))) break;
      q += length;
    }
    const std::string_view word = text.substr(p, word_end - p);
    if (q < text.size() && text[q] == '(' && (ascii_iequals(word, "offset") || ascii_iequals(word, "indirect"))) {
      FormulaReferenceCandidate candidate =
          new_formula_reference_candidate(text, p, word_end, "dynamic_reference_function_candidate", std::nullopt,
                                          std::nullopt);
      candidate.defined_name_resolution = "dynamic_formula_target_unresolved";
      candidate.sheet_resolution = "dynamic_formula_target_unresolved";
      if (!take_formula_candidate(budget, candidate)) {
        result.truncated = true;
        break;
      }
      result.candidates.push_back(std::move(candidate));
      p = q + 1;
    } else {
      p = word_end;
    }
  }
  return result;
}
