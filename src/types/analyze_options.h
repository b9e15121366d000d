#pragma once
// The module's Option statements and DefType directives as the analysis
// driver reads them: from the tokens it made to count the unit (cut into
// logical lines), placed against the parsed module's procedures and
// declarations. Every problem is a diagnostic; a doubtful result is marked
// through compare_valid, array_base_valid or the rules' valid flag.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/diagnostic.h"
#include "base/options.h"
#include "syntax/lexer.h"
#include "syntax/parser_module.h"

// The lines the two readers look at, taken from the unit's whole token list
// so that the list need not live on while the module is parsed: every line
// whose first token is Option or a DefType keyword, each followed by a
// newline token, the whole closed by an end token. The tokens view the same
// texts as the tokens they were copied from.
struct OptionAndDefTypeTokens {
  std::vector<Token> tokens;
  // Somewhere in the unit a token Option is directly followed by a token
  // Compare (A to Z folded, nothing stripped).
  bool option_compare_pair = false;
};
OptionAndDefTypeTokens select_option_and_deftype_lines(std::span<const Token> tokens);

struct OptionLinesResult {
  ModuleOptions options;
  std::vector<Diagnostic> diagnostics;  // VBA2066 to VBA2071, in line order
};

// `compare_undecided`: conditional compilation left alternatives undecided
// and the unit has an Option Compare pair, which may belong to a branch that
// is not compiled.
OptionLinesResult read_option_lines(const std::vector<TokenLine>& lines,
                                    const std::vector<Procedure>& procedures,
                                    const std::vector<Declaration>& declarations,
                                    const std::optional<std::string>& module_kind,
                                    std::string_view unit_name, HostProfile host_profile,
                                    bool compare_undecided);

// `compile_unknown` is conditional compilation's undecided flag.
struct DefTypeLinesResult {
  ImplicitTypeRules rules;
  std::vector<Diagnostic> diagnostics;  // VBA2080 to VBA2082, or one VBA2084
};

DefTypeLinesResult read_deftype_lines(const std::vector<TokenLine>& lines,
                                      const std::vector<Procedure>& procedures,
                                      const std::vector<Declaration>& declarations,
                                      std::string_view unit_name, bool compile_unknown);
