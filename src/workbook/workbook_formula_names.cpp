// The defined-name scan: words of a formula that name defined names,
// resolved by the workbook's scoping rules.

#include "base/identifier.h"
#include "base/utf8.h"
#include "syntax/vba_date.h"
#include "workbook/workbook_formula.h"

namespace {

// The fields a defined-name candidate takes from its case.
struct NameResolution {
  // name_status fills defined_name_resolution and sheet_status fills sheet_resolution; the
  // optionals stay empty where a case names no single name or sheet.
  std::string_view name_status;
  std::string_view sheet_status;
  std::optional<uint64_t> name_id;
  std::optional<uint64_t> sheet_index;
  std::optional<std::string> sheet_name;
};

// An index past the sheet list gives no name instead of reading out of range.
std::optional<std::string> own_sheet_name(const FormulaSheets& sheets, uint64_t own_sheet) {
  if (own_sheet >= sheets.sheets.size()) return std::nullopt;
  return sheets.sheets[own_sheet].name;
}

// A unique name scoped to the formula's own sheet wins, then a unique workbook-scoped name; two or
// more at either level are ambiguous and end the search. Only when neither level has a match does
// a single remaining match become an out-of-scope or metadata candidate.
NameResolution resolve_by_scope(const FormulaNameContext& context, const std::vector<uint64_t>& matches,
                                uint64_t own_sheet, bool function) {
  std::vector<uint64_t> own_scope;
  std::vector<uint64_t> workbook_scope;
  for (uint64_t id : matches) {
    const WorkbookDefinedName& name = context.names[id];
    // Sheet-scoped names of other sheets, and names with any other scope status, fall into neither
    // list and reach only the later single-match cases.
    if (name.scope_resolution == "sheet_scope_candidate" && name.local_sheet_id == own_sheet) {
      own_scope.push_back(id);
    } else if (name.scope_resolution == "workbook_scope") {
      workbook_scope.push_back(id);
    }
  }
  if (own_scope.size() == 1) {
    const WorkbookDefinedName& name = context.names[own_scope.front()];
    // The sheet name comes from the defined name when it carries one, otherwise from the sheet
    // list.
    return {function ? "sheet_scoped_defined_name_function_candidate" : "sheet_scoped_defined_name_candidate",
            "formula_worksheet_candidate", own_scope.front(), own_sheet,
            name.local_sheet_name ? name.local_sheet_name : own_sheet_name(*context.sheets, own_sheet)};
  }
  // Own-sheet ambiguity is decided before workbook scope is consulted, so a workbook-scoped name
  // of the same spelling does not settle it.
  if (own_scope.size() > 1) {
    return {"ambiguous_sheet_scoped_defined_name", "ambiguous_workbook_defined_name", std::nullopt, own_sheet,
            own_sheet_name(*context.sheets, own_sheet)};
  }
  if (workbook_scope.size() == 1) {
    return {function ? "workbook_defined_name_function_candidate" : "workbook_defined_name_candidate",
            "workbook_scope_candidate", workbook_scope.front(), std::nullopt, std::nullopt};
  }
  if (workbook_scope.size() > 1) {
    return {"ambiguous_workbook_defined_name", "ambiguous_workbook_defined_name", std::nullopt, std::nullopt,
            std::nullopt};
  }
  // For example, one match scoped to sheet 2, used from sheet 0, gives
  // defined_name_out_of_scope_candidate pointing at sheet 2.
  if (matches.size() == 1) {
    const WorkbookDefinedName& name = context.names[matches.front()];
    if (name.scope_resolution == "sheet_scope_candidate") {
      return {"defined_name_out_of_scope_candidate", "defined_name_scope_unresolved", matches.front(),
              name.local_sheet_id, name.local_sheet_name};
    }
    return {"workbook_defined_name_metadata_candidate", "workbook_defined_name_metadata_candidate", matches.front(),
            std::nullopt, std::nullopt};
  }
  // Reached with two or more matches, none of which is in scope for this sheet.
  return {"ambiguous_workbook_defined_name_metadata", "ambiguous_workbook_defined_name", std::nullopt, std::nullopt,
          std::nullopt};
}

}  // namespace

// Keys are ASCII-lowercased names, each mapping to every position with that key, so names
// differing only in ASCII case share one entry. The context keeps a pointer to sheets and a span
// over names, so both must outlive it.
FormulaNameContext build_formula_name_context(const FormulaSheets& sheets,
                                              std::span<const WorkbookDefinedName> names) {
  FormulaNameContext context{&sheets, names, {}};
  for (uint64_t i = 0; i < names.size(); ++i) context.positions_by_key[ascii_lowercase(names[i].name)].push_back(i);
  return context;
}

FormulaScanResult resolve_defined_name_reference(std::string_view text, const FormulaNameContext& context,
                                                 std::optional<uint64_t> own_sheet,
                                                 const std::vector<FormulaReferenceCandidate>& a1_candidates,
                                                 FormulaCandidateBudget& budget) {
  FormulaScanResult result;
  FormulaLexis lexis(text);
  // The A1 candidates are sorted and do not overlap: those ending at or
  // before a word can overlap no later word either.
  size_t next_a1 = 0;
  size_t p = 0;
  while (p < text.size()) {
    // Text that skip_unscanned_formula_text reports is jumped over whole, so no word starts inside
    // it.
    if (const auto next = skip_unscanned_formula_text(lexis, p)) {
      p = *next;
      continue;
    }
    size_t length = 1;
    const uint32_t cp = decode_utf8_at(text, p, &length);
    // A word starts only at a name-start boundary with a letter, underscore or backslash; any
    // other code point is stepped over by its UTF-8 length.
    if (!is_name_start_boundary(text, p) || !(is_unicode_alphabetic(cp) || cp == '_' || cp == '\\')) {
      p += length;
      continue;
    }
    size_t word_end = p + length;
    while (word_end < text.size()) {
      size_t next = 1;
      if (!is_formula_name_character(decode_utf8_at(text, word_end, &next))) break;
      word_end += next;
    }
    const size_t start = p;
    p = word_end;
    while (next_a1 < a1_candidates.size() && a1_candidates[next_a1].end_byte <= start) ++next_a1;
    // Once candidates ending at or before start are skipped, only the next one can overlap this
    // word.
    const bool overlaps = next_a1 < a1_candidates.size() && a1_candidates[next_a1].start_byte < word_end;
    const char after = word_end < text.size() ? text[word_end] : '\0';
    // A word followed by '!' is a sheet name and one followed by ':' begins a range, so neither is
    // looked up as a defined name.
    if (overlaps || after == '!' || after == ':') continue;

    const std::string_view word = text.substr(start, word_end - start);
    // The lookup uses ASCII-lowercased text, matching the keys built by
    // build_formula_name_context.
    const auto found = context.positions_by_key.find(ascii_lowercase(word));
    if (found == context.positions_by_key.end() || found->second.empty()) continue;
    const char before = start > 0 ? text[start - 1] : '\0';
    // '(' right after the word marks a call of the name, which changes only the status strings
    // chosen.
    const bool function = after == '(';
    NameResolution resolution;
    // A '!' just before the word marks a sheet-qualified name and ']' a name in another workbook;
    // neither is resolved against this workbook's scopes.
    if (before == '!') {
      resolution = {"qualified_defined_name_unresolved", "qualified_defined_name_unresolved", {}, {}, {}};
    } else if (before == ']') {
      resolution = {"external_defined_name_unresolved", "external_defined_name_unresolved", {}, {}, {}};
    } else if (!own_sheet) {
      resolution = {"workbook_defined_name_scope_unresolved", "workbook_defined_name_metadata_candidate", {}, {}, {}};
    } else {
      resolution = resolve_by_scope(context, found->second, *own_sheet, function);
    }
    FormulaReferenceCandidate candidate = new_formula_reference_candidate(
        text, start, word_end, function ? "defined_name_function_candidate" : "defined_name_candidate",
        std::nullopt, std::nullopt);
    candidate.defined_name_id_candidate = resolution.name_id;
    candidate.defined_name_resolution = std::string(resolution.name_status);
    candidate.sheet_resolution = std::string(resolution.sheet_status);
    candidate.sheet_index_candidate = resolution.sheet_index;
    candidate.sheet_name_candidate = std::move(resolution.sheet_name);
    // When the budget refuses a candidate, that candidate is dropped, truncated is set and the
    // rest of the text is not scanned.
    if (!take_formula_candidate(budget, candidate)) {
      result.truncated = true;
      break;
    }
    result.candidates.push_back(std::move(candidate));
  }
  return result;
}
