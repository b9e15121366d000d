// LBound and UBound folded without running the code: from an Array(...)
// literal, from the argument count of a ParamArray parameter, from the shape
// a ReDim gave the name earlier on the path, or from the one array
// declaration of the name. A declared bound is source text; it is parsed and
// evaluated like any other expression, so Dim a(1 To N) with a constant N
// folds too.

#include <algorithm>

#include "base/identifier.h"
#include "interpreter/interpreter.h"
#include "interpreter/interpreter_internal.h"

using namespace interpreter_internal;

namespace {

using const_value::Integer;

// The bound of one dimension as written: the lower one falls back on the
// module's Option Base, which is Unknown when the module's setting is not
// valid.
std::optional<std::string> bound_text(const ArrayDimension& dimension, bool lower,
                                      const Module& module) {
  if (!lower) return dimension.upper;
  if (dimension.lower) return dimension.lower;
  if (!module.options.array_base_valid) return std::nullopt;
  return std::to_string(module.options.array_base);
}

// The bound of dimension `index` of a shape; `module_scope` is set for a
// module-level declaration, whose bounds name only module-level constants.
MaybeConstValue shape_bound(const std::vector<ArrayDimension>& dimensions, size_t index,
                            bool lower, uint64_t depth, const EvalContext& context,
                            EvalGuard& guard, bool module_scope) {
  if (index >= dimensions.size()) return std::nullopt;
  const std::optional<std::string> text = bound_text(dimensions[index], lower, *context.module);
  if (!text) return std::nullopt;
  const std::optional<Expression> bound = parse_expression_text(*text);
  if (!bound) return std::nullopt;
  return evaluate_expression(*bound, depth + 2, context, guard, module_scope);
}

// A declaration that a bare name in code can stand for. A Type's field never
// does, and a ReDim line is no declaration of a shape: another procedure may
// have given a global array a different one before it runs, and the path
// records the shapes that ReDims on it give.
bool is_bare_name_declaration(const Declaration& declaration) {
  return declaration.kind != DeclarationKind::kField &&
         declaration.kind != DeclarationKind::kRedim &&
         declaration.kind != DeclarationKind::kRedimPreserve;
}

}  // namespace

bool is_param_array_parameter(std::span<const Parameter> parameters, std::string_view name) {
  const std::string key = ascii_identifier_key(name);
  return std::any_of(parameters.begin(), parameters.end(), [&](const Parameter& parameter) {
    return parameter.param_array && ascii_identifier_key_equals(parameter.name, key);
  });
}

MaybeConstValue evaluate_array_bound(const Expression& expression, uint64_t depth,
                                     const EvalContext& context, EvalGuard& guard,
                                     bool module_scope) {
  const Call* call = expression.get_if<Call>();
  const Identifier* callee = call ? call->callee->get_if<Identifier>() : nullptr;
  if (!callee) return std::nullopt;
  const std::string callee_key = ascii_identifier_key(callee->name);
  const bool lower = callee_key == "lbound";
  if (!lower && callee_key != "ubound") return std::nullopt;
  const std::vector<ExpressionPtr>& arguments = call->arguments;
  if (arguments.empty() || arguments.size() > 2 ||
      std::any_of(arguments.begin(), arguments.end(),
                  [](const ExpressionPtr& a) { return a->is<NamedArgument>(); })) {
    return std::nullopt;
  }
  std::optional<StaticScope> scope = static_scope_of(context);
  if (!scope) return std::nullopt;
  if (module_scope) scope->procedure = nullptr;
  const Procedure* procedure = scope->procedure;
  // A procedure or variable of the project called LBound or UBound.
  if (is_declared_name(scope->type_scope(), callee_key)) return std::nullopt;

  uint64_t dimension = 1;
  if (arguments.size() == 2) {
    const std::optional<int64_t> given =
        integer_of(evaluate_expression(*arguments[1], depth + 2, context, guard, module_scope));
    if (!given || *given < 1) return std::nullopt;
    dimension = static_cast<uint64_t>(*given);
  }
  const size_t index = dimension - 1;

  const Expression& array = *arguments[0];
  if (const Call* literal = array.get_if<Call>()) {
    const Identifier* name = literal->callee->get_if<Identifier>();
    if (name && ascii_iequals(name->name, "array") && !literal->arguments.empty() &&
        std::none_of(literal->arguments.begin(), literal->arguments.end(),
                     [&](const ExpressionPtr& element) {
                       return expression_may_have_side_effects(*element, context);
                     })) {
      // Array follows the module's Option Base (only VBA.Array is always
      // 0-based), and a project's own Array is another function.
      const ModuleOptions& options = context.module->options;
      if (index != 0 || !options.array_base_valid || options.array_base != 0 ||
          scope->is_user_defined("array")) {
        return std::nullopt;
      }
      return Integer{lower ? 0 : static_cast<int64_t>(literal->arguments.size()) - 1};
    }
  }

  const Identifier* identifier =
      resolve_parameter_alias(array, context.parameter_constants, module_scope)
          .get_if<Identifier>();
  if (!identifier) return std::nullopt;
  const std::string key = ascii_identifier_key(identifier->name);

  if (procedure) {
    if (is_param_array_parameter(procedure->parameters, key)) {
      if (index != 0) return std::nullopt;
      // A ParamArray is 0-based whatever Option Base says.
      if (lower) return Integer{0};
      if (!context.param_array_counts) return std::nullopt;
      const auto count = context.param_array_counts->find(
          {ascii_identifier_key(context.module->name), ascii_identifier_key(procedure->name), key});
      if (count == context.param_array_counts->end() || count->second == 0) return std::nullopt;
      return small_integer_constant(static_cast<int64_t>(count->second) - 1);
    }
  }

  if (context.array_bounds) {
    const auto shape = context.array_bounds->find(key);
    if (shape != context.array_bounds->end()) {
      return shape_bound(shape->second, index, lower, depth, context, guard, module_scope);
    }
  }

  // Any other parameter, and a function's own result, hide the arrays the
  // module declares under that name.
  if (procedure && (find_parameter_by_key(procedure->parameters, key) ||
                    ascii_identifier_key_equals(procedure->name, key))) {
    return std::nullopt;
  }

  std::vector<const Declaration*> candidates;
  if (!module_scope) candidates = context_local_declarations(context, key);
  const std::vector<const Declaration*> module_level = context_module_declarations(context, key);
  candidates.insert(candidates.end(), module_level.begin(), module_level.end());
  std::erase_if(candidates, [](const Declaration* d) { return !is_bare_name_declaration(*d); });
  if (candidates.size() != 1) return std::nullopt;
  const Declaration& declaration = *candidates.front();
  if (!declaration.array || declaration.array_dimensions.empty()) return std::nullopt;
  const bool declared_in_module =
      std::find(module_level.begin(), module_level.end(), &declaration) != module_level.end();
  return shape_bound(declaration.array_dimensions, index, lower, depth, context, guard,
                     module_scope || declared_in_module);
}
