// Argument inputs and function results of bound calls, against scope tables.

#include "resolve_callee_context.h"

#include <stdexcept>

#include "identifier.h"
#include "resolve_reads.h"
#include "resolve_vocabulary.h"
#include "resolve_writes.h"
#include "source.h"

namespace {

// The expression an argument text passes: after its ":=", trimmed, a
// leading ByVal and its blank dropped.
std::string_view passed_text(std::string_view text) {
  // The first ":=" ends a named argument's name. The ByVal test ignores ASCII case and needs a
  // blank after the word, so "x:=ByVal  y " gives "ByVal  y" after trimming, " y" after the cut,
  // and "y".
  const size_t separator = text.find(":=");
  if (separator != std::string_view::npos) text = text.substr(separator + 2);
  text = trim_unicode_whitespace(text);
  if (text.size() >= 6 && starts_with_ascii_ci(text, "byval ")) {
    text = text.substr(6);
    text = text.substr(unicode_whitespace_prefix(text));
  }
  return text;
}

// Module position and procedure position within that module.
struct NestedCallee {
  size_t module_index = 0;
  size_t procedure = 0;
};

// The one Function or Property Get a nested call's callee names.
std::optional<NestedCallee> resolve_nested_callee(const NestedReturnContext& context,
                                                  const Expression& callee) {
  const ProjectIndex& project = context.tables.project;
  const size_t caller = context.call.caller_module_index;
  if (const Identifier* identifier = callee.get_if<Identifier>()) {
    const std::string key = identifier_key(identifier->name);
    // A name that is a variable in scope is read as indexing, not as a call.
    if (context.scope.is_variable(key)) return std::nullopt;  // an array element
    // Exactly one matching function in the caller's own module wins; two or more give no callee at
    // all.
    const Positions own = collect_functions_named(project, caller, key);
    if (own.size() == 1) return NestedCallee{caller, own.front()};
    if (!own.empty()) return std::nullopt;
    std::optional<NestedCallee> found;
    // Otherwise the public functions of other standard modules declaring the name are searched,
    // and a second match anywhere gives no callee.
    for (size_t m : index_lookup(project.modules_by_declared_unicode_key, key)) {
      if (m == caller || !is_standard_module(project.modules[m])) continue;
      for (size_t p : collect_public_functions_named(project, m, key)) {
        if (found) return std::nullopt;
        found = NestedCallee{m, p};
      }
    }
    return found;
  }
  const Member* member = callee.get_if<Member>();
  // Bang access and callees that are neither a name nor a member access name no function.
  if (member == nullptr || member->is_bang) return std::nullopt;
  const std::string member_key = identifier_key(member->name);
  if (const Identifier* object = member->object->get_if<Identifier>()) {
    const std::string key = identifier_key(object->name);
    // Module.Function is taken only when the qualifier names a standard module and no local of
    // that name shadows it; it needs exactly one such module and one public function of that name.
    if (context.scope.is_standard_module(key) && !context.scope.is_local(key)) {
      const Positions modules = collect_standard_modules_named(project, key);
      if (modules.size() != 1) return std::nullopt;
      const Positions functions =
          collect_public_functions_named(project, modules.front(), member_key);
      if (functions.size() != 1) return std::nullopt;
      return NestedCallee{modules.front(), functions.front()};
    }
  }
  // Any other object has its module found through the type scope; with no caller procedure, an
  // empty procedure stands in for the scope.
  const Procedure& procedure =
      context.call.caller_procedure ? *context.call.caller_procedure : empty_procedure();
  const std::optional<ModuleReference> reference =
      expression_module_reference(TypeScope{project, caller, procedure}, *member->object);
  if (!reference || reference->module_index >= project.modules.size()) return std::nullopt;
  // Which functions count depends on whether the reference is to the caller's own module, seen
  // from the caller module.
  const Positions functions = collect_accessible_functions_named(
      project, reference->module_index, member_key, reference->is_current_module, caller);
  if (functions.size() != 1) return std::nullopt;
  return NestedCallee{reference->module_index, functions.front()};
}

void nested_call(const Call& call, std::string_view text, NestedReturnContext& context,
                 std::vector<DataFlowCandidate>& out) {
  const std::optional<NestedCallee> callee = resolve_nested_callee(context, *call.callee);
  if (!callee) return;
  const ProjectIndex& project = context.tables.project;
  const Module& callee_module = project.modules[callee->module_index];
  const Procedure& callee_procedure = callee_module.procedures[callee->procedure];
  // A call with the same span start and end and the same callee module and procedure keys as one
  // already handled in this context records nothing more.
  if (!context.handled
           .emplace(call.span.start, call.span.end, identifier_key(callee_module.name),
                    identifier_key(callee_procedure.name))
           .second) {
    return;
  }
  std::vector<std::string> arguments;
  arguments.reserve(call.arguments.size());
  // Argument texts are cut from the source text by each argument expression's span.
  for (const ExpressionPtr& argument : call.arguments) {
    arguments.push_back(expression_source_text(text, *argument));
  }
  const BindingResult binding = bind_arguments_checked(callee_procedure.parameters, arguments, false);
  // Arguments that fail to bind give no record.
  if (!binding.problems.empty()) return;
  std::vector<bool> bound(callee_procedure.parameters.size(), false);
  for (const BoundArgument& b : binding.bindings) bound[b.parameter_index] = true;
  // Each required parameter must be bound; optional and ParamArray parameters may stay unbound.
  for (size_t i = 0; i < bound.size(); ++i) {
    const Parameter& parameter = callee_procedure.parameters[i];
    if (!parameter.optional && !parameter.param_array && !bound[i]) return;
  }
  // The callee's result assignments are looked up through the function-result index over the
  // records already in `out`; without any, nothing is recorded.
  const std::vector<DataFlowCandidate> results = collect_matching_data_flows(
      context.tables.function_results, out, callee_module.name, callee_procedure.name);
  if (results.empty()) return;
  // The return records keep the caller and point at the enclosing parameter target.
  const ReturnContext returns{project, context.call.caller_module_index,
                              context.call.caller_procedure, std::string(context.enclosing_target)};
  build_callee_context(context.tables, returns, callee->module_index, callee_procedure,
                       binding.bindings, results, context.span, out,
                       DataFlowTransfer::kNestedFunctionArgumentReturnCandidate);
}

}  // namespace

// Project keys are built here once; the per-module keys start empty, one slot per module, and are
// built on first use.
ArgumentInputTables::ArgumentInputTables(const ProjectIndex& project_index)
    : project(project_index),
      project_keys(build_project_scope_keys(project_index.modules)),
      module_keys_(project_index.modules.size()) {}

const ProcedureScopeTable& ArgumentInputTables::scope_table(size_t module_index,
                                                            const Procedure& procedure) {
  // Scope tables are cached by the procedure's address, so the same Procedure object always finds
  // its table. The module keys they need are built once per module.
  std::unique_ptr<ProcedureScopeTable>& slot = scope_tables_[&procedure];
  if (!slot) {
    std::unique_ptr<ModuleScopeKeys>& module = module_keys_.at(module_index);
    if (!module) {
      module = std::make_unique<ModuleScopeKeys>(
          build_module_scope_keys(project.modules[module_index]));
    }
    slot = std::make_unique<ProcedureScopeTable>(
        build_procedure_scope_table(project_keys, *module, module_index, procedure));
  }
  return *slot;
}

const CalleeFacts& ArgumentInputTables::callee_facts(size_t module_index,
                                                    const Procedure& procedure) {
  // Callee facts are cached per procedure as well; they are built from the write sites of its
  // whole body, read through its own scope table.
  std::unique_ptr<CalleeFacts>& slot = callees_[&procedure];
  if (!slot) {
    const ProcedureScopeTable& table = scope_table(module_index, procedure);
    std::vector<DataFlowCandidate> writes;
    collect_write_sites(project.modules[module_index], procedure, procedure.statements, table,
                        writes);
    slot = std::make_unique<CalleeFacts>(
        build_callee_facts(project, module_index, procedure, writes));
  }
  return *slot;
}

void collect_argument_inputs(ArgumentInputTables& tables, const ArgumentInputContext& context,
                             std::string_view callee_text, std::span<const Parameter> parameters,
                             std::span<const BoundArgument> bindings, std::string_view transfer,
                             const SourceSpan& span, std::vector<DataFlowCandidate>& out) {
  // A call outside every procedure has no scope table, and its reads are collected without one.
  const ProcedureScopeTable* table =
      context.caller_procedure == nullptr
          ? nullptr
          : &tables.scope_table(context.caller_module_index, *context.caller_procedure);
  const std::optional<std::string> caller_procedure = context.caller_procedure_name();
  // Counts per parameter how many arguments a ParamArray has taken, so arguments bound to one get
  // slot indexes 0, 1, 2 in binding order.
  std::vector<uint64_t> slots(parameters.size(), 0);
  for (const BoundArgument& binding : bindings) {
    if (binding.parameter_index >= parameters.size()) continue;
    const Parameter& parameter = parameters[binding.parameter_index];
    // The target joins the callee text and the parameter name, as in "Lib.P.b".
    std::string target = std::string(callee_text) + "." + parameter.name;
    std::vector<std::string> inputs = collect_expression_reads(binding.text, table);
    // A record is made only when the argument reads a name or fills a ParamArray; a ParamArray
    // record also carries its trimmed argument text.
    if (!inputs.empty() || parameter.param_array) {
      DataFlowCandidate record;
      if (parameter.param_array) {
        record.argument_slot_index = slots[binding.parameter_index]++;
        record.value_expression = std::string(trim_unicode_whitespace(binding.text));
      }
      record.module = context.caller_module().name;
      record.procedure = caller_procedure;
      record.target = target;
      record.inputs = std::move(inputs);
      record.transfer = std::string(transfer);
      record.span = span;
      out.push_back(std::move(record));
    }
    // The search for nested calls in the argument needs the caller's scope table, so it is skipped
    // at module level or when the passed text does not parse.
    if (table == nullptr) continue;
    const std::string_view text = passed_text(binding.text);
    const std::optional<Expression> expression = parse_expression_text(text);
    if (!expression) continue;
    // Each argument gets its own context, with its parameter as the enclosing target and an empty
    // set of handled calls.
    NestedReturnContext nested{tables, context, *table, target, span, {}};
    collect_nested_function_returns(*expression, text, nested, out);
  }
  // Optional parameters the call leaves out are recorded after all bound arguments, with their
  // keys kept in the shared `optional_records`.
  collect_omitted_optional_inputs(context, callee_text, parameters, bindings, transfer, span,
                                  tables.optional_records, out);
}

void build_callee_context(ArgumentInputTables& tables, const ReturnContext& context,
                          size_t callee_module_index, const Procedure& callee_procedure,
                          std::span<const BoundArgument> bindings,
                          std::span<const DataFlowCandidate> result_assignments,
                          const SourceSpan& span, std::vector<DataFlowCandidate>& out,
                          std::string_view transfer) {
  const ProjectIndex& project = tables.project;
  // Module positions must come from the analyzed project; any other position is a logic error.
  if (context.caller_module_index >= project.modules.size()) {
    throw std::logic_error("caller module is selected from the analyzed project");
  }
  if (callee_module_index >= project.modules.size()) {
    throw std::logic_error("callee module is selected from the analyzed project");
  }
  const ProcedureScopeTable* table =
      context.caller_procedure == nullptr
          ? nullptr
          : &tables.scope_table(context.caller_module_index, *context.caller_procedure);
  ArgumentInputsByParameter argument_inputs;
  // Reads are merged per parameter index, so several arguments bound to one ParamArray add up in
  // one entry.
  for (const BoundArgument& binding : bindings) {
    std::vector<std::string> reads = collect_expression_reads(binding.text, table);
    std::vector<std::string>& entry = argument_inputs[binding.parameter_index];
    entry.insert(entry.end(), reads.begin(), reads.end());
  }
  // The callee facts come from the cache and are built on the first call for this callee.
  const CalleeFacts& facts = tables.callee_facts(callee_module_index, callee_procedure);
  append_function_returns(context, facts, argument_inputs, result_assignments, transfer, span,
                          out);
}

void collect_nested_function_returns(const Expression& expression, std::string_view text,
                                     NestedReturnContext& context,
                                     std::vector<DataFlowCandidate>& out) {
  // Operators, type tests, members, named arguments and parentheses are walked into; other node
  // kinds end the walk. A Call is tried as a nested function call first, and then its callee and
  // each argument are searched, so calls inside arguments are found too.
  std::visit(
      [&](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, Infix>) {
          collect_nested_function_returns(*node.left, text, context, out);
          collect_nested_function_returns(*node.right, text, context, out);
        } else if constexpr (std::is_same_v<T, Call>) {
          nested_call(node, text, context, out);
          collect_nested_function_returns(*node.callee, text, context, out);
          for (const ExpressionPtr& argument : node.arguments) {
            collect_nested_function_returns(*argument, text, context, out);
          }
        } else if constexpr (std::is_same_v<T, Prefix> || std::is_same_v<T, TypeTest>) {
          collect_nested_function_returns(*node.operand, text, context, out);
        } else if constexpr (std::is_same_v<T, Member>) {
          collect_nested_function_returns(*node.object, text, context, out);
        } else if constexpr (std::is_same_v<T, NamedArgument>) {
          collect_nested_function_returns(*node.value, text, context, out);
        } else if constexpr (std::is_same_v<T, Parenthesized>) {
          collect_nested_function_returns(*node.inner, text, context, out);
        }
      },
      expression.node);
}
