// Label declarations and jump targets, and the TypeOf...Is and `Is` operand
// checks.

#include "base/identifier.h"
#include "syntax/label_key.h"
#include "types/declcheck.h"

namespace {

// A label or jump target text without its trailing colons.
std::string_view label_name(std::string_view text) {
  while (!text.empty() && text.back() == ':') text.remove_suffix(1);
  // Strips every trailing colon, so 'Fin:' and 'Fin' give the same name and '10::' gives '10'; a
  // text made only of colons becomes empty.
  return text;
}

// Decimal digits only, with a value of 2^31 or more (any number of digits).
bool is_out_of_range_line_number(std::string_view name) {
  // An empty name is a named label, never a line number, so it is never reported as out of range.
  if (name.empty()) return false;
  uint64_t value = 0;
  for (char c : name) {
    // Any non-digit makes the text an ordinary name label, which has no range to check.
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // If value * 10 + digit would pass UINT64_MAX the number is far above 2^31, so it is reported
    // at once instead of letting the value wrap. The 25-digit '1234567890123456789012345' leaves
    // the loop here.
    if (value > (UINT64_MAX - digit) / 10) return true;  // beyond 64 bits
    value = value * 10 + digit;
  }
  // Leading zeros add nothing to the value: '09999999999' gives 9999999999, which is reported.
  // '2147483647' gives 2147483647, the largest value that passes.
  return value >= 2147483648ULL;
}

// Only these four kinds have their kJumpTarget children checked against the procedure's labels.
bool is_jump_statement(std::string_view kind) {
  return kind == StatementKind::kGoTo || kind == StatementKind::kGoSub ||
         kind == StatementKind::kOnGoTo || kind == StatementKind::kOnGoSub;
}

// ---------------------------------------------------------------------------
// TypeOf...Is
// ---------------------------------------------------------------------------

struct TypeTestContext {
  // Operand names are looked up through this scope, so parameters resolve in the procedure under
  // check.
  TypeScope scope;
  // Set only for the Excel host profile; it changes how host names such as xlUp and Range are
  // typed.
  bool excel_host = false;
  // Held by reference, so the context must not outlive the caller's vector.
  std::vector<Diagnostic>& diagnostics;

  const Module& module() const { return scope.module(); }

  void report(KindText code, Severity severity, std::string message,
              const SourceSpan& span) const {
    // Every finding carries the module's source name with the given span.
    diagnostics.push_back(
        make_diagnostic(code, severity, std::move(message), module().source_name, span));
  }

  std::string operand_text(const Expression& operand) const {
    // The text is taken from the preprocessed module text, so the message shows the operand as
    // written, parentheses included, e.g. '(n)'.
    return expression_source_text(module().preprocessed_text, operand);
  }

  // The operand's type, inferred again from its source text in the
  // procedure under check.
  std::optional<TypeText> operand_type(const Expression& operand) const {
    // If the text fails to parse there is no type, and callers skip the operand without reporting
    // it.
    std::optional<Expression> reparsed = parse_expression_text(operand_text(operand));
    if (!reparsed) return std::nullopt;
    return infer_expression_type(scope, *reparsed, excel_host);
  }

  // Only a type classed as non_object counts. Class, Object, Variant and any other class fall
  // through, so they are not reported.
  bool is_non_object(const TypeText& type) const {
    return declared_type_object_class(scope.project, scope.module_index, type, excel_host) ==
           TypeObjectClass::non_object;
  }
};

void check_typeof(const TypeTestContext& context, const TypeTest& test) {
  // Parentheses are stripped for the Nothing test only, so 'TypeOf (Nothing)' is caught as well.
  const Expression& bare = without_parentheses(*test.operand);
  const auto* name = bare.get_if<Identifier>();
  // The name is compared through identifier_key, so 'NOTHING' also matches.
  if (name != nullptr && identifier_key(name->name) == "nothing") {
    context.report("VBA2146", Severity::Warning,
                   "TypeOf...Is on Nothing can raise runtime error 91 before the type test returns",
                   test.span);
    // After the Nothing warning no type check follows, so such a test yields one finding at most.
    return;
  }
  // The operand keeps its parentheses here, so the message for 'TypeOf (n)' quotes '(n)'.
  const std::optional<TypeText> type = context.operand_type(*test.operand);
  if (!type) return;
  // A type resolved to a user-defined Type module, such as Point, is not reported by TypeOf,
  // although the Is check below does report it.
  if (resolve_user_type_module(context.scope.project, context.scope.module_index, *type)) return;
  if (!context.is_non_object(*type)) return;
  context.report("VBA2145", Severity::Error,
                 "TypeOf...Is requires an object-compatible or Variant expression; '" +
                     context.operand_text(*test.operand) + "' has known non-object type '" +
                     *type + "'",
                 test.span);
}

void check_is_operands(const TypeTestContext& context, const Infix& operation) {
  std::string incompatible;
  // Left is checked before right, and their types are joined with ', '. For 'a Is b' with both
  // Integer this gives 'Integer, Integer'.
  for (const Expression* operand : {operation.left.get(), operation.right.get()}) {
    const std::optional<TypeText> type = context.operand_type(*operand);
    // An operand with no known type, or with a type that is not non-object, is left out of the
    // list.
    if (!type || !context.is_non_object(*type)) continue;
    if (!incompatible.empty()) incompatible += ", ";
    incompatible += *type;
  }
  // Each Is expression yields one finding at most, however many of its operands fail.
  if (incompatible.empty()) return;
  context.report("VBA2147", Severity::Error,
                 "Is operator requires each operand to have a class, Object, or Variant type; "
                 "known incompatible operand type(s): " +
                     incompatible,
                 operation.span);
}

// Walks the tree in pre-order: a node is checked before its operands, and left before right. Any
// other expression kind ends the descent.
void walk_type_tests(const TypeTestContext& context, const Expression& expression) {
  if (const auto* n = expression.get_if<Prefix>()) {
    walk_type_tests(context, *n->operand);
  } else if (const auto* n = expression.get_if<Member>()) {
    walk_type_tests(context, *n->object);
  } else if (const auto* n = expression.get_if<NamedArgument>()) {
    walk_type_tests(context, *n->value);
  } else if (const auto* n = expression.get_if<Parenthesized>()) {
    walk_type_tests(context, *n->inner);
  } else if (const auto* n = expression.get_if<Call>()) {
    walk_type_tests(context, *n->callee);
    for (const ExpressionPtr& argument : n->arguments) walk_type_tests(context, *argument);
  } else if (const auto* n = expression.get_if<TypeTest>()) {
    // Checking before descending puts the TypeOf finding for 'TypeOf (a Is b)' ahead of the
    // finding for its inner Is.
    check_typeof(context, *n);
    walk_type_tests(context, *n->operand);
  } else if (const auto* n = expression.get_if<Infix>()) {
    // The operator is compared through identifier_key, so a lowercase 'is' is checked too.
    if (identifier_key(n->op) == "is") check_is_operands(context, *n);
    walk_type_tests(context, *n->left);
    walk_type_tests(context, *n->right);
  }
}

// Depth first: a statement's own expressions are walked before its nested child statements.
void walk_statement_type_tests(const TypeTestContext& context,
                               const std::vector<Statement>& statements) {
  for (const Statement& statement : statements) {
    for_each_expression_slot(statement, [&](const Expression& e) { walk_type_tests(context, e); });
    walk_statement_type_tests(context, statement.children);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Labels
// ---------------------------------------------------------------------------

LabelKeySet label_key_set(const LabelMap& labels) {
  // Only the keys are kept, because reference checking needs to know whether a label exists, not
  // where it is.
  LabelKeySet keys;
  keys.reserve(labels.size());
  for (const auto& entry : labels) keys.insert(entry.first);
  return keys;
}

void check_label_declarations(const std::vector<Statement>& statements, LabelMap& labels,
                              std::vector<Diagnostic>& diagnostics, std::string_view source_name,
                              bool compile_unknown) {
  for (const Statement& statement : statements) {
    if (statement.kind == StatementKind::kLabel && statement.expression) {
      const std::string_view name = label_name(*statement.expression);
      // try_emplace keeps the first span, so later duplicates report the first line. label_key
      // makes '12' and '0000000000000000000000012' one label, and also 'Start' and 'start'.
      auto [it, added] = labels.try_emplace(label_key(name), statement.span);
      // With undecided conditional compilation, both #If branches stay in the body, so duplicates
      // are not reported.
      if (!added && !compile_unknown) {
        diagnostics.push_back(make_diagnostic(
            "VBA2042", Severity::Error,
            "duplicate label '" + std::string(name) + "' (first declared at line " +
                std::to_string(it->second.line) + ")",
            source_name, statement.span));
      }
      // This check is independent of the duplicate check, so one label can get both findings.
      if (is_out_of_range_line_number(name)) {
        diagnostics.push_back(make_diagnostic(
            "VBA2043", Severity::Error,
            "line-number label '" + std::string(name) +
                "' is outside the permitted range 0 through 2147483647",
            source_name, statement.span));
      }
    }
    // Recursion collects labels in nested blocks, so a label inside an If can be the target of a
    // jump outside it.
    check_label_declarations(statement.children, labels, diagnostics, source_name,
                             compile_unknown);
  }
}

// The key set must already hold every label of the whole procedure, because a jump may target a
// label declared after it.
void check_label_references(const std::vector<Statement>& statements, const LabelKeySet& labels,
                            std::vector<Diagnostic>& diagnostics, std::string_view source_name) {
  for (const Statement& statement : statements) {
    if (is_jump_statement(statement.kind)) {
      for (const Statement& target : statement.children) {
        if (target.kind != StatementKind::kJumpTarget || !target.expression) continue;
        const std::string_view name = label_name(*target.expression);
        // Lookup goes through label_key, so 'Go To 0010' finds the label '10:'.
        if (labels.count(label_key(name)) != 0) continue;
        // At the first target of the statement written as this name.
        SourceSpan span = statement.span;
        for (const Statement& other : statement.children) {
          if (other.kind == StatementKind::kJumpTarget && other.expression == name) {
            span = other.span;
            break;
          }
        }
        diagnostics.push_back(make_diagnostic(
            "VBA2041", Severity::Error,
            "label '" + std::string(name) + "' is not defined in this procedure", source_name,
            span));
      }
    }
    // Recursion also checks jumps nested inside blocks.
    check_label_references(statement.children, labels, diagnostics, source_name);
  }
}

// ---------------------------------------------------------------------------
// TypeOf...Is
// ---------------------------------------------------------------------------

void check_type_tests(const AnalyzedProject& project, size_t module_index,
                      const Procedure& procedure, HostProfile host_profile,
                      const std::vector<Statement>& statements,
                      std::vector<Diagnostic>& diagnostics) {
  // Every profile other than Excel, Unknown included, types names without the Excel host.
  const TypeTestContext context{TypeScope{project.index, module_index, procedure},
                                host_profile == HostProfile::Excel, diagnostics};
  walk_statement_type_tests(context, statements);
}

void check_type_test_expression(const AnalyzedProject& project, size_t module_index,
                                const Procedure& procedure, HostProfile host_profile,
                                const Expression& expression,
                                std::vector<Diagnostic>& diagnostics) {
  const TypeTestContext context{TypeScope{project.index, module_index, procedure},
                                host_profile == HostProfile::Excel, diagnostics};
  // Runs the same checks on one standalone expression without walking any statements.
  walk_type_tests(context, expression);
}
