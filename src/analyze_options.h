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

#include "diagnostic.h"
#include "lexer.h"
#include "options.h"
#include "parser_module.h"

struct OptionLinesResult {
  ModuleOptions options;
  std::vector<Diagnostic> diagnostics;  // VBA2066 to VBA2071, in line order
};

// `tokens` is the whole token list, `lines` its logical lines;
// `compile_unknown` is conditional compilation's undecided flag.
OptionLinesResult read_option_lines(std::span<const Token> tokens,
                                    const std::vector<TokenLine>& lines,
                                    const std::vector<Procedure>& procedures,
                                    const std::vector<Declaration>& declarations,
                                    const std::optional<std::string>& module_kind,
                                    std::string_view unit_name, HostProfile host_profile,
                                    bool compile_unknown);

struct DefTypeLinesResult {
  ImplicitTypeRules rules;
  std::vector<Diagnostic> diagnostics;  // VBA2080 to VBA2082, or one VBA2084
};

DefTypeLinesResult read_deftype_lines(const std::vector<TokenLine>& lines,
                                      const std::vector<Procedure>& procedures,
                                      const std::vector<Declaration>& declarations,
                                      std::string_view unit_name, bool compile_unknown);
