// The On Error note of a module.

#include "resolve/resolve_error_note.h"

#include <vector>

// The visitor assigns found on every nested statement, so it stays true only because the walk
// stops at the first match; a walk that ends without a Stop leaves it false.
bool contains_statement_kind(std::string_view kind, const Statement& statement) {
  if (statement.kind == kind) return true;
  bool found = false;
  visit_statements_preorder(statement.children, [&](const Statement& nested) {
    found = nested.kind == kind;
    return found ? StatementWalk::Stop : StatementWalk::Descend;
  });
  return found;
}

void append_on_error_note(const Module& module, std::vector<Diagnostic>& diagnostics) {
  for (const Procedure& procedure : module.procedures) {
    for (const Statement& statement : procedure.statements) {
      if (!contains_statement_kind(StatementKind::kOnError, statement)) continue;
      diagnostics.push_back(make_diagnostic(
          "VBA2012", Severity::Warning,
          "possible On Error transfers are over-approximated; statement faultability and "
          "host/runtime error outcomes are not proven",
          module.source_name, SourceSpan{0, 0, 0, 0}));
      // Returning after the first match keeps it at one note per module, however many procedures
      // or statements hold On Error.
      return;
    }
  }
}
