// The call-graph stage and the path enumeration phase of the analysis
// driver.

#include "flow/analyze_paths.h"

#include <map>
#include <utility>

#include "base/identifier.h"
#include "resolve/macro_targets.h"
#include "types/typecheck.h"

namespace {

using KeyPair = std::pair<std::string, std::string>;

// The normalized parameter types for which a constant from the callers may be bound. Any other
// type name is skipped.
constexpr std::string_view kQualifyingTypes[] = {"byte",    "long",    "integer",
                                                 "boolean", "string", "variant"};

bool is_qualifying_type(std::string_view normalized) {
  for (std::string_view type : kQualifyingTypes) {
    if (normalized == type) return true;
  }
  return false;
}

// The calls of each (calling module key, target key), in list order; absent
// when some call lets the host or the code start a procedure by name or
// address, or when the budget runs out.
std::optional<std::map<KeyPair, std::vector<const CallResolution*>>> index_call_sites(
    std::span<const CallResolution> calls, StepCounter& steps) {
  std::map<KeyPair, std::vector<const CallResolution*>> sites;
  for (const CallResolution& call : calls) {
    // Running out of budget makes the whole index absent. compute_parameter_constants then returns
    // empty bindings, never partial ones.
    if (!steps.take()) return std::nullopt;
    std::string target_key = ascii_identifier_key(call.target);
    // One such call anywhere stops binding for every procedure, because callers outside the listed
    // calls could pass any value.
    if (is_macro_by_name_target_key(target_key)) return std::nullopt;
    for (const std::string& argument : call.arguments) {
      if (!steps.take()) return std::nullopt;
      // A case-insensitive substring test, so "addressof" inside any argument text counts, even
      // inside a longer word.
      if (ascii_lowercase(argument).find("addressof") != std::string::npos) return std::nullopt;
    }
    // Calls with no resolved procedure still cost steps but are not indexed.
    if (call.procedure) {
      // The key pairs the calling module with the target. Only the calls made inside the
      // procedure's own module are found by the later (module_key, procedure_key) lookup.
      sites[KeyPair{ascii_identifier_key(call.module), std::move(target_key)}].push_back(&call);
    }
  }
  return sites;
}

// A module with no kind counts as standard.
bool is_standard_kind(const Module& module) {
  return !module.kind || *module.kind == "standard";
}

// The parameter's declared type: its As text, its type character or its
// module's DefType rule. A parameter with none of them is implicitly
// Variant, and nothing says its callers mean a Variant: it has no type here.
DeclaredType written_parameter_type(const ProjectIndex& index, size_t module_index,
                                    const Parameter& parameter) {
  const Module& module = index.modules[module_index];
  const ImplicitTypeRules& rules = module.implicit_type_rules;
  // If the module has any DefType rule, even one that does not cover this parameter's initial
  // letter, the type is left to parameter_declared_type.
  if (!parameter.type && !suffix_type(parameter.name) && !rules.universal &&
      rules.by_initial.empty()) {
    return std::nullopt;
  }
  return parameter_declared_type(index.enums, module_index, module, parameter);
}

}  // namespace

CallerBindings compute_parameter_constants(const EvalProject& project,
                                           std::span<const CallResolution> calls,
                                           uint64_t max_steps) {
  // One counter covers the indexing and every loop below, so max_steps bounds the whole
  // computation. Any exhaustion returns empty bindings.
  StepCounter steps{0, max_steps};
  auto sites = index_call_sites(calls, steps);
  if (!sites) return {};
  const ProjectIndex& index = project.index();
  // The module-name uniqueness map is the index's: one step per module.
  if (!steps.take(index.modules.size())) return {};

  CallerBindings bindings;
  for (size_t m = 0; m < index.modules.size(); ++m) {
    const Module& module = index.modules[m];
    const std::string module_key = ascii_identifier_key(module.name);
    // A module is skipped when it is not standard, when its compilation is undecided, or when its
    // name key matches more than one module, since the key would not identify it.
    if (!is_standard_kind(module) || is_compile_unknown_module(project, module) ||
        index_lookup(index.modules_by_key, module_key).size() != 1) {
      continue;
    }
    // Counting the procedure names costs a step per procedure.
    if (!steps.take(module.procedures.size())) return {};
    for (const Procedure& procedure : module.procedures) {
      if (!steps.take()) return {};
      const std::string kind = ascii_lowercase(procedure.kind);
      const std::string procedure_key = ascii_identifier_key(procedure.name);
      // Only Private Functions and Subs whose name key is unique in the module qualify; Property
      // procedures are excluded.
      if (ascii_lowercase(procedure.visibility) != "private" ||
          (kind != "function" && kind != "sub") ||
          index_lookup(index.names[m].procedures_by_key, procedure_key).size() != 1) {
        continue;
      }
      auto found = sites->find(KeyPair{module_key, procedure_key});
      if (found == sites->end()) continue;
      const std::vector<const CallResolution*>& procedure_calls = found->second;
      bool every_call_counted = true;
      for (const CallResolution* call : procedure_calls) {
        if (!steps.take()) return {};
        // A single call that is not resolved to a project procedure, or whose counted arguments
        // differ from its argument texts, disqualifies the whole procedure.
        if (call->resolution != "resolved_project_procedure" || !call->argument_count ||
            *call->argument_count != call->arguments.size()) {
          every_call_counted = false;
          break;
        }
      }
      if (!every_call_counted) continue;

      ParameterConstantMap constants;
      for (size_t p = 0; p < procedure.parameters.size(); ++p) {
        if (!steps.take()) return {};
        const Parameter& parameter = procedure.parameters[p];
        // Only ByVal parameters that are not arrays or ParamArrays are considered.
        if (ascii_lowercase(parameter.passing) != "byval" || parameter.array ||
            parameter.param_array) {
          continue;
        }
        const DeclaredType declared = written_parameter_type(index, m, parameter);
        if (!declared) continue;
        const std::string type = normalize_type_name(*declared);
        if (!is_qualifying_type(type)) continue;
        const MaybeConstValue value =
            uniform_parameter_constant(procedure_calls, steps, project, procedure, p, type);
        // Only parameters that get a constant are bound; the binding is keyed by the parameter's
        // identifier key and stored as an expression.
        if (value) {
          constants[ascii_identifier_key(parameter.name)] =
              std::make_shared<Expression>(constant_to_expression(*value));
        }
      }
      // Procedures with no bound parameter get no entry.
      if (!constants.empty()) {
        bindings[KeyPair{module_key, procedure_key}] = std::move(constants);
      }
    }
  }
  return bindings;
}

ProjectPaths enumerate_project_paths(std::span<const FlowGraph> graphs, const EvalProject& project,
                                     const CallRecords& records,
                                     const CallerBindings& caller_bindings, uint64_t max_paths,
                                     uint64_t max_path_nodes) {
  ProjectPaths result;
  const ProjectIndex& index = project.index();
  uint64_t remaining = max_paths;
  for (size_t g = 0; g < graphs.size(); ++g) {
    const FlowGraph& graph = graphs[g];
    // The path budget is shared across graphs in order. Once it reaches zero, this graph and every
    // later one get no paths, and the result is marked truncated.
    if (remaining == 0) {
      result.truncated = true;
      break;
    }
    EvalContext context;
    const Positions& modules =
        index_lookup(index.modules_by_key, ascii_identifier_key(graph.module));
    // The context is filled only when both the module name and the procedure name resolve to
    // exactly one position; otherwise the graph is enumerated with an empty context.
    if (modules.size() == 1) {
      const Positions& procedures = index_lookup(index.names[modules.front()].procedures_by_key,
                                                 ascii_identifier_key(graph.procedure));
      if (procedures.size() == 1) {
        const Module& module = index.modules[modules.front()];
        context.module = &module;
        context.procedure = &module.procedures[procedures.front()];
        context.project = &project;
        context.resolution_records = &records;
        context.caller_bindings = &caller_bindings;
      }
    }
    PathEnumerationResult found =
        enumerate_procedure_paths(graph, remaining, max_path_nodes, context);
    // Clamped so the count cannot wrap: with 3 paths left and 5 found, remaining becomes 0.
    remaining -= std::min<uint64_t>(remaining, found.paths.size());
    result.truncated = result.truncated || found.truncated;
    for (ExecutionPath& path : found.paths) {
      // One row per path, holding its graph's index, keeps decision_table parallel to paths.
      result.decision_table.push_back(DecisionTableRow{g});
      result.paths.push_back(std::move(path));
    }
  }
  return result;
}
