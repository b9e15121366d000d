// The TypeOf facts and the per-module tables of the resolution pass.

#include "resolve/resolve_typeof.h"

#include <algorithm>

#include "base/identifier.h"
#include "types/declcheck.h"

namespace {

// Walks the tree depth first and records each TypeOf test with the index of its procedure. A test
// is pushed before any test nested in its operand, and node kinds not listed here add nothing.
void collect_expression_tests(size_t procedure, const Expression& e,
                              std::vector<TypeOfTest>& out) {
  std::visit(
      [&](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, Prefix>) {
          collect_expression_tests(procedure, *node.operand, out);
        } else if constexpr (std::is_same_v<T, Infix>) {
          collect_expression_tests(procedure, *node.left, out);
          collect_expression_tests(procedure, *node.right, out);
        } else if constexpr (std::is_same_v<T, Member>) {
          collect_expression_tests(procedure, *node.object, out);
        } else if constexpr (std::is_same_v<T, Call>) {
          collect_expression_tests(procedure, *node.callee, out);
          for (const ExpressionPtr& argument : node.arguments) {
            collect_expression_tests(procedure, *argument, out);
          }
        } else if constexpr (std::is_same_v<T, NamedArgument>) {
          collect_expression_tests(procedure, *node.value, out);
        } else if constexpr (std::is_same_v<T, Parenthesized>) {
          collect_expression_tests(procedure, *node.inner, out);
        } else if constexpr (std::is_same_v<T, TypeTest>) {
          out.push_back(TypeOfTest{procedure, node.operand.get(), node.type_name,
                                   node.type_name_span, node.span});
          collect_expression_tests(procedure, *node.operand, out);
        }
      },
      e.node);
}

void collect_slot_tests(size_t procedure, const Boxed<Expression>& slot,
                        std::vector<TypeOfTest>& out) {
  // Statements lacking that part leave the slot empty, and it is skipped.
  if (slot) collect_expression_tests(procedure, *slot, out);
}

// The checks run in a fixed order, and the first that matches wins. A Nothing literal gives
// runtime error 91 before any typing. A value typed Class1 tested against Object, with no equal
// name and no matching interface, reaches the class-module branch and becomes kObjectSupertype. A
// Variant value tested against Class1 gives kRuntimeCheckRequired.
KindText typeof_status(const ProjectIndex& project, size_t module_index,
                       const TypeOfTest& test, const std::optional<TypeText>& value_type,
                       bool excel_host) {
  if (is_nothing_literal(*test.operand)) return TypeOfTestStatus::kRuntimeError91;
  if (!value_type) return TypeOfTestStatus::kUnresolvedObjectType;
  const std::string_view value = *value_type;
  // A value resolving to a user type module is not reported as a non-object operand, even when
  // declared_type_object_class says non_object.
  const bool user_type = resolve_user_type_module(project, module_index, value).has_value();
  if (declared_type_object_class(project, module_index, value, excel_host) ==
          TypeObjectClass::non_object &&
      !user_type) {
    return TypeOfTestStatus::kInvalidNonObjectOperand;
  }
  // Both sides take the identifier_key form without a leading "excel.", so Excel.Range and Range
  // compare equal.
  const std::string v = strip_excel_qualifier(value);
  const std::string t = strip_excel_qualifier(test.type_name);
  if (v == t) {
    return user_type ? TypeOfTestStatus::kSameDeclaredUdt : TypeOfTestStatus::kSameDeclaredType;
  }
  const std::optional<size_t> class_module = find_class_module(project, value);
  if (class_module) {
    // Implemented interfaces are checked only when the value's type is a class module of the
    // project.
    for (const std::string& implemented : project.modules[*class_module].implemented_interfaces) {
      if (strip_excel_qualifier(implemented) == t) return TypeOfTestStatus::kImplementedInterface;
    }
  }
  if (t == "object" && (class_module || (excel_host && is_excel_object_type_name(value)))) {
    return TypeOfTestStatus::kObjectSupertype;
  }
  const std::string value_key = identifier_key(value);
  if (value_key == "variant" || value_key == "object") {
    return TypeOfTestStatus::kRuntimeCheckRequired;
  }
  return TypeOfTestStatus::kRuntimeCheckUnresolved;
}

// Marks the identifier tokens inside each tested type name. Tokens are in
// source order, so the first one inside a name is found by binary search.
void mark_type_names(std::span<const Token> tokens, const std::vector<TypeOfTest>& tests,
                     ModuleTables& tables) {
  for (const TypeOfTest& test : tests) {
    const SourceSpan& name = test.type_name_span;
    // Finds the first token starting at or after the name's start; the loop below stops at the
    // first token starting at or past its end.
    auto it = std::lower_bound(tokens.begin(), tokens.end(), name.start,
                               [](const Token& token, uint64_t start) { return token.start < start; });
    for (; it != tokens.end() && it->start < name.end; ++it) {
      // Tokens that run past the end of the name, or that are not identifiers, are not marked.
      if (it->kind != TokenKind::Identifier || it->end > name.end) continue;
      const SpanPair span{it->start, it->end};
      tables.typeof_type_token_spans.insert(span);
      // Only the first identifier maps to the whole name and span. In Excel.Range both tokens are
      // marked, but only Excel's span maps to "Excel.Range".
      if (it->start == name.start) {
        tables.typeof_type_names.insert_or_assign(span, std::make_pair(test.type_name, name));
      }
    }
  }
}

}  // namespace

// Recursing into children gives tests in nested blocks the index of the same procedure. Loop
// bounds, the loop step, post-conditions and each Case clause's value and range ends are searched
// as well.
void collect_type_tests(size_t procedure, const std::vector<Statement>& statements,
                        std::vector<TypeOfTest>& out) {
  for (const Statement& s : statements) {
    const LoopParts& loop = s.loop_parts();
    for (const Boxed<Expression>* slot :
         {&s.parsed_expression, &s.parsed_target, &loop.parsed_post_condition,
          &loop.parsed_loop_start, &loop.parsed_loop_end, &loop.parsed_loop_step}) {
      collect_slot_tests(procedure, *slot, out);
    }
    for (const CaseClause& clause : s.case_clauses()) {
      collect_slot_tests(procedure, clause.parsed_expression, out);
      collect_slot_tests(procedure, clause.parsed_start_value, out);
      collect_slot_tests(procedure, clause.parsed_end_value, out);
    }
    collect_type_tests(procedure, s.children, out);
  }
}

void collect_jump_targets(const std::vector<Statement>& statements, SpanPairHashSet& out) {
  for (const Statement& s : statements) {
    // Targets are keyed by statement span, and nested blocks are included.
    if (s.kind == StatementKind::kJumpTarget) out.emplace(s.span.start, s.span.end);
    collect_jump_targets(s.children, out);
  }
}

std::string strip_excel_qualifier(std::string_view text) {
  std::string key = identifier_key(text);
  // The dot is part of the prefix, so a name merely starting with "Excel" keeps its text.
  if (key.starts_with("excel.")) key.erase(0, 6);
  return key;
}

// Tests are gathered for all procedures before the type-name tokens are marked, and then each test
// becomes a TypeFact appended to facts. The per-procedure vectors are sized to the procedure
// count, so index p addresses procedure p.
ModuleTables prepare_module_tables(const ProjectIndex& project, size_t module_index,
                                   const ModuleTokens& tokens, HostProfile host_profile,
                                   std::vector<TypeFact>& facts) {
  const Module& module = project.modules[module_index];
  const bool excel_host = host_profile == HostProfile::Excel;
  ModuleTables tables;

  std::vector<TypeOfTest> tests;
  for (size_t p = 0; p < module.procedures.size(); ++p) {
    collect_type_tests(p, module.procedures[p].statements, tests);
  }
  mark_type_names(tokens.tokens(), tests, tables);
  for (const TypeOfTest& test : tests) {
    // Typed in the procedure that holds the test, whatever other procedure
    // shares its name.
    const Procedure& procedure = module.procedures[test.procedure];
    TypeFact fact;
    fact.module = module.name;
    fact.procedure = procedure.name;
    // The operand is parsed again from its source text and typed in its own procedure's scope.
    // Text that does not parse leaves value_type empty, which gives kUnresolvedObjectType unless
    // the operand is Nothing.
    fact.target = expression_source_text(module.preprocessed_text, *test.operand);
    fact.target_type = test.type_name;
    std::optional<TypeText> value_type;
    if (std::optional<Expression> parsed = parse_expression_text(fact.target)) {
      value_type = infer_expression_type(TypeScope{project, module_index, procedure}, *parsed,
                                         excel_host);
    }
    fact.status = typeof_status(project, module_index, test, value_type, excel_host);
    fact.value_type = value_type.value_or(TypeText("unresolved"));
    fact.span = test.span;
    facts.push_back(std::move(fact));
  }

  for (const Declaration& d : module.declarations) {
    // Enums, fields, events, user types and Declare statements add no key to module_declared_keys.
    if (d.kind == DeclarationKind::kEnum || d.kind == DeclarationKind::kField ||
        d.kind == DeclarationKind::kEvent || d.kind == DeclarationKind::kUserType ||
        d.kind == DeclarationKind::kExternalDeclare) {
      continue;
    }
    tables.module_declared_keys.insert(identifier_key(d.name));
  }

  const size_t count = module.procedures.size();
  tables.procedure_label_keys.resize(count);
  tables.procedure_jump_target_spans.resize(count);
  tables.procedure_local_keys.resize(count);
  for (size_t p = 0; p < count; ++p) {
    const Procedure& procedure = module.procedures[p];
    collect_label_keys(procedure.statements, tables.procedure_label_keys[p]);
    collect_jump_targets(procedure.statements, tables.procedure_jump_target_spans[p]);
    // A procedure's locals are its parameter keys together with the names collect_declared_names
    // finds in its body.
    TextSet& locals = tables.procedure_local_keys[p];
    for (const Parameter& parameter : procedure.parameters) {
      locals.insert(identifier_key(parameter.name));
    }
    std::set<std::string> declared;
    collect_declared_names(procedure.statements, declared);
    locals.insert(declared.begin(), declared.end());
  }
  tables.option_explicit = module.options.is_explicit;
  return tables;
}
