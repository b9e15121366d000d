// Whether an expression may run user code or touch an object, whether it is
// built only from parts with a constant meaning, and whether its value or its
// static type can be judged: the questions asked before an expression may
// stand for a value.

#include <algorithm>

#include "base/identifier.h"
#include "interpreter/interpreter.h"

namespace {

// The callee is an array of a known element type being indexed: reading it
// runs nothing.
bool is_array_access(const std::optional<StaticScope>& scope, const Expression& callee) {
  // Without a static scope nothing is known about the callee, so it is not taken as an array read.
  // VarType codes at or above kVarTypeArray mark an array.
  if (!scope) return false;
  const std::optional<int64_t> code = static_var_type(*scope, callee);
  return code && *code >= kVarTypeArray;
}

// The callee names one of the pure built-ins and the project's own names do
// not hide it.
bool is_pure_builtin_callee(const EvalContext& context, const std::optional<StaticScope>& scope,
                            const Expression& callee) {
  // This needs a project and a scope. A missing scope rejects the callee, and so does a name in
  // pure_builtin_names that the project's own names hide.
  const Identifier* identifier = callee.get_if<Identifier>();
  if (!identifier || !context.project) return false;
  const std::string key = ascii_identifier_key(identifier->name);
  return is_pure_builtin_name(key) && scope && !scope->is_user_defined(key);
}

// A name of the context procedure's own: a parameter or the function result.
bool is_parameter_or_procedure_name(const EvalContext& context, std::string_view key) {
  if (!context.procedure) return false;
  return find_parameter_by_key(context.procedure->parameters, key) ||
         ascii_identifier_key_equals(context.procedure->name, key);
}

bool evaluates_to_value(const Expression& identifier, const EvalContext& context,
                        EvalGuard& guard, uint64_t depth) {
  return evaluate_expression(identifier, depth + 1, context, guard, false).has_value();
}

bool is_evaluable_identifier(const Expression& expression, const Identifier& identifier,
                             const EvalContext& context, EvalGuard& guard, uint64_t depth) {
  // The checks run in order: literal keywords and VB constants are accepted first. A name found in
  // parameter_constants is rejected before any declaration is looked up.
  const std::string key = ascii_identifier_key(identifier.name);
  for (std::string_view word : {"true", "false", "null", "empty", "nothing"}) {
    if (key == word) return true;
  }
  if (vb_constant_value(key)) return true;
  if (lookup_parameter_constant(context.parameter_constants, key)) return false;
  const std::optional<StaticScope> scope = static_scope_of(context);
  // Now, Date and Time are accepted only while no user definition hides them.
  if ((key == "now" || key == "date" || key == "time") && scope && !scope->is_user_defined(key)) {
    return true;
  }
  // guard.keys holds the names being resolved on the current path, so meeting one again (Const A =
  // B with Const B = A) is a cycle and is rejected. The key is erased on every path below, so a
  // second reference to the same name elsewhere is still judged, and the guard ends empty.
  if (guard.keys.find(key) != guard.keys.end()) return false;
  const auto held = guard.keys.emplace(key).first;
  const bool evaluable = [&] {
    // Parameters and the function's own name are accepted only when they actually evaluate to a
    // value.
    if (is_parameter_or_procedure_name(context, key)) {
      return evaluates_to_value(expression, context, guard, depth);
    }
    const std::vector<const Declaration*> locals = context_local_declarations(context, key);
    // A single local Const is accepted without being evaluated. Module declarations are consulted
    // only when there are no locals, so locals hide module names. A public Const counts only when
    // the project has exactly one of that name. Every other case falls back to evaluation.
    if (locals.size() == 1 && locals.front()->kind == DeclarationKind::kConstant) return true;
    if (locals.empty()) {
      const std::vector<const Declaration*> declarations =
          context_module_declarations(context, key);
      if (declarations.size() == 1 && declarations.front()->kind == DeclarationKind::kConstant) {
        return true;
      }
      if (declarations.empty() && context.project &&
          count_public_constants(*context.project, key) == 1) {
        return true;
      }
    }
    return evaluates_to_value(expression, context, guard, depth);
  }();
  guard.keys.erase(held);
  return evaluable;
}

}  // namespace

bool is_pure_builtin_name(std::string_view key) {
  return std::find(pure_builtin_names.begin(), pure_builtin_names.end(), key) !=
         pure_builtin_names.end();
}

// Without a project the scope is empty, so every call counts as a side effect.
bool expression_may_have_side_effects(const Expression& expression, const EvalContext& context) {
  const std::optional<StaticScope> scope =
      context.project ? static_scope_of(context) : std::nullopt;
  std::vector<const Expression*> stack{&expression};
  while (!stack.empty()) {
    const Expression* node = stack.back();
    stack.pop_back();
    // Nodes that only carry operands push them and move on. A Member access or any call other than
    // a pure built-in or an array read counts as a side effect at once.
    if (push_operands(*node, stack)) continue;
    if (node->is<Member>()) return true;
    if (const auto* call = node->get_if<Call>()) {
      if (!is_pure_builtin_callee(context, scope, *call->callee) &&
          !is_array_access(scope, *call->callee)) {
        return true;
      }
      // Arguments are pushed in reverse so that they are popped left to right.
      for (auto it = call->arguments.rbegin(); it != call->arguments.rend(); ++it) {
        stack.push_back(it->get());
      }
    }
  }
  return false;
}

bool is_evaluable_expression(const Expression& expression, const EvalContext& context,
                             EvalGuard& guard, uint64_t depth) {
  // Past max_eval_depth - 1 the expression is judged not evaluable rather than recursed into
  // further.
  if (depth > max_eval_depth - 1) return false;
  if (expression.is<Literal>()) return true;
  if (const auto* prefix = expression.get_if<Prefix>()) {
    return is_evaluable_expression(*prefix->operand, context, guard, depth + 1);
  }
  if (const auto* named = expression.get_if<NamedArgument>()) {
    return is_evaluable_expression(*named->value, context, guard, depth + 1);
  }
  if (const auto* test = expression.get_if<TypeTest>()) {
    return is_evaluable_expression(*test->operand, context, guard, depth + 1);
  }
  if (const auto* parenthesized = expression.get_if<Parenthesized>()) {
    return is_evaluable_expression(*parenthesized->inner, context, guard, depth + 1);
  }
  if (const auto* infix = expression.get_if<Infix>()) {
    return is_evaluable_expression(*infix->left, context, guard, depth + 1) &&
           is_evaluable_expression(*infix->right, context, guard, depth + 1);
  }
  if (const auto* call = expression.get_if<Call>()) {
    const std::optional<StaticScope> scope = static_scope_of(context);
    // Only a plain-name callee that is an unhidden pure built-in passes, and then every argument
    // must pass as well.
    if (!call->callee->is<Identifier>() || !is_pure_builtin_callee(context, scope, *call->callee)) {
      return false;
    }
    return std::all_of(call->arguments.begin(), call->arguments.end(),
                       [&](const ExpressionPtr& argument) {
                         return is_evaluable_expression(*argument, context, guard, depth + 1);
                       });
  }
  if (const auto* identifier = expression.get_if<Identifier>()) {
    return is_evaluable_identifier(expression, *identifier, context, guard, depth);
  }
  // Members and placeholders.
  return false;
}

size_t count_public_constants(const EvalProject& project, std::string_view key) {
  auto it = project.public_constant_counts.find(key);
  // A name that has no public Const gives zero.
  return it == project.public_constant_counts.end() ? 0 : it->second;
}

bool is_constant_evaluable(const Expression& expression, const EvalContext& context,
                           EvalGuard& guard) {
  // Side effects are ruled out first. After that, a statically known array is accepted without
  // being evaluated.
  if (expression_may_have_side_effects(expression, context)) return false;
  const std::optional<StaticScope> scope = static_scope_of(context);
  if (scope && static_is_array(*scope, expression) == StaticAnswer::yes) return true;
  if (!is_evaluable_expression(expression, context, guard, 1)) return false;
  // When no value can be found, a static judgment is enough: a known VarType, a Date, a definite
  // array or non-array answer, or a known object or numeric answer.
  if (evaluate_expression(expression, 0, context, guard, false)) return true;
  if (!scope) return false;
  return static_var_type(*scope, expression) ||
         static_is_date(*scope, expression) == StaticAnswer::yes ||
         static_is_array(*scope, expression) != StaticAnswer::unknown ||
         is_object_reference(*scope, expression) != StaticAnswer::unknown ||
         static_is_numeric(*scope, expression) != StaticAnswer::unknown;
}
