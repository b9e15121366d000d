// Return paths: each call-result assignment on a caller path paired with
// each return assignment of its callee on a callee path, with the returned
// constant and the caller's later conditions judged with it.
//
// The occurrences of each candidate, the return assignments of each
// procedure and the writes on each path are indexed once; the returned
// value is worked out once per return assignment and the post-return
// verdict once per caller occurrence and return assignment.

#include "dataflow/interprocedural_returns.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "base/identifier.h"
#include "dataflow/interprocedural_internal.h"
#include "resolve/resolve_vocabulary.h"

namespace interprocedural {

// Maps each module name, lower-cased, to its position in the project's module list. `try_emplace`
// keeps the first module when two names differ only in case, so later lookups always reach the
// earliest one.
ProcedureLookup::ProcedureLookup(const EvalProject& project) : project_(project) {
  const std::span<const Module> modules = project.modules();
  for (size_t m = 0; m < modules.size(); ++m) {
    modules_.try_emplace(ascii_lowercase(modules[m].name), m);
  }
}

// Matches both names with A to Z folded. An unknown module gives two nulls. A known module with no
// such procedure gives the module and a null procedure. Several procedures under one folded name
// resolve to the first position the name index lists.
std::pair<const Module*, const Procedure*> ProcedureLookup::find(
    std::string_view module, std::string_view procedure) const {
  const auto found = modules_.find(ascii_lowercase(module));
  if (found == modules_.end()) return {nullptr, nullptr};
  const Module& named = project_.modules()[found->second];
  const Positions& procedures =
      index_lookup(project_.index().names[found->second].procedures_by_name,
                   ascii_lowercase(procedure));
  if (procedures.empty()) return {&named, nullptr};
  return {&named, &named.procedures[procedures.front()]};
}

// Turns a constant back into an expression that can be bound like a parameter. A negative integer
// becomes a prefix minus applied to its magnitude: -5 becomes `-` over 5. The int64 minimum is
// excluded because negating it would overflow, so it takes the plain conversion below.
ExpressionPtr constant_expression(const ConstValue& value) {
  const auto* integer = std::get_if<const_value::Integer>(&value);
  if (integer && integer->value < 0 && integer->value != std::numeric_limits<int64_t>::min()) {
    return make_expression(Prefix{
        "-", make_expression(constant_to_expression(const_value::Integer{-integer->value})), {}});
  }
  return std::make_shared<Expression>(constant_to_expression(value));
}

// Judges the caller's conditions after the call, with the assigned variable known to hold the
// returned constant. Only a condition that evaluates to false gives kInfeasibleConstantCondition.
// True or undecided conditions, an empty list, a caller with no procedure, or an unresolvable
// procedure all give kNotChecked.
std::string_view judge_post_return(const EvalProject& project, const ProcedureLookup& lookup,
                                   const DataFlowCandidate& caller,
                                   std::span<const std::string> conditions,
                                   const ConstValue& value, ConditionParses& parses) {
  if (conditions.empty() || !caller.procedure) return PathFeasibility::kNotChecked;
  const auto [module, procedure] = lookup.find(caller.module, *caller.procedure);
  if (!procedure) return PathFeasibility::kNotChecked;
  ParameterConstantMap binding;
  // The call-result target is bound as a parameter constant under its identifier key. Any
  // condition that reads the variable therefore sees the returned value, e.g. `x = F()` returning
  // 3 makes `x > 5` false.
  binding.emplace(ascii_identifier_key(caller.target), constant_expression(value));
  EvalContext context;
  context.module = module;
  context.procedure = procedure;
  context.project = &project;
  context.parameter_constants = &binding;
  // Conditions are judged in path order, and the first false one ends the loop.
  for (const std::string& condition : conditions) {
    if (evaluate_condition_text(condition, context, parses) == ConditionTruth::is_false) {
      return PathFeasibility::kInfeasibleConstantCondition;
    }
  }
  return PathFeasibility::kNotChecked;
}

}  // namespace interprocedural

namespace {

using interprocedural::Occurrences;
using interprocedural::ProcedureLookup;
using interprocedural::StepBudget;

constexpr std::string_view kInfeasible = PathFeasibility::kInfeasibleConstantCondition;

// The transfer kinds under which an assignment to the procedure's own name counts as setting its
// result.
bool is_return_transfer(std::string_view transfer) {
  return transfer == DataFlowTransfer::kFunctionReturnCandidate ||
         transfer == DataFlowTransfer::kObjectAssignment ||
         transfer == DataFlowTransfer::kAssignment;
}


// A return assignment sets the result by naming its own procedure, such as `B = 4` inside Function
// B. The name comparison uses identifier keys, so case does not matter. A candidate outside any
// procedure never qualifies.
bool is_return_assignment(const DataFlowCandidate& candidate) {
  return candidate.procedure && is_return_transfer(candidate.transfer) &&
         ascii_identifier_key(candidate.target) == ascii_identifier_key(*candidate.procedure);
}

// A call result is usable only when the callee is known, because the callee names are what select
// its return assignments.
bool is_call_result_assignment(const DataFlowCandidate& candidate) {
  return candidate.transfer == DataFlowTransfer::kFunctionReturnCandidate &&
         candidate.call_callee.has_value();
}

// Inclusive containment on both ends, so equal spans contain each other.
bool contains(const SourceSpan& outer, const SourceSpan& inner) {
  return outer.start <= inner.start && inner.end <= outer.end;
}

// The return assignments of each procedure (module and procedure keys), in
// candidate order. `B = C()` inside Function B is one return assignment
// written twice: as the assignment with its value, and as the call's result
// without one inside it. The one with the value stands; the other is kept as
// its call-result twin, through which a chain goes on into C.
struct ReturnAssignments {
  // Keys are the identifier keys of module and procedure. Values are candidate indices in
  // candidate order, with the value-less twins removed.
  std::unordered_map<ProcedureKey, std::vector<uint64_t>, PairingKeyHash> by_procedure;
  // Per candidate: the call-result twin of a return assignment that stands
  // for both, else the candidate itself.
  std::unordered_map<uint64_t, uint64_t> twins;
};

// Uses one step per candidate and gives nullopt once the budget runs out. The twin pass that
// follows takes no steps.
std::optional<ReturnAssignments> index_return_assignments(
    std::span<const DataFlowCandidate> candidates, StepBudget& steps) {
  ReturnAssignments index;
  for (size_t c = 0; c < candidates.size(); ++c) {
    if (!steps.take()) return std::nullopt;
    const DataFlowCandidate& candidate = candidates[c];
    if (!is_return_assignment(candidate)) continue;
    index.by_procedure[ProcedureKey{ascii_identifier_key(candidate.module),
                                    ascii_identifier_key(*candidate.procedure)}]
        .push_back(c);
  }
  // Within a procedure return assignments are statements and never overlap,
  // so a value-less one lies inside at most one with a value: the last one
  // starting at or before it.
  std::vector<uint64_t> valued;
  for (auto& [key, list] : index.by_procedure) {
    valued.clear();
    for (uint64_t c : list) {
      if (candidates[c].value_expression) valued.push_back(c);
    }
    // Twins are looked for only when a procedure has both valued and value-less return
    // assignments; otherwise its list stays as it is.
    if (valued.empty() || valued.size() == list.size()) continue;
    // Only this copy is sorted, by start with the index as tie-break, so the binary search below
    // is ordered while `list` keeps candidate order.
    std::sort(valued.begin(), valued.end(), [&](uint64_t a, uint64_t b) {
      return std::pair(candidates[a].span.start, a) < std::pair(candidates[b].span.start, b);
    });
    std::erase_if(list, [&](uint64_t c) {
      const DataFlowCandidate& candidate = candidates[c];
      if (candidate.value_expression) return false;
      // Finds the first valued assignment starting after this one; the one before it is the last
      // starting at or before it. With valued starts 10 and 40, a value-less start of 42 picks 40,
      // while 5 picks none and is kept.
      auto after = std::upper_bound(valued.begin(), valued.end(), candidate.span.start,
                                    [&](uint64_t start, uint64_t v) {
                                      return start < candidates[v].span.start;
                                    });
      if (after == valued.begin()) return false;
      const DataFlowCandidate& holder = candidates[*(after - 1)];
      // The holder must share the exact module and procedure text and enclose the span. If not,
      // the value-less assignment stands on its own.
      if (holder.module != candidate.module || holder.procedure != candidate.procedure ||
          !contains(holder.span, candidate.span)) {
        return false;
      }
      // When two value-less assignments lie inside one holder, only the first in list order
      // becomes its twin, but both are erased.
      index.twins.try_emplace(*(after - 1), c);
      return true;
    });
  }
  return index;
}

// The writes on each path: (path, position, name key) of every data-flow
// path whose candidate writes one name, sorted by path and position. The
// name keys are interned per candidate.
class PathWrites {
 public:
  // Only path occurrences whose transfer defines a target, and whose target is one plain name, are
  // kept as writes. Sorting by path and then position lets `next_write` binary-search within a
  // path.
  PathWrites(std::span<const DataFlowCandidate> candidates,
             std::span<const DataFlowPath> data_flow_paths)
      : candidates_(candidates), keys_(candidates.size(), kUnkeyed) {
    for (const DataFlowPath& occurrence : data_flow_paths) {
      const uint64_t c = occurrence.data_flow_id;
      if (c >= candidates.size() || !defines_target_on_path(candidates[c].transfer)) continue;
      const uint32_t key = name_key(c);
      if (key == kNoName) continue;
      writes_.push_back(Write{occurrence.path_id, occurrence.path_position, key,
                              occurrence.condition_count});
    }
    std::sort(writes_.begin(), writes_.end(), [](const Write& a, const Write& b) {
      return std::tie(a.path_id, a.position) < std::tie(b.path_id, b.position);
    });
  }

  // The leading conditions the path has used up at the first write of the
  // candidate's target after `position`; absent when there is none.
  std::optional<uint64_t> next_write(uint64_t caller, uint64_t path_id, uint64_t position) {
    // A caller whose target is not one name, or whose index is out of range, has no next write.
    const uint32_t key = caller < candidates_.size() ? name_key(caller) : kNoName;
    if (key == kNoName) return std::nullopt;
    // Finds the first write strictly after (path, position), then walks forward on the same path
    // until the name matches. For writes on path 3 at positions 2, 5 and 9, position 5 starts the
    // scan at 9.
    auto at = std::upper_bound(writes_.begin(), writes_.end(), std::pair(path_id, position),
                               [](const std::pair<uint64_t, uint64_t>& p, const Write& w) {
                                 return p < std::pair(w.path_id, w.position);
                               });
    for (; at != writes_.end() && at->path_id == path_id; ++at) {
      if (at->key == key) return at->condition_count;
    }
    return std::nullopt;
  }

 private:
  // Two sentinels just below the largest value: not yet keyed, and not one name. Interned keys
  // count up from 0, so they never collide with these.
  static constexpr uint32_t kUnkeyed = std::numeric_limits<uint32_t>::max();
  static constexpr uint32_t kNoName = kUnkeyed - 1;
  struct Write {
    uint64_t path_id;
    uint64_t position;
    uint32_t key;
    uint64_t condition_count;
  };

  // The interned key of the one name the candidate's target is; kNoName
  // when it is not one name.
  uint32_t name_key(uint64_t c) {
    // Memoised per candidate, with kNoName cached as well, so each target's text is examined once.
    if (keys_[c] != kUnkeyed) return keys_[c];
    const std::optional<std::string> name = single_identifier_text(candidates_[c].target);
    if (!name) return keys_[c] = kNoName;
    // A key is the interned order of the folded name, so two targets that differ only in case
    // share one key.
    const auto [it, added] =
        interned_.try_emplace(ascii_identifier_key(*name), static_cast<uint32_t>(interned_.size()));
    return keys_[c] = it->second;
  }

  std::span<const DataFlowCandidate> candidates_;
  std::vector<uint32_t> keys_;
  TextMap<uint32_t> interned_;
  std::vector<Write> writes_;
};

// The constant of a return assignment's expression in its callee, with no
// parameter known; once per return assignment.
class ReturnValues {
 public:
  // Holds its own procedure lookup, built from the project at construction.
  ReturnValues(const EvalProject& project, std::span<const DataFlowCandidate> candidates)
      : project_(project), lookup_(project), candidates_(candidates) {}

  // Works out each return assignment's value once. An assignment with no expression or no
  // procedure caches an empty value. The returned reference stays valid while entries are added,
  // because unordered_map does not move its elements.
  const MaybeConstValue& of(uint64_t r) {
    auto [it, added] = values_.try_emplace(r);
    if (added) {
      const DataFlowCandidate& candidate = candidates_[r];
      if (candidate.value_expression && candidate.procedure) {
        it->second = interprocedural::evaluate_in_procedure(
            project_, lookup_, candidate.module, *candidate.procedure,
            *candidate.value_expression, nullptr);
      }
    }
    return it->second;
  }

 private:
  const EvalProject& project_;
  ProcedureLookup lookup_;
  std::span<const DataFlowCandidate> candidates_;
  std::unordered_map<uint64_t, MaybeConstValue> values_;
};

}  // namespace

// Every name comes from the caller candidate: its own module and procedure, and the callee of its
// call. Out-of-range ids leave the fields empty. The return expression is a pointer into the
// candidate's optional, so callers check both the pointer and the optional.
ReturnPathNames return_path_names(const ReturnPath& record,
                                  std::span<const DataFlowCandidate> candidates) {
  ReturnPathNames names;
  if (record.caller_return_data_flow_id < candidates.size()) {
    const DataFlowCandidate& caller = candidates[record.caller_return_data_flow_id];
    names.caller_module = caller.module;
    if (caller.procedure) names.caller_procedure = *caller.procedure;
    if (caller.call_callee) {
      names.callee_module = caller.call_callee->module;
      names.callee_procedure = caller.call_callee->procedure;
    }
  }
  if (record.callee_return_data_flow_id < candidates.size()) {
    names.callee_return_expression =
        &candidates[record.callee_return_data_flow_id].value_expression;
  }
  return names;
}

// Returns the caller path's conditions between the call's condition count and the judged end. With
// 5 leading conditions and a caller count of 2, conditions 2 to 4 are judged; with a count of 5 or
// more, none are.
std::span<const std::string> post_return_judged_conditions(const ReturnPath& record,
                                                           std::span<const ExecutionPath> paths) {
  const std::span<const std::string> leading =
      leading_conditions(paths, record.caller_path_id, record.post_return_judged_end);
  if (record.caller_condition_count >= leading.size()) return {};
  return leading.subspan(record.caller_condition_count);
}

// Builds a fresh procedure lookup on every call, so each call pays for indexing the project's
// modules.
MaybeConstValue evaluate_return_with_arguments(const EvalProject& project,
                                               std::string_view module,
                                               std::string_view procedure,
                                               std::string_view expression,
                                               const ParameterConstantMap* bindings) {
  return interprocedural::evaluate_in_procedure(project, ProcedureLookup(project), module,
                                                procedure, expression, bindings);
}

// Text that does not parse gives an empty value before any lookup is made.
MaybeConstValue interprocedural::evaluate_in_procedure(const EvalProject& project,
                                                       const ProcedureLookup& lookup,
                                                       std::string_view module,
                                                       std::string_view procedure,
                                                       std::string_view expression,
                                                       const ParameterConstantMap* bindings) {
  const std::optional<Expression> parsed = parse_expression_text(expression);
  if (!parsed) return std::nullopt;
  return evaluate_in_procedure(project, lookup, module, procedure, *parsed, bindings);
}

// An unresolved procedure gives an empty value. `bindings` may be null, in which case no parameter
// is known during evaluation.
MaybeConstValue interprocedural::evaluate_in_procedure(const EvalProject& project,
                                                       const ProcedureLookup& lookup,
                                                       std::string_view module,
                                                       std::string_view procedure,
                                                       const Expression& expression,
                                                       const ParameterConstantMap* bindings) {
  const auto [found_module, found_procedure] = lookup.find(module, procedure);
  if (!found_procedure) return std::nullopt;
  EvalContext context;
  context.module = found_module;
  context.procedure = found_procedure;
  context.project = &project;
  context.parameter_constants = bindings;
  return evaluate_top_level(expression, context);
}

// Occurrence indexing and return-assignment indexing draw on the same step budget as the pairing
// loop. Running out at any stage returns what has been recorded so far, marked truncated.
PathPassResult<ReturnPath> compose_return_paths(const EvalProject& project,
                                                std::span<const DataFlowCandidate> candidates,
                                                std::span<const DataFlowPath> data_flow_paths,
                                                std::span<const ExecutionPath> paths,
                                                uint64_t max_records, uint64_t max_steps) {
  PathPassResult<ReturnPath> result;
  StepBudget steps{0, max_steps};
  const std::optional<Occurrences> occurrences =
      interprocedural::index_occurrences(data_flow_paths, candidates.size(), steps);
  if (!occurrences) {
    result.truncated = true;
    return result;
  }
  std::optional<ReturnAssignments> returns = index_return_assignments(candidates, steps);
  if (!returns) {
    result.truncated = true;
    return result;
  }
  // Built when the first pair is recorded.
  std::optional<PathWrites> writes;
  std::optional<ProcedureLookup> lookup;
  ReturnValues values(project, candidates);
  ConditionParses parses;
  ConditionVerdicts verdicts;

  // The occurrences of one side that make records: the first on each path,
  // among those in the side's own module and procedure.
  std::unordered_set<uint64_t> seen_paths;
  // Writes into `out` positions within `side`, in increasing order. Each is the first occurrence
  // on its path whose module and procedure text match exactly.
  const auto first_per_path = [&](std::span<const uint64_t> side, std::string_view module,
                                  std::string_view procedure, std::vector<uint64_t>& out) {
    out.clear();
    seen_paths.clear();
    for (size_t i = 0; i < side.size(); ++i) {
      const DataFlowPath& occurrence = data_flow_paths[side[i]];
      if (occurrence.module == module && occurrence.procedure == procedure &&
          seen_paths.insert(occurrence.path_id).second) {
        out.push_back(i);
      }
    }
  };
  std::vector<uint64_t> caller_firsts;
  std::vector<uint64_t> caller_matching;
  std::vector<uint64_t> callee_firsts;
  // Whether one side is infeasible on its own, once per data-flow path.
  std::vector<uint8_t> side_verdicts(data_flow_paths.size(), 2);
  const auto side_infeasible = [&](uint64_t position) {
    uint8_t& verdict = side_verdicts[position];
    if (verdict == 2) {
      const DataFlowPath& occurrence = data_flow_paths[position];
      // Judges the occurrence's own leading conditions and stored feasibility, with no conditions
      // from the other side.
      verdict = combined_condition_feasibility(
                    leading_conditions(paths, occurrence.path_id, occurrence.condition_count), {},
                    occurrence.feasibility, PathFeasibility::kNotChecked, &verdicts) == kInfeasible;
    }
    return verdict == 1;
  };

  // Each candidate costs one step whether or not it is a call-result assignment.
  for (size_t c = 0; c < candidates.size(); ++c) {
    if (!steps.take()) {
      result.truncated = true;
      return result;
    }
    const DataFlowCandidate& caller = candidates[c];
    if (!is_call_result_assignment(caller)) continue;
    const auto listed = returns->by_procedure.find(ProcedureKey{
        ascii_identifier_key(caller.call_callee->module),
        ascii_identifier_key(caller.call_callee->procedure)});
    if (listed == returns->by_procedure.end()) continue;
    const std::span<const uint64_t> caller_side = occurrences->of(c);
    if (caller_side.empty()) continue;
    first_per_path(caller_side, caller.module, caller.procedure.value_or(std::string()),
                   caller_firsts);
    // Each caller occurrence visits every callee occurrence (a step each);
    // only the first on each path of either side makes a record.
    caller_matching.clear();
    // `caller_firsts` is a subsequence of these positions, so `next_first` can walk it alongside
    // them in one pass.
    for (size_t i = 0; i < caller_side.size(); ++i) {
      const DataFlowPath& occurrence = data_flow_paths[caller_side[i]];
      if (occurrence.module == caller.module &&
          occurrence.procedure == caller.procedure.value_or(std::string())) {
        caller_matching.push_back(i);
      }
    }
    for (uint64_t r : listed->second) {
      const std::span<const uint64_t> callee_side = occurrences->of(r);
      if (callee_side.empty()) continue;
      first_per_path(callee_side, caller.call_callee->module, caller.call_callee->procedure,
                     callee_firsts);
      size_t next_first = 0;
      for (uint64_t s : caller_matching) {
        // Every matching caller occurrence is charged for the whole callee side, capped at the
        // remaining room, even when it makes no record. `allowed` then limits which callee
        // positions may be recorded.
        const uint64_t room = steps.used < steps.limit ? steps.limit - steps.used : 0;
        const uint64_t allowed = std::min<uint64_t>(callee_side.size(), room);
        steps.used += allowed;
        const bool first_on_path = next_first < caller_firsts.size() && caller_firsts[next_first] == s;
        if (first_on_path) ++next_first;
        if (first_on_path) {
          const DataFlowPath& at_caller = data_flow_paths[caller_side[s]];
          // The post-return verdict is the same for every callee path.
          std::optional<std::pair<uint64_t, std::string_view>> post;
          for (uint64_t v : callee_firsts) {
            // `callee_firsts` ascends, so the first position past the charged range ends the loop.
            if (v >= allowed) break;
            const DataFlowPath& at_callee = data_flow_paths[callee_side[v]];
            // The record limit is checked before each record is added, so the result never holds
            // more than `max_records`.
            if (result.records.size() >= max_records) {
              result.truncated = true;
              return result;
            }
            const MaybeConstValue& value = values.of(r);
            if (!post) {
              const std::span<const std::string> all =
                  leading_conditions(paths, at_caller.path_id,
                                     std::numeric_limits<uint64_t>::max());
              uint64_t end = all.size();
              std::string_view verdict = PathFeasibility::kNotChecked;
              // Judging happens only when conditions remain after the call; otherwise the judged
              // end stays at the full count.
              if (at_caller.condition_count < all.size()) {
                if (!writes) writes.emplace(candidates, data_flow_paths);
                // The end is the condition count at the target's next write, clamped to lie
                // between the call's count and the full count. With 8 conditions, a call count of
                // 3 and the next write at 6, conditions 3 to 5 are judged; with no next write,
                // conditions 3 to 7.
                end = std::clamp<uint64_t>(
                    writes->next_write(c, at_caller.path_id, at_caller.path_position)
                        .value_or(end),
                    at_caller.condition_count, end);
                // With no known return value the verdict stays kNotChecked, but the judged end is
                // still recorded.
                if (value) {
                  if (!lookup) lookup.emplace(project);
                  verdict = interprocedural::judge_post_return(
                      project, *lookup, caller,
                      all.subspan(at_caller.condition_count, end - at_caller.condition_count),
                      *value, parses);
                }
              }
              post.emplace(end, verdict);
            }
            ReturnPath& record = result.records.emplace_back();
            record.caller_return_data_flow_id = c;
            record.callee_return_data_flow_id = r;
            const auto twin = returns->twins.find(r);
            // A chain continues from the call-result twin when the return assignment has one, and
            // otherwise from the assignment itself.
            record.follower_caller_id = twin == returns->twins.end() ? r : twin->second;
            record.caller_path_id = at_caller.path_id;
            record.caller_path_position = at_caller.path_position;
            record.callee_path_id = at_callee.path_id;
            record.callee_path_position = at_callee.path_position;
            record.caller_condition_count = at_caller.condition_count;
            record.callee_condition_count = at_callee.condition_count;
            record.post_return_judged_end = post->first;
            record.resolved_return_value = value;
            record.post_return_feasibility = post->second;
            // The pair is infeasible when either side's own conditions already are; the
            // post-return verdict is kept separately.
            record.feasibility =
                side_infeasible(caller_side[s]) || side_infeasible(callee_side[v])
                    ? kInfeasible
                    : PathFeasibility::kNotChecked;
            record.caller_path_complete = at_caller.path_complete;
            record.callee_path_complete = at_callee.path_complete;
          }
        }
        // Truncation is reported only after the callee positions the budget did cover have been
        // recorded.
        if (allowed < callee_side.size()) {
          result.truncated = true;
          return result;
        }
      }
    }
  }
  return result;
}
