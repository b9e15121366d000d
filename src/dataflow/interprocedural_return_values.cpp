// Return values from argument snapshots: the return expressions evaluated
// again with the callee's parameters bound to the constants the caller
// passes on that very path, and the post-return conditions judged again.
//
// Arguments are found by call occurrence and a composition's inner return
// path by (caller, caller path, callee, callee path), each through an index
// built once; a value is worked out once per call occurrence and return
// assignment.

#include <limits>
#include <unordered_map>

#include "base/identifier.h"
#include "dataflow/interprocedural_internal.h"
#include "dataflow/interprocedural_returns.h"

namespace {

using interprocedural::ProcedureLookup;
using interprocedural::StepBudget;

constexpr std::string_view kInfeasible = PathFeasibility::kInfeasibleConstantCondition;

struct Words3 {
  uint64_t a, b, c;
  bool operator==(const Words3&) const = default;
};
struct Words3Hash {
  size_t operator()(const Words3& key) const {
    return (std::hash<uint64_t>{}(key.a) * 1000003u ^ std::hash<uint64_t>{}(key.b)) * 1000003u ^
           std::hash<uint64_t>{}(key.c);
  }
};

// The argument value paths of each call occurrence, in list order: by the
// four names of the call (normalised, interned) and the caller path and
// position. A return path's names are its call-result candidate's, interned
// once per candidate.
class ArgumentIndex {
 public:
  explicit ArgumentIndex(std::span<const DataFlowCandidate> candidates)
      : candidates_(candidates), by_candidate_(candidates.size(), kUnknown) {}

  void add(const ArgumentValuePath& argument, uint64_t position) {
    const uint64_t names = intern(argument.caller_module, argument.caller_procedure,
                                  argument.callee_module, argument.callee_procedure);
    arguments_[Words3{names, argument.caller_path_id, argument.caller_path_position}].push_back(
        position);
  }

  // The argument value paths of a return path's call occurrence.
  std::span<const uint64_t> of(const ReturnPath& record) {
    const uint64_t c = record.caller_return_data_flow_id;
    if (c >= candidates_.size()) return {};
    if (by_candidate_[c] == kUnknown) {
      const ReturnPathNames names = return_path_names(record, candidates_);
      by_candidate_[c] = intern(names.caller_module, names.caller_procedure, names.callee_module,
                                names.callee_procedure);
    }
    const auto found = arguments_.find(
        Words3{by_candidate_[c], record.caller_path_id, record.caller_path_position});
    if (found == arguments_.end()) return {};
    return found->second;
  }

 private:
  static constexpr uint64_t kUnknown = std::numeric_limits<uint64_t>::max();
  uint64_t intern(std::string_view caller_module, std::string_view caller_procedure,
                  std::string_view callee_module, std::string_view callee_procedure) {
    std::string key;
    for (std::string_view name :
         {caller_module, caller_procedure, callee_module, callee_procedure}) {
      key += ascii_identifier_key(name);
      key += '\0';
    }
    return names_.try_emplace(std::move(key), names_.size()).first->second;
  }

  std::span<const DataFlowCandidate> candidates_;
  std::vector<uint64_t> by_candidate_;
  TextMap<uint64_t> names_;
  std::unordered_map<Words3, std::vector<uint64_t>, Words3Hash> arguments_;
};

// Binds `value` to the callee's parameter as a call passes it: converted to
// the parameter's declared type, or not at all where that is not decided.
void bind_parameter(const EvalProject& project, const ProcedureLookup& lookup,
                    const ArgumentValuePath& argument, const ConstValue& value,
                    ParameterConstantMap& bindings) {
  const auto [module, procedure] = lookup.find(argument.callee_module, argument.callee_procedure);
  if (!module || !procedure) return;
  for (const Parameter& parameter : procedure->parameters) {
    if (!ascii_iequals(parameter.name, argument.parameter)) continue;
    ExpressionPtr bound = bound_argument_expression(project, *module, parameter, value);
    if (bound) bindings[ascii_identifier_key(argument.parameter)] = std::move(bound);
    return;
  }
}

// Binds the argument's kept value to its parameter. A ParamArray slot binds
// nothing: the parameter stands for the whole array, not one argument.
void bind_snapshot(const EvalProject& project, const ProcedureLookup& lookup,
                   const ArgumentValuePath& argument, ParameterConstantMap& bindings) {
  if (argument.argument_slot_index || !argument.resolved_value || !argument.resolved_constant) {
    return;
  }
  bind_parameter(project, lookup, argument, *argument.resolved_constant, bindings);
}

// The parse of each expression text the pass evaluates, once per text (the
// texts are the candidates' and the argument value paths', which stay in
// place while the pass runs).
class ExpressionParses {
 public:
  const Expression* of(const std::string& text) {
    auto [it, added] = parses_.try_emplace(&text);
    if (added) it->second = parse_expression_text(text);
    return it->second ? &*it->second : nullptr;
  }

 private:
  std::unordered_map<const std::string*, std::optional<Expression>> parses_;
};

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

  // The first return path from the procedure `outer` calls, on the path
  // `outer` leaves it by, into the procedure `last` calls, on the path
  // `last` reaches it by.
  std::optional<uint64_t> find(const ReturnPath& outer, const ReturnPath& last) {
    const uint64_t caller = names_of(outer.caller_return_data_flow_id).second;
    const uint64_t callee = names_of(last.caller_return_data_flow_id).second;
    const auto found = first_.find(Key{caller, outer.callee_path_id, callee, last.callee_path_id});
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
  ArgumentIndex arguments(candidates);
  for (size_t a = 0; a < argument_values.size(); ++a) {
    if (!steps.take()) return true;
    arguments.add(argument_values[a], a);
  }
  const ProcedureLookup lookup(project);
  ConditionParses parses;
  ExpressionParses expressions;
  // The constant of a text in a procedure with `bindings`.
  const auto evaluate = [&](std::string_view module, std::string_view procedure,
                            const std::string& text,
                            const ParameterConstantMap* with) -> MaybeConstValue {
    const Expression* parsed = expressions.of(text);
    if (!parsed) return std::nullopt;
    return interprocedural::evaluate_in_procedure(project, lookup, module, procedure, *parsed,
                                                  with);
  };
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
    const std::span<const uint64_t> call = arguments.of(record);
    if (!steps.take(call.size())) return true;
    if (call.empty()) continue;
    const auto [slot, added] =
        values.try_emplace(std::pair(call.front(), record.callee_return_data_flow_id));
    if (added) {
      bindings.clear();
      for (uint64_t a : call) bind_snapshot(project, lookup, argument_values[a], bindings);
      slot->second = evaluate(names.callee_module, names.callee_procedure,
                              **names.callee_return_expression, &bindings);
    }
    if (!slot->second) continue;
    record.resolved_return_value = slot->second;
    if (record.post_return_feasibility != kInfeasible &&
        record.caller_return_data_flow_id < candidates.size()) {
      record.post_return_feasibility = interprocedural::judge_post_return(
          project, lookup, candidates[record.caller_return_data_flow_id],
          post_return_judged_conditions(record, paths), *record.resolved_return_value, parses);
    }
  }

  if (return_paths.empty()) {
    const uint64_t left = steps.limit - steps.used;
    return compositions.size() > left;
  }
  std::optional<InnerReturnPaths> inner_paths;
  ParameterConstantMap outer_bindings;
  struct ComposedValue {
    MaybeConstValue value;
    uint64_t inner_steps = 0;  // the inner arguments bound, a failing one included
  };
  constexpr uint64_t kNoCall = std::numeric_limits<uint64_t>::max();
  std::unordered_map<std::pair<uint64_t, uint64_t>, ComposedValue, PairHash> composition_values;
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
    if (!inner_paths) inner_paths.emplace(return_paths, candidates);
    const std::optional<uint64_t> inner_position = inner_paths->find(outer, last);
    if (!inner_position) continue;
    const ReturnPath& inner = return_paths[*inner_position];
    const ReturnPathNames inner_names = return_path_names(inner, candidates);

    const std::span<const uint64_t> outer_call = arguments.of(outer);
    if (!steps.take(outer_call.size())) return true;
    const std::span<const uint64_t> inner_call = arguments.of(inner);
    // The value depends only on the two calls' arguments and the inner
    // return assignment: once per outer call occurrence and inner path.
    const auto [memo, added] = composition_values.try_emplace(
        std::pair(outer_call.empty() ? kNoCall : outer_call.front(), *inner_position));
    ComposedValue& composed = memo->second;
    if (added) {
      outer_bindings.clear();
      for (uint64_t a : outer_call) {
        bind_snapshot(project, lookup, argument_values[a], outer_bindings);
      }
      // The inner call's arguments, evaluated in the intermediate function
      // with its parameters bound to the outer call's arguments. A failing
      // argument ends them (its step is spent) and leaves no value.
      bindings.clear();
      bool failed = false;
      for (uint64_t a : inner_call) {
        ++composed.inner_steps;
        const ArgumentValuePath& argument = argument_values[a];
        if (argument.argument_slot_index) continue;
        MaybeConstValue value;
        if (argument.resolved_value) value = argument.resolved_constant;
        if (!value && argument.actual_expression) {
          value = evaluate(inner_names.caller_module, inner_names.caller_procedure,
                           *argument.actual_expression, &outer_bindings);
        }
        if (!value) {
          failed = true;
          break;
        }
        bind_parameter(project, lookup, argument, *value, bindings);
      }
      if (!failed && inner_names.callee_return_expression &&
          *inner_names.callee_return_expression) {
        composed.value = evaluate(inner_names.callee_module, inner_names.callee_procedure,
                                  **inner_names.callee_return_expression, &bindings);
      }
    }
    if (!steps.take(composed.inner_steps)) return true;
    if (!composed.value) continue;
    MaybeConstValue value = composed.value;
    composition.resolved_return_value = std::move(value);
    if (composition.post_return_feasibility != kInfeasible &&
        outer.caller_return_data_flow_id < candidates.size()) {
      composition.post_return_feasibility = interprocedural::judge_post_return(
          project, lookup, candidates[outer.caller_return_data_flow_id],
          post_return_judged_conditions(outer, paths), *composition.resolved_return_value, parses);
    }
  }
  return false;
}
