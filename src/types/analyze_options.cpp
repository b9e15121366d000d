// The module's Option statements and DefType directives, read by the driver
// from the tokens it made to count the unit, not from the parser's records.

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/identifier.h"
#include "syntax/lexer.h"
#include "types/analyze_options.h"
#include "types/typecheck.h"

namespace {

// Shared by the late-placement check and reused for each late Option line.
constexpr std::string_view kPlacement = "module Option statements must appear before all procedures";
constexpr std::string_view kMalformed = "unrecognized or malformed module Option statement";

struct DefTypeKeyword {
  std::string_view keyword;
  std::optional<std::string_view> type;  // absent: recognised but always refused
};
// Keywords are lower case and matched exactly, so callers lower or key the token first; defdec has
// no type and is recognised only to be refused with VBA2080.
constexpr std::array<DefTypeKeyword, 14> kDefTypeKeywords = {{
    {"defbool", "Boolean"},
    {"defbyte", "Byte"},
    {"defint", "Integer"},
    {"deflng", "Long"},
    {"deflnglng", "LongLong"},
    {"deflngptr", "LongPtr"},
    {"defcur", "Currency"},
    {"defsng", "Single"},
    {"defdbl", "Double"},
    {"defdate", "Date"},
    {"defstr", "String"},
    {"defobj", "Object"},
    {"defvar", "Variant"},
    {"defdec", std::nullopt},
}};

const DefTypeKeyword* find_deftype_keyword(std::string_view lowered) {
  for (const DefTypeKeyword& entry : kDefTypeKeywords) {
    if (entry.keyword == lowered) return &entry;
  }
  return nullptr;
}

// Length is tested first so longer tokens are never lowercased.
bool is_option_word(std::string_view text) {
  return text.size() == 6 && ascii_lowercase(text) == "option";
}

// The line must hold at least one token.
SourceSpan line_span(const TokenLine& line) { return token_range_span(line.front(), line.back()); }

Diagnostic line_diagnostic(KindText code, Severity severity, std::string message,
                           std::string_view unit_name, const TokenLine& line) {
  return make_diagnostic(code, severity, std::move(message), unit_name, line_span(line));
}

// An unsigned 8-bit decimal number: an optional leading plus sign, then
// decimal digits only.
std::optional<uint8_t> read_u8(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;
  }
  return static_cast<uint8_t>(value);
}

// The earliest start of the module-level array declarations, if any.
std::optional<uint64_t> first_array_declaration_start(const std::vector<Declaration>& declarations) {
  std::optional<uint64_t> first;
  for (const Declaration& declaration : declarations) {
    if (declaration.array && (!first || declaration.span.start < *first)) {
      first = declaration.span.start;
    }
  }
  return first;
}

std::optional<uint64_t> first_declaration_start(const std::vector<Declaration>& declarations) {
  std::optional<uint64_t> first;
  for (const Declaration& declaration : declarations) {
    if (!first || declaration.span.start < *first) first = declaration.span.start;
  }
  return first;
}

// Takes the first procedure's start as the earliest, so procedures are expected in source order.
std::optional<uint64_t> first_procedure_start(const std::vector<Procedure>& procedures) {
  if (procedures.empty()) return std::nullopt;
  return procedures.front().span.start;
}

// Answers "does any procedure's range contain this offset" in logarithmic
// time: the ranges sorted by start, with the largest end among each prefix.
class ProcedureCover {
 public:
  explicit ProcedureCover(const std::vector<Procedure>& procedures) {
    ranges_.reserve(procedures.size());
    for (const Procedure& procedure : procedures) {
      ranges_.push_back(Range{procedure.span.start, procedure.span.end});
    }
    std::sort(ranges_.begin(), ranges_.end(),
              [](const Range& a, const Range& b) { return a.start < b.start; });
    prefix_max_end_.reserve(ranges_.size());
    // For ranges [10,20], [15,18] and [30,40] the prefix maxima are 20, 20 and 40.
    uint64_t max_end = 0;
    for (const Range& range : ranges_) {
      max_end = std::max(max_end, range.end);
      prefix_max_end_.push_back(max_end);
    }
  }
  // upper_bound finds the first range starting after offset; every range before it starts at or
  // before offset, so offset is covered when the largest end among them reaches it. With the
  // ranges above, 18 is covered and 25 is not; ends count as inside.
  bool covers(uint64_t offset) const {
    auto after = std::upper_bound(ranges_.begin(), ranges_.end(), offset,
                                  [](uint64_t value, const Range& range) {
                                    return value < range.start;
                                  });
    if (after == ranges_.begin()) return false;
    return prefix_max_end_[static_cast<size_t>(after - ranges_.begin()) - 1] >= offset;
  }

 private:
  struct Range {
    uint64_t start = 0;
    uint64_t end = 0;
  };
  std::vector<Range> ranges_;
  std::vector<uint64_t> prefix_max_end_;
};

}  // namespace

// First notes whether an Option token is directly followed by a Compare token anywhere, even
// inside procedures. Then splits the tokens into lines at Newline or End tokens and copies each
// line that starts with Option or a DefType keyword, closing it with a Newline and ending the
// whole with one End token.
OptionAndDefTypeTokens select_option_and_deftype_lines(std::span<const Token> tokens) {
  OptionAndDefTypeTokens selected;
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (is_option_word(tokens[i].text) && tokens[i + 1].text.size() == 7 &&
        ascii_lowercase(tokens[i + 1].text) == "compare") {
      selected.option_compare_pair = true;
      break;
    }
  }
  size_t begin = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const bool breaks = tokens[i].kind == TokenKind::Newline || tokens[i].kind == TokenKind::End;
    if (!breaks) continue;
    if (i > begin) {
      const std::string_view first = tokens[begin].text;
      // Both lowercase and identifier_key forms are tried against the keyword table.
      const bool wanted = is_option_word(first) ||
                          find_deftype_keyword(ascii_lowercase(first)) != nullptr ||
                          find_deftype_keyword(identifier_key(first)) != nullptr;
      if (wanted) {
        selected.tokens.insert(selected.tokens.end(), tokens.begin() + static_cast<ptrdiff_t>(begin),
                               tokens.begin() + static_cast<ptrdiff_t>(i));
        // A copy of the breaking token keeps its position; an End that closed the last line
        // becomes a Newline here.
        Token newline = tokens[i];
        newline.kind = TokenKind::Newline;
        newline.text = "\n";
        selected.tokens.push_back(newline);
      }
    }
    // Lines with no tokens, where i equals begin, were skipped above.
    begin = i + 1;
    // Tokens after the first End are ignored.
    if (tokens[i].kind == TokenKind::End) break;
  }
  // With no tokens a default Token is used; otherwise the End takes the last token's position.
  Token end;
  if (!tokens.empty()) end = tokens.back();
  end.kind = TokenKind::End;
  end.text = {};
  selected.tokens.push_back(end);
  return selected;
}

// Applies each Option line to the module's options in source order and reports placement,
// duplicate and value errors. Errors mostly clear a validity flag rather than stop, so a later
// line of the same option still runs. With compare_undecided, Option Compare is never trusted.
OptionLinesResult read_option_lines(const std::vector<TokenLine>& lines,
                                    const std::vector<Procedure>& procedures,
                                    const std::vector<Declaration>& declarations,
                                    const std::optional<std::string>& module_kind,
                                    std::string_view unit_name, HostProfile host_profile,
                                    bool compare_undecided) {
  OptionLinesResult result;
  ModuleOptions& options = result.options;
  auto report = [&](KindText code, std::string_view message, const TokenLine& line) {
    result.diagnostics.push_back(line_diagnostic(code, Severity::Error, std::string(message),
                                                 unit_name, line));
  };
  if (compare_undecided) options.compare_valid = false;

  const std::optional<uint64_t> first_procedure = first_procedure_start(procedures);
  const std::optional<uint64_t> first_array_start = first_array_declaration_start(declarations);
  // Option Private Module is not permitted in an object module.
  const bool object_module = is_object_module_kind(module_kind);
  bool base_taken = false;
  bool compare_taken = false;
  bool private_seen = false;
  bool explicit_seen = false;

  for (const TokenLine& line : lines) {
    const TokenLine& words = line;
    if (!is_option_word(words.front().text)) continue;
    std::vector<std::string> keys;
    keys.reserve(std::min<size_t>(words.size(), 4));
    // Only the first four keys decide the form; a longer line is malformed.
    for (size_t i = 0; i < words.size() && i < 4; ++i) keys.push_back(identifier_key(words[i].text));
    // The full word count, not the four keys, decides the form, so "Option Base 1 x" falls to the
    // malformed branch.
    const size_t key_count = words.size();
    const uint64_t first_start = words.front().start;

    // A late line is reported but still processed below, so its value can still be applied.
    if (first_procedure && first_start > *first_procedure) {
      report("VBA2066", kPlacement, line);
      if (key_count >= 2) {
        if (keys[1] == "compare") options.compare_valid = false;
        if (keys[1] == "base") options.array_base_valid = false;
      }
    }

    // "Option Base 1" gives keys option, base and 1, and read_u8 turns the last into 1.
    if (key_count == 3 && keys[1] == "base") {
      if (base_taken) {
        report("VBA2067", "Option Base appears more than once in the module", line);
        options.array_base_valid = false;
        continue;
      }
      std::optional<uint8_t> value = read_u8(keys[2]);
      const bool valid_value = value && *value <= 1;
      if (!valid_value) {
        report("VBA2069", "Option Base must be either 0 or 1", line);
        options.array_base_valid = false;
      }
      if (first_array_start && *first_array_start < first_start) {
        report("VBA2071", "Option Base must precede module-level array declarations", line);
        options.array_base_valid = false;
      }
      // Marked explicit even when the value was refused; array_base then keeps its earlier value.
      options.array_base_explicit = true;
      base_taken = true;
      if (valid_value) options.array_base = *value;
    } else if (key_count == 3 && keys[1] == "compare") {
      // A second Option Compare leaves the first mode in place.
      if (compare_taken) {
        report("VBA2067", "Option Compare appears more than once in the module", line);
        options.compare_valid = false;
        continue;
      }
      if (keys[2] == "text") {
        options.compare_mode = "Text";
      } else if (keys[2] == "binary") {
        options.compare_mode = "Binary";
      } else if (keys[2] == "database") {
        options.compare_mode = "Database";
        // Database is refused only for the Excel host profile.
        if (host_profile == HostProfile::Excel) {
          report("VBA2068", "Option Compare Database is supported only by Microsoft Access", line);
          options.compare_valid = false;
        }
      } else {
        report("VBA2068", "Option Compare must be Binary, Text, or Database", line);
        options.compare_valid = false;
      }
      options.compare_explicit = true;
      compare_taken = true;
    } else if (key_count == 3 && keys[1] == "private" && keys[2] == "module") {
      if (private_seen) {
        report("VBA2067", "Option Private Module appears more than once in the module", line);
      }
      if (object_module) {
        report("VBA2070", "Option Private Module is not permitted in an object module", line);
      }
      private_seen = true;
      options.private_module = true;
    } else if (key_count == 2 && keys[1] == "explicit") {
      if (explicit_seen) {
        report("VBA2067", "Option Explicit appears more than once in the module", line);
      }
      explicit_seen = true;
      options.is_explicit = true;
    } else {
      // A malformed line naming Base or Compare makes that option untrusted.
      if (key_count >= 2) {
        if (keys[1] == "base") options.array_base_valid = false;
        if (keys[1] == "compare") options.compare_valid = false;
      }
      report("VBA2066", kMalformed, line);
    }
  }
  return result;
}

// Builds implicit type rules from DefType lines, either one universal type or a type per initial
// letter. Any error clears rules.valid but later lines are still read; only undecided conditional
// compilation stops at once.
DefTypeLinesResult read_deftype_lines(const std::vector<TokenLine>& lines,
                                      const std::vector<Procedure>& procedures,
                                      const std::vector<Declaration>& declarations,
                                      std::string_view unit_name, bool compile_unknown) {
  DefTypeLinesResult result;
  ImplicitTypeRules& rules = result.rules;
  auto report = [&](KindText code, std::string message, const TokenLine& line) {
    result.diagnostics.push_back(
        line_diagnostic(code, Severity::Error, std::move(message), unit_name, line));
  };

  // Undecided conditional compilation may hide alternative DefType lines:
  // the defaults are not trusted at all.
  if (compile_unknown) {
    // A single warning at the first DefType line, then no other check runs.
    for (const TokenLine& line : lines) {
      if (find_deftype_keyword(ascii_lowercase(line.front().text)) == nullptr) continue;
      result.diagnostics.push_back(line_diagnostic(
          "VBA2084", Severity::Warning,
          "DefType defaults remain unresolved because conditional-compilation alternatives are "
          "unknown",
          unit_name, line));
      rules.valid = false;
      return result;
    }
  }

  const std::optional<uint64_t> first_procedure = first_procedure_start(procedures);
  const std::optional<uint64_t> first_declaration = first_declaration_start(declarations);
  const ProcedureCover cover(procedures);

  for (const TokenLine& line : lines) {
    std::span<const Token> words = line;
    const DefTypeKeyword* keyword = find_deftype_keyword(identifier_key(words.front().text));
    if (keyword == nullptr) continue;
    const uint64_t start = line_span(line).start;

    // Refused when inside a procedure, after the first procedure, or after the first declaration.
    if (cover.covers(start) || (first_procedure && start > *first_procedure) ||
        (first_declaration && *first_declaration < start)) {
      report("VBA2082",
             "DefType directives must appear at module level before declarations and procedures",
             line);
      rules.valid = false;
      continue;
    }
    if (!keyword->type) {
      report("VBA2080",
             "DefType directive '" + std::string(words.front().text) +
                 "' is unsupported or malformed",
             line);
      rules.valid = false;
      continue;
    }

    // Letter specs: pieces between single commas, each «X» or «X-Y».
    bool specs_valid = true;
    size_t universal_count = 0;
    std::array<bool, 26> named{};  // letters named on the line
    bool names_letter_twice = false;
    bool names_letters = false;
    auto letter_of = [](const Token& token) -> std::optional<char> {
      if (token.kind != TokenKind::Identifier || token.text.size() != 1) return std::nullopt;
      const char c = token.text[0];
      if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
      if (c >= 'A' && c <= 'Z') return c;
      return std::nullopt;
    };
    size_t piece_begin = 1;
    // Runs to words.size() inclusive so the last piece is flushed: "DefInt A-C, X" yields pieces
    // A-C and X.
    for (size_t i = 1; i <= words.size(); ++i) {
      if (i < words.size() && words[i].text != ",") continue;
      std::span<const Token> piece = words.subspan(piece_begin, i - piece_begin);
      piece_begin = i + 1;
      // An empty piece, from ",," or a keyword with no letters, falls to the invalid branch.
      if (piece.size() == 1) {
        std::optional<char> letter = letter_of(piece[0]);
        if (!letter) {
          specs_valid = false;
          break;
        }
        names_letters = true;
        if (named[*letter - 'A']) names_letter_twice = true;
        named[*letter - 'A'] = true;
      } else if (piece.size() == 3 && piece[1].text == "-") {
        std::optional<char> from = letter_of(piece[0]);
        std::optional<char> to = letter_of(piece[2]);
        if (!from || !to) {
          specs_valid = false;
          break;
        }
        // Only the exact upper-case texts A and Z count as universal; "a-z" names all 26 letters
        // one by one.
        if (piece[0].text == "A" && piece[2].text == "Z") {
          ++universal_count;
          continue;
        }
        names_letters = true;
        // Reversed ranges are accepted, so C-A names A, B and C.
        const char low = std::min(*from, *to);
        const char high = std::max(*from, *to);
        for (char c = low; c <= high; ++c) {
          if (named[c - 'A']) names_letter_twice = true;
          named[c - 'A'] = true;
        }
      } else {
        specs_valid = false;
        break;
      }
    }
    if (!specs_valid) {
      report("VBA2080",
             "DefType directive '" + std::string(words.front().text) +
                 "' contains an invalid letter range",
             line);
      rules.valid = false;
      continue;
    }

    bool overlaps = false;
    // One A-Z overlaps any earlier rule or letters on the same line; two A-Z always overlap;
    // otherwise an earlier universal rule, a letter named twice on the line, or one already in
    // by_initial overlaps.
    if (universal_count == 1) {
      overlaps = rules.universal.has_value() || !rules.by_initial.empty() || names_letters;
    } else if (universal_count >= 2) {
      overlaps = true;
    } else {
      overlaps = rules.universal.has_value() || names_letter_twice;
      for (char c = 'A'; c <= 'Z' && !overlaps; ++c) {
        if (named[c - 'A'] && rules.by_initial.count(std::string(1, c)) != 0) overlaps = true;
      }
    }
    // The whole line is rejected, so none of its letters are added.
    if (overlaps) {
      report("VBA2081", "DefType letter specs overlap within the module", line);
      rules.valid = false;
      continue;
    }

    const KindText type = *keyword->type;
    if (universal_count == 1) {
      rules.universal = type;
    } else {
      for (char c = 'A'; c <= 'Z'; ++c) {
        // Keys are one-letter upper-case strings.
        if (named[c - 'A']) rules.by_initial.emplace(std::string(1, c), type);
      }
    }
  }
  return result;
}
