// Variable-like declarations in a procedure body.

#include "identifier.h"
#include "typecheck.h"

bool is_variable_declaration_kind(std::string_view kind) {
  return kind == DeclarationKind::kVariable || kind == DeclarationKind::kConstant ||
         kind == DeclarationKind::kStatic || kind == DeclarationKind::kGlobal ||
         kind == DeclarationKind::kWithEvents;
}

const Declaration* find_local_declaration(const std::vector<Statement>& statements,
                                          std::string_view name) {
  const std::string key = identifier_key(name);
  // Depth first with an explicit stack: block nesting is bounded by the
  // parser's limit, not by what the C++ stack should carry.
  std::vector<std::pair<const std::vector<Statement>*, size_t>> pending{{&statements, 0}};
  while (!pending.empty()) {
    auto& [list, next] = pending.back();
    if (next == list->size()) {
      pending.pop_back();
      continue;
    }
    const Statement& statement = (*list)[next++];
    const Declaration* declaration = statement.declaration ? &*statement.declaration : nullptr;
    if (declaration != nullptr && is_variable_declaration_kind(declaration->kind) &&
        identifier_key(declaration->name) == key) {
      return declaration;
    }
    if (!statement.children.empty()) pending.emplace_back(&statement.children, 0);
  }
  return nullptr;
}
