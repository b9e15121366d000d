#include "resolve/resolve_call_facts.h"

#include <utility>

#include "base/identifier.h"
#include "container/source.h"

namespace {

const Identifier* identifier_callee(const Expression& expression) {
  const Call* call = expression.get_if<Call>();
  return call ? call->callee->get_if<Identifier>() : nullptr;
}

const Expression* present(const Boxed<Expression>& slot) { return slot ? &*slot : nullptr; }

bool is_bang_access(const Expression& expression) {
  const Member* member = expression.get_if<Member>();
  return member && member->is_bang;
}

// The fact of a call whose callee is the identifier `callee`.
CallFact call_fact(const Call& call, const Identifier& callee, CallFactKind kind,
                   std::optional<std::string> assigned_target, std::string_view text) {
  CallFact fact;
  fact.name = callee.name;
  fact.arguments.reserve(call.arguments.size());
  for (const ExpressionPtr& argument : call.arguments) {
    fact.arguments.push_back(expression_source_text(text, *argument));
  }
  fact.assigned_target = std::move(assigned_target);
  fact.span = callee.span;
  fact.kind = kind;
  return fact;
}

// VBA reads the keyword whatever its letter case: «SET x(1) = o» is a Set
// assignment. The statement text is rebuilt from tokens, so one space
// follows the keyword.
bool is_set_assignment(const Statement& statement) {
  if (!statement.expression) return false;
  return starts_with_ascii_ci(trim_unicode_whitespace(*statement.expression), "set ");
}

// One step of the expression walk. `collect` marks an expression that may be
// a fact itself (the top of a statement's expression, a call's argument);
// otherwise only what lies below it is looked at. Only a top carries an
// assigned target.
struct WalkItem {
  const Expression* expression = nullptr;
  bool collect = false;
  CallFactKind kind = CallFactKind::value_read;
  const std::optional<std::string>* assigned_target = nullptr;
};

// Both walks run on one explicit stack: the object of a With block is
// substituted into the member accesses of its body, so a tree may be deeper
// than the parser's own limit. Children are pushed in reverse so that they
// come off in source order, each fact before the facts below it.
void run_walk(WalkItem first, std::string_view text, std::vector<CallFact>& out) {
  static const std::optional<std::string> kNoTarget;
  std::vector<WalkItem> stack{first};
  auto push = [&stack](const ExpressionPtr& child, bool collect) {
    stack.push_back(WalkItem{child.get(), collect, CallFactKind::value_read, nullptr});
  };
  while (!stack.empty()) {
    const WalkItem item = stack.back();
    stack.pop_back();
    const Expression& e = *item.expression;
    const std::optional<std::string>& target =
        item.assigned_target ? *item.assigned_target : kNoTarget;
    if (item.collect) {
      if (const Member* member = e.get_if<Member>(); member && member->is_bang) {
        if (std::optional<CallFact> fact = bang_access_fact(e, item.kind, target)) {
          out.push_back(std::move(*fact));
        }
        push(member->object, false);
        continue;
      }
      if (const Identifier* callee = identifier_callee(e)) {
        const Call& call = *e.get_if<Call>();
        out.push_back(call_fact(call, *callee, item.kind, target, text));
        for (size_t i = call.arguments.size(); i-- > 0;) push(call.arguments[i], true);
        continue;
      }
    }
    if (const Infix* infix = e.get_if<Infix>()) {
      push(infix->right, false);
      push(infix->left, false);
    } else if (const Member* member = e.get_if<Member>()) {
      if (member->is_bang) {
        if (std::optional<CallFact> fact = bang_access_fact(e, CallFactKind::value_read, {})) {
          out.push_back(std::move(*fact));
        }
      }
      push(member->object, false);
    } else if (const Call* call = e.get_if<Call>()) {
      push(call->callee, false);
      for (size_t i = call->arguments.size(); i-- > 0;) push(call->arguments[i], true);
    } else if (const Prefix* prefix = e.get_if<Prefix>()) {
      push(prefix->operand, false);
    } else if (const NamedArgument* named = e.get_if<NamedArgument>()) {
      push(named->value, false);
    } else if (const TypeTest* test = e.get_if<TypeTest>()) {
      push(test->operand, false);
    } else if (const Parenthesized* inner = e.get_if<Parenthesized>()) {
      push(inner->inner, false);
    }
  }
}

void collect_assignment_facts(const Statement& statement, std::string_view text,
                              std::vector<CallFact>& out) {
  const Expression* target = present(statement.parsed_target);
  const Expression* value = present(statement.parsed_expression);
  if (target) {
    const CallFactKind kind =
        is_set_assignment(statement) ? CallFactKind::set_target : CallFactKind::let_target;
    if (std::optional<CallFact> fact = bang_access_fact(*target, kind, std::nullopt)) {
      if (value) fact->arguments.push_back(expression_source_text(text, *value));
      out.push_back(std::move(*fact));
      walk_expression_call_facts(*target->get_if<Member>()->object, text, out);
    } else if (const Identifier* callee = identifier_callee(*target)) {
      CallFact indexed = call_fact(*target->get_if<Call>(), *callee, kind, std::nullopt, text);
      if (value) indexed.arguments.push_back(expression_source_text(text, *value));
      out.push_back(std::move(indexed));
      walk_expression_call_facts(*target, text, out);
    } else {
      walk_expression_call_facts(*target, text, out);
    }
  }
  if (value) {
    std::optional<std::string> assigned;
    if (target && (is_bang_access(*value) || identifier_callee(*value))) {
      assigned = expression_source_text(text, *target);
    }
    collect_expression_call_facts(*value, CallFactKind::value_read, assigned, text, out);
  }
}

void collect_statement_facts(const Statement& statement, std::string_view text,
                             std::vector<CallFact>& out) {
  // A local Dim, Static or Const line keeps the expression it was first
  // classified with: «Dim a(3)» read as a call of Dim, a Const's constant
  // initializer. Neither names an object's use, so the line has no facts.
  if (statement.kind == StatementKind::kDeclaration) return;
  if (statement.kind == StatementKind::kAssignment) {
    collect_assignment_facts(statement, text, out);
    return;
  }
  const Expression* primary = present(statement.parsed_expression);
  if (!primary) return;
  CallFactKind kind = CallFactKind::value_read;
  if ((statement.kind == StatementKind::kCallOrExpression ||
       statement.kind == StatementKind::kCall) &&
      identifier_callee(*primary)) {
    kind = CallFactKind::call_statement;
  }
  collect_expression_call_facts(*primary, kind, std::nullopt, text, out);
}

}  // namespace

void collect_own_call_facts(const Statement& statement, std::string_view text,
                            std::vector<CallFact>& out) {
  collect_statement_facts(statement, text, out);
}

void collect_call_facts(const std::vector<Statement>& statements, std::string_view text,
                        std::vector<CallFact>& out) {
  visit_statements_preorder(statements, [&](const Statement& statement) {
    collect_statement_facts(statement, text, out);
    return StatementWalk::Descend;
  });
}

void collect_expression_call_facts(const Expression& expression, CallFactKind kind,
                                   const std::optional<std::string>& assigned_target,
                                   std::string_view text, std::vector<CallFact>& out) {
  run_walk(WalkItem{&expression, true, kind, &assigned_target}, text, out);
}

std::optional<CallFact> bang_access_fact(const Expression& expression, CallFactKind kind,
                                         const std::optional<std::string>& assigned_target) {
  const Member* member = expression.get_if<Member>();
  if (!member || !member->is_bang) return std::nullopt;
  const Identifier* object = member->object->get_if<Identifier>();
  if (!object) return std::nullopt;
  CallFact fact;
  fact.name = object->name;
  fact.arguments.push_back("\"" + escape_string_literal(member->name) + "\"");
  fact.assigned_target = assigned_target;
  fact.span = member->span;
  fact.kind = kind;
  return fact;
}

void walk_expression_call_facts(const Expression& expression, std::string_view text,
                                std::vector<CallFact>& out) {
  run_walk(WalkItem{&expression, false, CallFactKind::value_read, nullptr}, text, out);
}

const Procedure* next_procedure_accessor(ProcedureAccessorCursor& cursor) {
  while (cursor.position < cursor.procedures.size()) {
    const Procedure* procedure = cursor.procedures[cursor.position++];
    const std::string_view kind = procedure->kind;
    bool serves = false;
    switch (cursor.kind) {
      case CallFactKind::value_read:
        serves = ascii_iequals(kind, "property get") || ascii_iequals(kind, "function");
        break;
      case CallFactKind::let_target:
        serves = ascii_iequals(kind, "property let");
        break;
      case CallFactKind::set_target:
        serves = ascii_iequals(kind, "property set");
        break;
      case CallFactKind::call_statement:
        serves = ascii_iequals(kind, "function") || ascii_iequals(kind, "sub");
        break;
    }
    if (serves) return procedure;
  }
  return nullptr;
}
