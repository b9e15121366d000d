/*
 * Statement helpers that only recognise statement kind names; line splitting and parsing give back
 * empty or unchanged results, and classification always yields kUnknown.
 */
#include "parser.h"

bool is_statement_kind(std::string_view text) {
  for (auto kind : kStatementKinds) {
    // A linear scan with exact, case-sensitive comparison against each entry of kStatementKinds.
    if (kind == text) return true;
  }
  return false;
}
LabelledLine detect_line_label(TokenSlice tokens) { return {std::nullopt, {tokens}}; }
std::vector<Statement> parse_simple_line(TokenSlice) { return {}; }
std::vector<Statement> parse_line_statements(TokenSlice) { return {}; }
Statement classify_statement(TokenSlice) {
  Statement s;
  s.kind = StatementKind::kUnknown;
  return s;
}
Statement build_statement(Statement statement, TokenSlice) { return statement; }
std::optional<Declaration> redim_declaration(TokenSlice, bool) { return std::nullopt; }
