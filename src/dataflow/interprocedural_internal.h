#pragma once
// What the interprocedural passes share inside their concern: the step
// budget every pass counts against (the path passes' StepCounter), the
// data-flow path occurrences of each candidate, and what the return passes
// evaluate with. Included only by interprocedural*.cpp.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "dataflow/path_facts.h"
#include "flow/paths.h"
#include "interpreter/interpreter.h"

namespace interprocedural {

// Each pass's budget is a StepCounter of its own, from zero steps.
using StepBudget = StepCounter;

// The data-flow path records of each candidate, in list order: the
// positions in the data-flow path list, grouped by data-flow id.
struct Occurrences {
  std::vector<uint64_t> offsets;    // per candidate, into `positions`; one more at the end
  std::vector<uint64_t> positions;  // into the data-flow path list

  std::span<const uint64_t> of(uint64_t data_flow_id) const {
    if (data_flow_id + 1 >= offsets.size()) return {};
    return std::span<const uint64_t>(positions)
        .subspan(offsets[data_flow_id], offsets[data_flow_id + 1] - offsets[data_flow_id]);
  }
};

// One step per data-flow path; absent when the budget runs out first. A
// record whose id names no candidate is counted and left out.
inline std::optional<Occurrences> index_occurrences(std::span<const DataFlowPath> records,
                                                    size_t candidate_count, StepBudget& steps) {
  Occurrences index;
  index.offsets.assign(candidate_count + 1, 0);
  for (const DataFlowPath& record : records) {
    if (!steps.take()) return std::nullopt;
    if (record.data_flow_id < candidate_count) ++index.offsets[record.data_flow_id + 1];
  }
  for (size_t i = 0; i < candidate_count; ++i) index.offsets[i + 1] += index.offsets[i];
  index.positions.resize(index.offsets[candidate_count]);
  std::vector<uint64_t> fill(index.offsets.begin(), index.offsets.end() - 1);
  for (size_t i = 0; i < records.size(); ++i) {
    const uint64_t id = records[i].data_flow_id;
    if (id < candidate_count) index.positions[fill[id]++] = i;
  }
  return index;
}

// What the return passes share.

// The first module whose name equals a text with A to Z folded, and in it
// the first procedure of such a name; looked up through the project index.
class ProcedureLookup {
 public:
  explicit ProcedureLookup(const EvalProject& project);
  // Null module or procedure when there is none.
  std::pair<const Module*, const Procedure*> find(std::string_view module,
                                                  std::string_view procedure) const;

 private:
  const EvalProject& project_;
  TextMap<size_t> modules_;  // folded name -> first module
};

// The value as an expression that reads back as the same value: a literal
// carries no sign, so a negative Integer is the negation of its magnitude.
ExpressionPtr constant_expression(const ConstValue& value);

// The post-return verdict: "infeasible_constant_condition" when one of the
// conditions is False with the caller's target bound to `value` in the
// caller's module and procedure, else "not_checked" (also when the caller
// is not found).
std::string_view judge_post_return(const EvalProject& project, const ProcedureLookup& lookup,
                                   const DataFlowCandidate& caller,
                                   std::span<const std::string> conditions,
                                   const ConstValue& value, ConditionParses& parses);

// The constant of an expression text in a procedure found by `lookup`, with
// `bindings` for its names (may be null); absent when the procedure is not
// found, the text does not parse or the value is not decided.
MaybeConstValue evaluate_in_procedure(const EvalProject& project, const ProcedureLookup& lookup,
                                      std::string_view module, std::string_view procedure,
                                      std::string_view expression,
                                      const ParameterConstantMap* bindings);
// The same for an expression already parsed.
MaybeConstValue evaluate_in_procedure(const EvalProject& project, const ProcedureLookup& lookup,
                                      std::string_view module, std::string_view procedure,
                                      const Expression& expression,
                                      const ParameterConstantMap* bindings);

// Whether a leading part of a path's conditions holds a condition that,
// judged alone, is constantly False. Each path's conditions are judged once
// (each text once per run): the position of its first such condition is
// kept, so any leading part is answered by one comparison.
class PrefixVerdicts {
 public:
  explicit PrefixVerdicts(std::span<const ExecutionPath> paths)
      : paths_(paths), first_false_(paths.size(), kUnjudged) {}

  bool infeasible(uint64_t path_id, uint64_t count) {
    if (path_id >= paths_.size() || count == 0) return false;
    uint64_t& first = first_false_[path_id];
    if (first == kUnjudged) {
      first = kNone;
      const std::vector<std::string>& conditions = paths_[path_id].conditions;
      for (size_t i = 0; i < conditions.size(); ++i) {
        if (is_false(conditions[i])) {
          first = i;
          break;
        }
      }
    }
    return first < count;
  }
  // One text judged alone.
  bool is_false(const std::string& condition) {
    return combined_condition_feasibility(std::span<const std::string>(&condition, 1), {}, {}, {},
                                          &verdicts_) ==
           PathFeasibility::kInfeasibleConstantCondition;
  }

 private:
  static constexpr uint64_t kUnjudged = UINT64_MAX;
  static constexpr uint64_t kNone = UINT64_MAX - 1;
  std::span<const ExecutionPath> paths_;
  std::vector<uint64_t> first_false_;
  ConditionVerdicts verdicts_;
};

}  // namespace interprocedural
