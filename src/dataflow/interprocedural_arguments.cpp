// Argument value paths and argument composition paths: what an argument
// evaluates to on each caller path through its call, and the callee's paths
// judged again with that value bound to the parameter.
//
// Everything an argument looks up (its callee, its call record by call site,
// the caller's graph, the callee's paths, the other arguments of the same
// call occurrence) is found through an index built once per pass, so a
// pass's unmetered work stays a lookup per argument.

#include <limits>
#include <memory>
#include <unordered_map>

#include "base/identifier.h"
#include "dataflow/interprocedural.h"
#include "dataflow/interprocedural_internal.h"
#include "resolve/resolve_vocabulary.h"
#include "syntax/vba_date.h"
#include "types/typecheck.h"

namespace {

using interprocedural::Occurrences;
using interprocedural::StepBudget;

constexpr std::string_view kInfeasible = PathFeasibility::kInfeasibleConstantCondition;

// (module, procedure) with A to Z folded.
ProcedureKey folded_key(std::string_view module, std::string_view procedure) {
  return ProcedureKey{ascii_lowercase(module), ascii_lowercase(procedure)};
}

// The modules, procedures and graphs of the project by name, and the graph
// indexes the replays read, each built on first use.
struct ProjectLookups {
  const EvalProject& project;
  std::span<const FlowGraph> graphs;
  TextMap<size_t> modules_by_folded_name;  // the first module of each folded name
  std::unordered_map<ProcedureKey, size_t, PairingKeyHash> graphs_by_folded_name;
  std::vector<std::unique_ptr<PathGraphIndex>> graph_indexes;

  ProjectLookups(const EvalProject& project, std::span<const FlowGraph> graphs)
      : project(project), graphs(graphs), graph_indexes(graphs.size()) {
    const std::span<const Module> modules = project.modules();
    for (size_t m = 0; m < modules.size(); ++m) {
      modules_by_folded_name.try_emplace(ascii_lowercase(modules[m].name), m);
    }
    for (size_t g = 0; g < graphs.size(); ++g) {
      graphs_by_folded_name.try_emplace(folded_key(graphs[g].module, graphs[g].procedure), g);
    }
  }

  // The first module whose name equals `name` with A to Z folded.
  const Module* module_named(std::string_view name) const {
    const auto found = modules_by_folded_name.find(ascii_lowercase(name));
    return found == modules_by_folded_name.end() ? nullptr
                                                 : &project.modules()[found->second];
  }
  // The first procedure of the module whose name equals `name` folded.
  const Procedure* procedure_named(const Module& module, std::string_view name) const {
    const size_t m = static_cast<size_t>(&module - project.modules().data());
    const Positions& found =
        index_lookup(project.index().names[m].procedures_by_name, ascii_lowercase(name));
    return found.empty() ? nullptr : &module.procedures[found.front()];
  }
  // The first module, and its first procedure, of the normalised names.
  const Module* module_keyed(std::string_view name) const {
    const Positions& found = index_lookup(project.index().modules_by_key, ascii_identifier_key(name));
    return found.empty() ? nullptr : &project.modules()[found.front()];
  }
  const Procedure* procedure_keyed(const Module& module, std::string_view name) const {
    const size_t m = static_cast<size_t>(&module - project.modules().data());
    const Positions& found =
        index_lookup(project.index().names[m].procedures_by_key, ascii_identifier_key(name));
    return found.empty() ? nullptr : &module.procedures[found.front()];
  }
  // The first graph of the module and procedure, both folded.
  std::optional<size_t> graph_of(std::string_view module, std::string_view procedure) const {
    const auto found = graphs_by_folded_name.find(folded_key(module, procedure));
    if (found == graphs_by_folded_name.end()) return std::nullopt;
    return found->second;
  }
  PathGraphIndex& graph_index(size_t g) {
    if (!graph_indexes[g]) graph_indexes[g] = std::make_unique<PathGraphIndex>(graphs[g]);
    return *graph_indexes[g];
  }
};

// The first parameter whose name satisfies `same`, or absent.
template <typename Same>
std::optional<size_t> parameter_position(std::span<const Parameter> parameters, Same&& same) {
  for (size_t p = 0; p < parameters.size(); ++p) {
    if (same(parameters[p].name)) return p;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Argument value paths
// ---------------------------------------------------------------------------

bool is_value_transfer(std::string_view transfer) {
  return transfer == DataFlowTransfer::kProcedureArgumentInputCandidate ||
         transfer == DataFlowTransfer::kOptionalVariantOmissionError448Candidate;
}

// The parts of a target between its dots; absent unless there are three.
std::optional<std::array<std::string_view, 3>> three_parts(std::string_view target) {
  std::array<std::string_view, 3> parts;
  size_t count = 0;
  size_t start = 0;
  while (true) {
    const size_t dot = target.find('.', start);
    if (count == parts.size()) return std::nullopt;
    parts[count++] = target.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (count != parts.size()) return std::nullopt;
  return parts;
}

// The call records by call site: module folded, procedure exact, the span.
// Module-level calls carry no procedure and feed no argument value path.
using CallSites = std::unordered_map<CallSiteKey, std::vector<uint64_t>, PairingKeyHash>;

CallSites index_call_sites(std::span<const CallResolution> calls) {
  CallSites sites;
  for (size_t c = 0; c < calls.size(); ++c) {
    const CallResolution& call = calls[c];
    if (!call.procedure) continue;
    sites[CallSiteKey{ascii_lowercase(call.module), *call.procedure, call.span.start,
                      call.span.end, call.span.line, call.span.column}]
        .push_back(c);
  }
  return sites;
}

// The arguments from the ParamArray's position on, each with its slot;
// absent when some argument of the call is named or one after the position
// is empty.
std::optional<std::vector<ActualArgument>> param_array_arguments(
    std::span<const std::string> arguments, size_t position) {
  std::vector<ActualArgument> actual;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (named_argument_text(arguments[i])) return std::nullopt;
    if (i < position) continue;
    const std::string_view text = trim_unicode_space(arguments[i]);
    if (text.empty()) return std::nullopt;
    actual.push_back(ActualArgument{i - position, std::string(text)});
  }
  return actual;
}

// The ParamArray arguments of each call, by call id, made on the first ask:
// every argument a call passes into a ParamArray is a candidate of its own,
// so one call may ask as often as it has arguments.
using ParamArrayArguments =
    std::unordered_map<uint64_t, std::optional<std::vector<ActualArgument>>>;

// The argument texts the call passes for the parameter at `position`.
std::vector<ActualArgument> actual_arguments(const DataFlowCandidate& candidate, uint64_t call_id,
                                             const CallResolution& call,
                                             const Procedure& callee, size_t position,
                                             ParamArrayArguments& param_arrays) {
  if (candidate.transfer == DataFlowTransfer::kOptionalVariantOmissionError448Candidate) {
    return {ActualArgument{}};
  }
  const std::span<const Parameter> parameters = callee.parameters;
  const auto first_param_array =
      std::find_if(parameters.begin(), parameters.end(),
                   [](const Parameter& parameter) { return parameter.param_array; });
  if (first_param_array != parameters.end() &&
      static_cast<size_t>(first_param_array - parameters.begin()) == position) {
    auto [entry, made] = param_arrays.try_emplace(call_id);
    if (made) entry->second = param_array_arguments(call.arguments, position);
    const std::optional<std::vector<ActualArgument>>& actual = entry->second;
    if (!actual || !candidate.value_expression) return {};
    if (candidate.argument_slot_index) {
      // Slots run from 0 without a gap: a call with an empty argument has none.
      const uint64_t slot = *candidate.argument_slot_index;
      if (slot >= actual->size()) return {};
      return {(*actual)[slot]};
    }
    std::vector<ActualArgument> same_text;
    for (const ActualArgument& argument : *actual) {
      if (ascii_iequals(argument.text, *candidate.value_expression)) same_text.push_back(argument);
    }
    return same_text;
  }
  std::optional<std::string> text = bind_argument_to_parameter(parameters, call.arguments, position);
  if (!text) return {};
  return {ActualArgument{std::nullopt, std::move(*text)}};
}

// Where an argument's caller stands.
struct CallerSide {
  const Module* module = nullptr;
  const Procedure* procedure = nullptr;
  size_t graph = 0;
  bool replay_allowed = false;  // the module is the only one of its normalised name
};

std::optional<CallerSide> caller_side(ProjectLookups& lookups, const DataFlowCandidate& candidate) {
  if (!candidate.procedure) return std::nullopt;
  CallerSide side;
  side.module = lookups.module_named(candidate.module);
  if (!side.module) return std::nullopt;
  side.procedure = lookups.procedure_named(*side.module, *candidate.procedure);
  if (!side.procedure) return std::nullopt;
  const std::optional<size_t> graph = lookups.graph_of(candidate.module, *candidate.procedure);
  if (!graph) return std::nullopt;
  side.graph = *graph;
  side.replay_allowed =
      index_lookup(lookups.project.index().modules_by_key, ascii_identifier_key(side.module->name))
          .size() == 1;
  return side;
}

}  // namespace

PathPassResult<ArgumentValuePath> compose_argument_value_paths(
    const EvalProject& project, const CallRecords& calls,
    std::span<const DataFlowCandidate> candidates, std::span<const DataFlowPath> data_flow_paths,
    std::span<const FlowGraph> graphs, std::span<const ExecutionPath> paths,
    const CallerBindings& caller_bindings, uint64_t max_records, uint64_t max_steps) {
  PathPassResult<ArgumentValuePath> result;
  StepBudget steps{0, max_steps};
  const std::optional<Occurrences> occurrences =
      interprocedural::index_occurrences(data_flow_paths, candidates.size(), steps);
  if (!occurrences) {
    result.truncated = true;
    return result;
  }
  // Built when the first argument asks.
  std::optional<ProjectLookups> lookups;
  std::optional<CallSites> sites;
  ParamArrayArguments param_arrays;

  for (size_t a = 0; a < candidates.size(); ++a) {
    const DataFlowCandidate& candidate = candidates[a];
    if (!is_value_transfer(candidate.transfer)) continue;
    // Without a procedure, or without occurrences, no record can follow.
    if (!candidate.procedure || occurrences->of(a).empty()) continue;
    const std::optional<std::array<std::string_view, 3>> target = three_parts(candidate.target);
    if (!target) continue;
    if (!lookups) {
      lookups.emplace(project, graphs);
      sites = index_call_sites(calls.calls);
    }
    const Module* callee_module = lookups->module_keyed((*target)[0]);
    const Procedure* callee =
        callee_module ? lookups->procedure_keyed(*callee_module, (*target)[1]) : nullptr;
    if (!callee) continue;
    const std::string parameter_key = ascii_identifier_key((*target)[2]);
    const std::optional<size_t> position =
        parameter_position(callee->parameters, [&](std::string_view name) {
          return ascii_identifier_key_equals(name, parameter_key);
        });
    if (!position) continue;

    const auto site = sites->find(CallSiteKey{ascii_lowercase(candidate.module),
                                              *candidate.procedure, candidate.span.start,
                                              candidate.span.end, candidate.span.line,
                                              candidate.span.column});
    if (site == sites->end()) continue;
    const std::string callee_key = ascii_identifier_key((*target)[1]);
    std::optional<uint64_t> call_id;
    for (uint64_t c : site->second) {
      if (ascii_identifier_key(calls.calls[c].target) == callee_key) {
        call_id = c;
        break;
      }
    }
    if (!call_id) continue;
    const CallResolution& call = calls.calls[*call_id];

    const std::vector<ActualArgument> actual =
        actual_arguments(candidate, *call_id, call, *callee, *position, param_arrays);
    if (actual.empty()) continue;
    const std::optional<CallerSide> caller = caller_side(*lookups, candidate);
    if (!caller) continue;
    PathGraphIndex& graph_index = lookups->graph_index(caller->graph);
    const FlowGraph& graph = graph_index.graph;
    EvalContext context;
    context.module = caller->module;
    context.procedure = caller->procedure;
    context.project = &project;
    context.resolution_records = &calls;
    context.caller_bindings = &caller_bindings;
    const ParameterConstantMap* caller_constants = find_parameter_bindings(
        &caller_bindings, {ascii_identifier_key(caller->module->name),
                           ascii_identifier_key(caller->procedure->name)});
    const Parameter& parameter = callee->parameters[*position];

    for (const ActualArgument& argument : actual) {
      const bool omitted = argument.text.empty();
      const std::optional<Expression> parsed =
          omitted ? std::nullopt : parse_expression_text(argument.text);
      for (uint64_t occurrence_position : occurrences->of(a)) {
        if (!steps.take()) {
          result.truncated = true;
          return result;
        }
        const DataFlowPath& occurrence = data_flow_paths[occurrence_position];
        if (occurrence.path_id >= paths.size()) continue;
        const std::vector<uint64_t>& nodes = paths[occurrence.path_id].nodes;
        if (nodes.size() < occurrence.path_position || !is_sequential_walk_path(graph_index, nodes) ||
            !caller->replay_allowed) {
          continue;
        }
        if (!omitted && !parsed) continue;

        ValueEnvironment values;
        if (caller_constants) values = *caller_constants;
        ArrayBoundsEnvironment bounds;
        const StatementSpanIndex& statements = graph_index.statements_of(caller->procedure);
        for (size_t i = 0; i < occurrence.path_position; ++i) {
          if (nodes[i] >= graph.nodes.size()) continue;
          apply_node_to_environment(graph.nodes[nodes[i]], context, statements, values, bounds);
        }

        ArgumentValuePath record;
        if (omitted) {
          record.resolution = ArgumentValueResolution::kCallerPathOptionalMissing;
        } else {
          const Expression* value = &*parsed;
          if (const Identifier* name = parsed->get_if<Identifier>()) {
            if (const Expression* bound = lookup_parameter_constant(&values, name->name)) {
              value = bound;
            }
          }
          EvalContext at_call = context;
          at_call.parameter_constants = &values;
          at_call.array_bounds = &bounds;
          record.resolved_constant = evaluate_top_level(*value, at_call);
          if (record.resolved_constant) {
            record.resolution = ArgumentValueResolution::kCallerPathSnapshot;
            record.resolved_value = render_constant(*record.resolved_constant);
          } else {
            record.resolution = ArgumentValueResolution::kUnresolvedCallerPathValue;
          }
          record.actual_expression = argument.text;
        }
        if (result.records.size() >= max_records) {
          result.truncated = true;
          return result;
        }
        record.argument_data_flow_id = a;
        record.argument_slot_index = argument.slot;
        record.caller_call_id = call_id;
        record.caller_path_id = occurrence.path_id;
        record.caller_path_position = occurrence.path_position;
        record.caller_module = candidate.module;
        record.caller_procedure = caller->procedure->name;
        record.callee_module = callee_module->name;
        record.callee_procedure = callee->name;
        record.parameter = parameter.name;
        record.condition_count = occurrence.condition_count;
        record.feasibility = occurrence.feasibility;
        record.path_complete = occurrence.path_complete;
        result.records.push_back(std::move(record));
      }
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// Argument composition paths
// ---------------------------------------------------------------------------

namespace {

// An Optional Variant without a default ("variant" is the whole type text).
bool is_omittable_variant(const Parameter& parameter) {
  return parameter.optional && !parameter.default_value && parameter.type &&
         ascii_iequals(*parameter.type, "variant");
}

bool qualifies_for_composition(const Parameter& parameter) {
  if (parameter.param_array) return true;
  return !parameter.array &&
         (ascii_iequals(parameter.passing, "byval") || is_omittable_variant(parameter));
}

// The call occurrence and parameter an argument value path feeds, A to Z
// folded: argument value paths with equal keys are binding partners.
std::string binding_key(const ArgumentValuePath& path) {
  std::string key = std::to_string(path.caller_path_id);
  key += '\0';
  key += std::to_string(path.caller_path_position);
  for (const std::string* name : {&path.caller_module, &path.caller_procedure,
                                  &path.callee_module, &path.callee_procedure, &path.parameter}) {
    key += '\0';
    key += ascii_lowercase(*name);
  }
  return key;
}

// For every binding that some ParamArray slot feeds: the largest slot plus
// one.
TextMap<uint64_t> param_array_counts(std::span<const ArgumentValuePath> argument_values) {
  TextMap<uint64_t> counts;
  for (const ArgumentValuePath& path : argument_values) {
    if (!path.argument_slot_index) continue;
    uint64_t& count = counts[binding_key(path)];
    count = std::max(count, *path.argument_slot_index + 1);
  }
  return counts;
}

}  // namespace

ExpressionPtr bound_argument_expression(const EvalProject& project, const Module& module,
                                        const Parameter& parameter, const ConstValue& value) {
  const MaybeConstValue bound = bound_parameter_value(project, module, parameter, value);
  if (!bound) return nullptr;
  return interprocedural::constant_expression(*bound);
}

bool same_argument_binding(const ArgumentValuePath& first, const ArgumentValuePath& second) {
  return first.caller_path_id == second.caller_path_id &&
         first.caller_path_position == second.caller_path_position &&
         ascii_iequals(first.caller_module, second.caller_module) &&
         ascii_iequals(first.caller_procedure, second.caller_procedure) &&
         ascii_iequals(first.callee_module, second.callee_module) &&
         ascii_iequals(first.callee_procedure, second.callee_procedure) &&
         ascii_iequals(first.parameter, second.parameter);
}

PathPassResult<ArgumentCompositionPath> compose_argument_composition_paths(
    const EvalProject& project, std::span<const ArgumentValuePath> argument_values,
    std::span<const FlowGraph> graphs, std::span<const ExecutionPath> paths,
    const CallRecords& calls, const CallerBindings& caller_bindings, uint64_t max_records,
    uint64_t max_steps) {
  PathPassResult<ArgumentCompositionPath> result;
  StepBudget steps{0, max_steps};
  // Built when the first argument value path qualifies.
  std::optional<ProjectLookups> lookups;
  std::optional<TextMap<uint64_t>> slot_counts;
  std::unordered_map<ProcedureKey, std::vector<uint64_t>, PairingKeyHash> paths_by_procedure;

  for (size_t a = 0; a < argument_values.size(); ++a) {
    const ArgumentValuePath& argument = argument_values[a];
    if (!steps.take()) {
      result.truncated = true;
      return result;
    }
    if (!lookups) {
      lookups.emplace(project, graphs);
      for (size_t p = 0; p < paths.size(); ++p) {
        paths_by_procedure[folded_key(paths[p].module, paths[p].procedure)].push_back(p);
      }
    }
    const Module* module = lookups->module_named(argument.callee_module);
    const Procedure* procedure =
        module ? lookups->procedure_named(*module, argument.callee_procedure) : nullptr;
    if (!procedure) continue;
    const std::optional<size_t> position =
        parameter_position(procedure->parameters, [&](std::string_view name) {
          return ascii_iequals(name, argument.parameter);
        });
    if (!position) continue;
    const Parameter& parameter = procedure->parameters[*position];
    if (!qualifies_for_composition(parameter)) continue;
    const std::optional<size_t> graph = lookups->graph_of(module->name, procedure->name);
    if (!graph) continue;

    // Only the callee's own bindings are ever read by its re-check: they are
    // the part of the caller-supplied bindings that is copied.
    const std::pair<std::string, std::string> callee_key{ascii_identifier_key(module->name),
                                                         ascii_identifier_key(procedure->name)};
    CallerBindings bindings;
    ParameterConstantMap& callee_bindings = bindings[callee_key];
    if (const ParameterConstantMap* supplied = find_parameter_bindings(&caller_bindings, callee_key)) {
      callee_bindings = *supplied;
    }
    ParamArrayCountMap counts;
    if (parameter.param_array) {
      if (!slot_counts) slot_counts = param_array_counts(argument_values);
      const auto found = slot_counts->find(binding_key(argument));
      counts[{callee_key.first, callee_key.second, ascii_identifier_key(argument.parameter)}] =
          found == slot_counts->end() ? 0 : found->second;
    }
    // What the call leaves out is known only with its call record; without
    // one IsMissing is left to the static answer.
    std::optional<MissingParameterSet> omitted;
    if (argument.caller_call_id && *argument.caller_call_id < calls.calls.size()) {
      omitted.emplace();
      const CallResolution& call = calls.calls[*argument.caller_call_id];
      for (size_t p = 0; p < procedure->parameters.size(); ++p) {
        const Parameter& other = procedure->parameters[p];
        if (is_omittable_variant(other) && !other.param_array &&
            is_parameter_supplied(procedure->parameters, call.arguments, p) == StaticAnswer::no) {
          omitted->insert(ascii_identifier_key(other.name));
        }
      }
    }
    if (!parameter.param_array) {
      if (argument.resolution == ArgumentValueResolution::kCallerPathOptionalMissing) {
        if (!is_omittable_variant(parameter)) continue;
      } else {
        // The value itself is bound, never its display text: a String's
        // text does not read back as the same String.
        if (!argument.resolved_value || !argument.resolved_constant) continue;
        ExpressionPtr bound =
            bound_argument_expression(project, *module, parameter, *argument.resolved_constant);
        if (!bound) continue;
        callee_bindings[ascii_identifier_key(argument.parameter)] = std::move(bound);
      }
    }

    const auto callee_paths = paths_by_procedure.find(folded_key(module->name, procedure->name));
    if (callee_paths == paths_by_procedure.end()) continue;
    PathGraphIndex& graph_index = lookups->graph_index(*graph);
    EvalContext context;
    context.module = module;
    context.procedure = procedure;
    context.project = &project;
    context.resolution_records = &calls;
    context.caller_bindings = &bindings;
    context.param_array_counts = &counts;
    context.missing_parameters = omitted ? &*omitted : nullptr;
    for (uint64_t p : callee_paths->second) {
      if (!steps.take()) {
        result.truncated = true;
        return result;
      }
      const ExecutionPath& callee_path = paths[p];
      const bool infeasible =
          argument.feasibility == kInfeasible || callee_path.feasibility == kInfeasible ||
          is_path_infeasible(graph_index, callee_path.nodes, callee_path.conditions, context);
      if (result.records.size() >= max_records) {
        result.truncated = true;
        return result;
      }
      ArgumentCompositionPath& record = result.records.emplace_back();
      record.argument_value_id = a;
      record.callee_path_id = p;
      record.callee_path_position = callee_path.nodes.empty() ? 0 : callee_path.nodes.size() - 1;
      record.callee_condition_count = callee_path.conditions.size();
      record.callee_feasibility = callee_path.feasibility;
      record.feasibility = infeasible ? kInfeasible : PathFeasibility::kNotChecked;
      record.callee_path_complete = callee_path.complete;
    }
  }
  return result;
}
