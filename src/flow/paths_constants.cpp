// Uniform parameter constants: the argument each recorded call passes for a
// parameter, and the one constant all of them agree on.

#include <algorithm>
#include <functional>

#include "base/identifier.h"
#include "flow/paths.h"
#include "syntax/vba_date.h"

namespace {

// One step for the call and one per argument text, taken from the counter;
// false, with the counter unchanged, when the budget does not hold them.
bool take_call_steps(StepCounter& steps, uint64_t arguments) {
  // used < limit is tested first so that limit - used - 1 cannot wrap, and the subtraction form
  // avoids overflowing used + 1 + arguments. With limit 10, used 7 and 3 arguments: 10 - 7 - 1 = 2
  // < 3, so nothing is taken.
  if (steps.used >= steps.limit || steps.limit - steps.used - 1 < arguments) return false;
  steps.used += 1 + arguments;
  return true;
}

// The value one call passes, evaluated in the caller; Unknown when the call
// does not qualify.
MaybeConstValue argument_value(const CallResolution& call, StepCounter& steps,
                               const EvalProject& project, const Procedure& procedure,
                               size_t position, std::string_view parameter_type) {
  // Steps are charged before any lookup, so a call rejected further down still spends its share of
  // the budget.
  if (!take_call_steps(steps, call.arguments.size())) return std::nullopt;
  const ProjectIndex& index = project.index();
  const Positions& modules = index_lookup(index.modules_by_key, ascii_identifier_key(call.module));
  // The caller's module must match exactly one module by its case-folded key; no match or several
  // leave the value unknown.
  if (modules.size() != 1) return std::nullopt;
  const size_t module_index = modules.front();
  const Module& module = index.modules[module_index];
  if (is_compile_unknown_module(project, module)) return std::nullopt;
  if (!call.procedure) return std::nullopt;
  // Every procedure of the module is weighed against the caller's name.
  if (!steps.take(module.procedures.size())) return std::nullopt;
  const Positions& callers =
      index_lookup(index.names[module_index].procedures_by_key, ascii_identifier_key(*call.procedure));
  // A caller name that matches no procedure of the module, or more than one, gives no value.
  if (callers.size() != 1) return std::nullopt;
  const Procedure& caller = module.procedures[callers.front()];

  // The argument text is bound against the callee's parameter list, but it is evaluated below in
  // the caller's module and procedure.
  const std::optional<std::string> text =
      bind_argument_to_parameter(procedure.parameters, call.arguments, position);
  if (!text) return std::nullopt;
  const std::optional<Expression> argument = parse_expression_text(*text);
  if (!argument) return std::nullopt;

  EvalContext context;
  context.module = &module;
  context.procedure = &caller;
  context.project = &project;
  EvalGuard guard;
  // An argument that may have side effects, or that cannot be evaluated as a constant, is refused
  // even where plain evaluation would yield a value.
  if (expression_may_have_side_effects(*argument, context) ||
      !is_evaluable_expression(*argument, context, guard, 0)) {
    return std::nullopt;
  }
  // Except for a Variant parameter, the argument's inferred type must already equal the declared
  // type. For example, 1 passed to a Boolean is refused rather than converted.
  const bool variant = parameter_type == "variant";
  if (!variant &&
      normalize_type_name(infer_expression_type(TypeScope{index, module_index, caller}, *argument,
                                                false)) != parameter_type) {
    return std::nullopt;
  }
  MaybeConstValue value = evaluate_expression(*argument, 0, context, guard, false);
  if (!value) return std::nullopt;
  // Null and Empty are accepted only for a Variant parameter; otherwise Let coercion would turn
  // Empty into 0 or "".
  if (!variant && (std::holds_alternative<const_value::Null>(*value) ||
                   std::holds_alternative<const_value::Empty>(*value))) {
    return std::nullopt;
  }
  // The agreed value is the argument after binding to the declared type, which may coerce it or
  // reject it.
  return bound_parameter_value(procedure.parameters[position], parameter_type, *value);
}

}  // namespace

// ByVal takes the Let-coerced value. Any other passing, ByRef or none stated, keeps the value only
// when coercion leaves it unchanged. So String "5" to a ByRef Integer is unknown, while Integer 5
// stays 5.
MaybeConstValue bound_parameter_value(const Parameter& parameter, std::string_view declared_type,
                                      const ConstValue& value) {
  MaybeConstValue bound = let_coerced_value(declared_type, value);
  if (bound && !ascii_iequals(parameter.passing, "byval") && *bound != value) return std::nullopt;
  return bound;
}

MaybeConstValue bound_parameter_value(const EvalProject& project, const Module& module,
                                      const Parameter& parameter, const ConstValue& value) {
  const std::span<const Module> modules = project.modules();
  // std::less gives a total order on pointers, so testing whether module lies inside the project's
  // module span is well defined for any Module; its offset then serves as the module index for the
  // enum lookup.
  const std::less<const Module*> before;
  if (modules.empty() || before(&module, modules.data()) ||
      !before(&module, modules.data() + modules.size())) {
    return std::nullopt;
  }
  const auto module_index = static_cast<size_t>(&module - modules.data());
  const DeclaredType declared =
      parameter_declared_type(project.index().enums, module_index, module, parameter);
  if (!declared) return std::nullopt;
  return bound_parameter_value(parameter, normalize_type_name(*declared), value);
}

bool is_compile_unknown_module(const EvalProject& project, const Module& module) {
  if (!project.facts) return false;
  // The fact is keyed by the module's name, and only the exact text "true" marks the module; a
  // project without facts never does.
  auto fact = project.facts->find("module:" + module.name + ":conditional_compile_unknown");
  return fact != project.facts->end() && fact->second == "true";
}

// Returns the trimmed text of the argument bound to parameter position, with positional arguments
// first and named ones after. A ParamArray anywhere in the list makes every binding fail.
std::optional<std::string> bind_argument_to_parameter(std::span<const Parameter> parameters,
                                                      std::span<const std::string> arguments,
                                                      size_t position) {
  if (position >= parameters.size()) return std::nullopt;
  if (std::any_of(parameters.begin(), parameters.end(),
                  [](const Parameter& parameter) { return parameter.param_array; })) {
    return std::nullopt;
  }
  // bound marks each parameter that received an argument, including an empty positional one for an
  // Optional parameter. texts holds only non-empty texts, so an omitted Optional is bound but has
  // no text.
  std::vector<bool> bound(parameters.size(), false);
  std::vector<std::optional<std::string_view>> texts(parameters.size());
  size_t next = 0;
  bool named_seen = false;
  for (const std::string& argument : arguments) {
    if (std::optional<NamedArgumentText> named = named_argument_text(argument)) {
      named_seen = true;
      const std::string key = ascii_identifier_key(named->name);
      const auto parameter =
          std::find_if(parameters.begin(), parameters.end(),
                       [&](const Parameter& p) {
                         return ascii_identifier_key_equals(p.name, key);
                       });
      // A named argument with an unknown name, a name already bound, or an empty value makes the
      // whole binding fail.
      if (parameter == parameters.end()) return std::nullopt;
      const size_t p = static_cast<size_t>(parameter - parameters.begin());
      const std::string_view value = trim_unicode_space(named->value);
      if (bound[p] || value.empty()) return std::nullopt;
      bound[p] = true;
      texts[p] = value;
      continue;
    }
    // A positional argument after any named one is refused.
    if (named_seen) return std::nullopt;
    while (next < parameters.size() && bound[next]) ++next;
    // Parameters already bound are skipped. With two parameters and arguments "1", "2", "3", the
    // third argument finds next == 2 and fails.
    if (next == parameters.size()) return std::nullopt;
    const std::string_view value = trim_unicode_space(argument);
    if (!value.empty()) {
      texts[next] = value;
    } else if (!parameters[next].optional) {
      return std::nullopt;
    }
    bound[next] = true;
  }
  // Every required parameter must end up bound, so "b:=2" alone fails when a is required.
  for (size_t p = 0; p < parameters.size(); ++p) {
    if (!parameters[p].optional && !bound[p]) return std::nullopt;
  }
  // An Optional parameter that was omitted or left empty at this position yields no text.
  if (!texts[position]) return std::nullopt;
  return std::string(*texts[position]);
}

// Each call must yield a value, and all values must be equal. The first failure or disagreement
// ends with unknown, as does an empty call list. Arguments 3 and 1 + 2 both evaluate to 3, so 3 is
// agreed.
MaybeConstValue uniform_parameter_constant(std::span<const CallResolution* const> calls,
                                           StepCounter& steps, const EvalProject& project,
                                           const Procedure& procedure, size_t position,
                                           std::string_view parameter_type) {
  if (calls.empty()) return std::nullopt;
  MaybeConstValue agreed;
  for (const CallResolution* call : calls) {
    MaybeConstValue value =
        argument_value(*call, steps, project, procedure, position, parameter_type);
    if (!value || (agreed && *agreed != *value)) return std::nullopt;
    if (!agreed) agreed = std::move(value);
  }
  return agreed;
}
