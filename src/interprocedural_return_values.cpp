// Return values from argument snapshots: the return expressions evaluated
// again with the callee's parameters bound to the constants the caller
// passes on that very path, and the post-return conditions judged again.
//
// Arguments are found by call occurrence and a composition's inner return
// path by (caller, caller path, callee, callee path), each through an index
// built once; a value is worked out once per call occurrence and return
// assignment.

#include <unordered_map>

#include "identifier.h"
#include "interprocedural_internal.h"
#include "interprocedural_returns.h"

namespace {

using interprocedural::ProcedureLookup;
using interprocedural::StepBudget;

constexpr std::string_view kInfeasible = PathFeasibility::kInfeasibleConstantCondition;

// The argument value paths of each call occurrence, in list order.
using ArgumentIndex = std::unordered_map<CallOccurrenceKey, std::vector<uint64_t>, PairingKeyHash>;

CallOccurrenceKey occurrence_key(std::string_view caller_module, std::string_view caller_procedure,
                                 std::string_view callee_module, std::string_view callee_procedure,
                                 uint64_t path_id, uint64_t position) {
  return CallOccurrenceKey{ascii_identifier_key(caller_module),
                           ascii_identifier_key(caller_procedure),
                           ascii_identifier_key(callee_module),
                           ascii_identifier_key(callee_procedure), path_id, position};
}

// The argument value paths of a return path's call occurrence; none when
// the index holds none.
std::span<const uint64_t> return_call_arguments(const ReturnPath& record,
                                                std::span<const DataFlowCandidate> candidates,
                                                const ArgumentIndex& index) {
  const ReturnPathNames names = return_path_names(record, candidates);
  const auto found = index.find(occurrence_key(names.caller_module, names.caller_procedure,
                                               names.callee_module, names.callee_procedure,
                                               record.caller_path_id,
                                               record.caller_path_position));
  if (found == index.end()) return {};
  return found->second;
}

// Binds the argument's kept value to its parameter. A ParamArray slot binds
// nothing: the parameter stands for the whole array, not one argument.
void bind_snapshot(const ArgumentValuePath& argument, ParameterConstantMap& bindings) {
  if (argument.argument_slot_index || !argument.resolved_value || !argument.resolved_constant) {
    return;
  }
  bindings[ascii_identifier_key(argument.parameter)] =
      interprocedural::constant_expression(*argument.resolved_constant);
}

// The caller's conditions a return path's value decides.
std::span<const std::string> judged_conditions(const ReturnPath& record,
                                               std::span<const ExecutionPath> paths) {
  const std::span<const std::string> leading =
      leading_conditions(paths, record.caller_path_id, record.post_return_judged_end);
  if (record.caller_condition_count >= leading.size()) return {};
  return leading.subspan(record.caller_condition_count);
}

struct PairHash {
  size_t operator()(const std::pair<uint64_t, uint64_t>& key) const {
    return std::hash<uint64_t>{}(key.first) * 1000003u ^ std::hash<uint64_t>{}(key.second);
  }
};

// The first return path of each (caller names, caller path, callee names,
// callee path), names with A to Z folded, interned per call-result
// candidate.
class InnerReturnPaths {
 public:
  InnerReturnPaths(std::span<const ReturnPath> return_paths,
                   std::span<const DataFlowCandidate> candidates)
      : candidates_(candidates) {
    for (size_t p = 0; p < return_paths.size(); ++p) {
      const ReturnPath& record = return_paths[p];
      const auto [caller, callee] = names_of(record.caller_return_data_flow_id);
      first_.try_emplace(Key{caller, record.caller_path_id, callee, record.callee_path_id}, p);
    }
  }

  std::optional<uint64_t> find(std::string_view caller_module, std::string_view caller_procedure,
                               uint64_t caller_path, std::string_view callee_module,
                               std::string_view callee_procedure, uint64_t callee_path) const {
    const auto caller = pairs_.find(folded(caller_module, caller_procedure));
    const auto callee = pairs_.find(folded(callee_module, callee_procedure));
    if (caller == pairs_.end() || callee == pairs_.end()) return std::nullopt;
    const auto found = first_.find(Key{caller->second, caller_path, callee->second, callee_path});
    if (found == first_.end()) return std::nullopt;
    return found->second;
  }

 private:
  struct Key {
    uint64_t caller, caller_path, callee, callee_path;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const {
      size_t h = std::hash<uint64_t>{}(key.caller);
      for (uint64_t part : {key.caller_path, key.callee, key.callee_path}) {
        h = h * 1000003u ^ std::hash<uint64_t>{}(part);
      }
      return h;
    }
  };
  static std::string folded(std::string_view module, std::string_view procedure) {
    std::string text = ascii_lowercase(module);
    text += '\0';
    text += ascii_lowercase(procedure);
    return text;
  }
  uint64_t intern(std::string_view module, std::string_view procedure) {
    return pairs_.try_emplace(folded(module, procedure), pairs_.size()).first->second;
  }
  std::pair<uint64_t, uint64_t> names_of(uint64_t c) {
    const auto [it, added] = by_candidate_.try_emplace(c);
    if (added) {
      ReturnPath probe;
      probe.caller_return_data_flow_id = c;
      const ReturnPathNames names = return_path_names(probe, candidates_);
      it->second = {intern(names.caller_module, names.caller_procedure),
                    intern(names.callee_module, names.callee_procedure)};
    }
    return it->second;
  }

  std::span<const DataFlowCandidate> candidates_;
  TextMap<uint64_t> pairs_;
  std::unordered_map<uint64_t, std::pair<uint64_t, uint64_t>> by_candidate_;
  std::unordered_map<Key, uint64_t, KeyHash> first_;
};

}  // namespace

bool resolve_return_values_from_argument_snapshots(
    const EvalProject& project, std::vector<ReturnPath>& return_paths,
    std::vector<ReturnComposition>& compositions, std::span<const DataFlowCandidate> candidates,
    std::span<const ExecutionPath> paths, std::span<const ArgumentValuePath> argument_values,
    uint64_t max_steps) {
  if (max_steps == 0) return !return_paths.empty() || !compositions.empty();
  StepBudget steps{0, max_steps};
  ArgumentIndex arguments;
  for (size_t a = 0; a < argument_values.size(); ++a) {
    if (!steps.take()) return true;
    const ArgumentValuePath& argument = argument_values[a];
    arguments[occurrence_key(argument.caller_module, argument.caller_procedure,
                             argument.callee_module, argument.callee_procedure,
                             argument.caller_path_id, argument.caller_path_position)]
        .push_back(a);
  }
  const ProcedureLookup lookup(project);
  ConditionParses parses;
  ParameterConstantMap bindings;

  // A return path's value, once per (call occurrence, return assignment):
  // the first record of each pair works it out.
  std::unordered_map<std::pair<uint64_t, uint64_t>, MaybeConstValue, PairHash> values;
  for (ReturnPath& record : return_paths) {
    if (!steps.take()) return true;
    // A value found without the arguments was judged with it already.
    if (record.resolved_return_value) continue;
    const ReturnPathNames names = return_path_names(record, candidates);
    if (!names.callee_return_expression || !*names.callee_return_expression) continue;
    const std::span<const uint64_t> call = return_call_arguments(record, candidates, arguments);
    if (!steps.take(call.size())) return true;
    if (call.empty()) continue;
    const auto [slot, added] =
        values.try_emplace(std::pair(call.front(), record.callee_return_data_flow_id));
    if (added) {
      bindings.clear();
      for (uint64_t a : call) bind_snapshot(argument_values[a], bindings);
      slot->second = interprocedural::evaluate_in_procedure(
          project, lookup, names.callee_module, names.callee_procedure,
          **names.callee_return_expression, &bindings);
    }
    if (!slot->second) continue;
    record.resolved_return_value = slot->second;
    if (record.post_return_feasibility != kInfeasible &&
        record.caller_return_data_flow_id < candidates.size()) {
      record.post_return_feasibility = interprocedural::judge_post_return(
          project, lookup, candidates[record.caller_return_data_flow_id],
          judged_conditions(record, paths), *record.resolved_return_value, parses);
    }
  }

  if (return_paths.empty()) {
    const uint64_t left = steps.limit - steps.used;
    return compositions.size() > left;
  }
  std::optional<InnerReturnPaths> inner_paths;
  ParameterConstantMap outer_bindings;
  for (ReturnComposition& composition : compositions) {
    if (!steps.take()) return true;
    if (composition.resolved_return_value) continue;
    const std::span<const uint64_t> chain = composition.return_paths();
    if (chain.empty() || chain.front() >= return_paths.size() ||
        chain.back() >= return_paths.size()) {
      continue;
    }
    // The outer return path stands for the first one the call occurrence
    // and the intermediate path name: its arguments are that occurrence's.
    const ReturnPath& outer = return_paths[chain.front()];
    const ReturnPath& last = return_paths[chain.back()];
    const ReturnPathNames outer_names = return_path_names(outer, candidates);
    const ReturnPathNames last_names = return_path_names(last, candidates);
    if (!inner_paths) inner_paths.emplace(return_paths, candidates);
    const std::optional<uint64_t> inner_position = inner_paths->find(
        outer_names.callee_module, outer_names.callee_procedure, outer.callee_path_id,
        last_names.callee_module, last_names.callee_procedure, last.callee_path_id);
    if (!inner_position) continue;
    const ReturnPath& inner = return_paths[*inner_position];
    const ReturnPathNames inner_names = return_path_names(inner, candidates);

    const std::span<const uint64_t> outer_call = return_call_arguments(outer, candidates, arguments);
    if (!steps.take(outer_call.size())) return true;
    outer_bindings.clear();
    for (uint64_t a : outer_call) bind_snapshot(argument_values[a], outer_bindings);

    // The inner call's arguments, evaluated in the intermediate function
    // with its parameters bound to the outer call's arguments.
    bindings.clear();
    bool failed = false;
    for (uint64_t a : return_call_arguments(inner, candidates, arguments)) {
      if (!steps.take()) return true;
      const ArgumentValuePath& argument = argument_values[a];
      if (argument.argument_slot_index) continue;
      MaybeConstValue value = argument.resolved_constant;
      if (!argument.resolved_value) value.reset();
      if (!value && argument.actual_expression) {
        value = interprocedural::evaluate_in_procedure(project, lookup, inner_names.caller_module,
                                                       inner_names.caller_procedure,
                                                       *argument.actual_expression,
                                                       &outer_bindings);
      }
      if (!value) {
        failed = true;
        break;
      }
      bindings[ascii_identifier_key(argument.parameter)] =
          interprocedural::constant_expression(*value);
    }
    if (failed || !inner_names.callee_return_expression ||
        !*inner_names.callee_return_expression) {
      continue;
    }
    MaybeConstValue value = interprocedural::evaluate_in_procedure(
        project, lookup, inner_names.callee_module, inner_names.callee_procedure,
        **inner_names.callee_return_expression, &bindings);
    if (!value) continue;
    composition.resolved_return_value = std::move(value);
    if (composition.post_return_feasibility != kInfeasible &&
        outer.caller_return_data_flow_id < candidates.size()) {
      composition.post_return_feasibility = interprocedural::judge_post_return(
          project, lookup, candidates[outer.caller_return_data_flow_id],
          judged_conditions(outer, paths), *composition.resolved_return_value, parses);
    }
  }
  return false;
}
