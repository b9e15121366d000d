#pragma once
// Function results followed across calls, on the execution paths of caller
// and callee:
//
// - the return paths pair each assignment of a call's result on a caller
//   path with each return assignment of the callee on a callee path, with
//   the returned constant where the callee alone decides it, and judge the
//   caller's later conditions with the assigned variable bound to it;
// - the return compositions join return paths end to end (the return
//   assignment of one is the call-result assignment of the next), two at
//   first, then breadth first up to four;
// - the values from argument snapshots evaluate the return expressions
//   again with the callee's parameters bound to the constant arguments the
//   caller passes on that very path, and tighten the post-return verdicts.
//
// Records keep ids, positions and condition counts: names, expressions and
// condition texts are read from the candidates and the paths they name. A
// composition names its return paths by position. Each pass has its record
// cap and step budget; at a limit it stops, keeps what it made and says so.
// Nothing here fails.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dataflow/interprocedural.h"
#include "dataflow/path_facts.h"
#include "flow/flow.h"
#include "flow/paths.h"
#include "interpreter/constant_value.h"
#include "interpreter/interpreter.h"
#include "resolve/resolve.h"

// ---------------------------------------------------------------------------
// Return paths
// ---------------------------------------------------------------------------

// A call-result assignment on a caller path joined with a return assignment
// of the callee on a callee path. The caller's module and procedure are the
// call-result candidate's, the callee's the ones that candidate names; the
// return expression is the return candidate's.
struct ReturnPath {
  uint64_t caller_return_data_flow_id = 0;  // the call-result assignment
  uint64_t callee_return_data_flow_id = 0;  // the return assignment
  uint64_t caller_path_id = 0;
  uint64_t caller_path_position = 0;
  uint64_t callee_path_id = 0;
  uint64_t callee_path_position = 0;
  // The leading conditions of each path before its occurrence. The
  // caller's conditions from `caller_condition_count` on are its
  // post-return conditions; those before `post_return_judged_end` are the
  // ones the path takes before it writes the assigned variable again, the
  // only ones the returned value decides.
  uint64_t caller_condition_count = 0;
  uint64_t callee_condition_count = 0;
  uint64_t post_return_judged_end = 0;
  // The call-result assignment a following return path of a chain starts
  // from: the return assignment itself, or the call's result it stands for
  // (`B = C()`).
  uint64_t follower_caller_id = 0;
  MaybeConstValue resolved_return_value;
  std::string_view post_return_feasibility;  // a PathFeasibility text
  std::string_view feasibility;
  bool caller_path_complete = false;
  bool callee_path_complete = false;
};

// The texts a return path prints, read from its candidates; empty where an
// id names no candidate or the candidate has no such text.
struct ReturnPathNames {
  std::string_view caller_module;
  std::string_view caller_procedure;
  std::string_view callee_module;
  std::string_view callee_procedure;
  const std::optional<std::string>* callee_return_expression = nullptr;
};
ReturnPathNames return_path_names(const ReturnPath& record,
                                  std::span<const DataFlowCandidate> candidates);

// The caller's conditions the returned value decides: those after the
// call that the path takes before it writes the assigned variable again.
std::span<const std::string> post_return_judged_conditions(const ReturnPath& record,
                                                           std::span<const ExecutionPath> paths);

// Pairs every call-result assignment ("function_return_candidate" naming its
// callee) with every return assignment of that callee (a candidate writing
// its own procedure's name), one record per (call-result assignment, return
// assignment, caller path, callee path) from the first occurrences. Of two
// return assignments at one span the one with a value expression stands.
// A step is a data-flow path indexed, a candidate examined (twice) or a
// callee occurrence visited.
PathPassResult<ReturnPath> compose_return_paths(const EvalProject& project,
                                                std::span<const DataFlowCandidate> candidates,
                                                std::span<const DataFlowPath> data_flow_paths,
                                                std::span<const ExecutionPath> paths,
                                                uint64_t max_records, uint64_t max_steps);

// The constant the return expression evaluates to in the callee, its
// parameters bound by `bindings` (none: not known); absent when the module,
// the procedure or the parse is missing or the value is not decided.
MaybeConstValue evaluate_return_with_arguments(const EvalProject& project,
                                               std::string_view module,
                                               std::string_view procedure,
                                               std::string_view expression,
                                               const ParameterConstantMap* bindings);

// ---------------------------------------------------------------------------
// Return compositions and chains
// ---------------------------------------------------------------------------

// Return paths R1 ... Rk (k = 2, 3 or 4) joined end to end: Ri's return
// assignment is R(i+1)'s call-result assignment. R1's caller is the outer
// procedure, R1's callee the intermediate one, Rk's callee the inner one.
struct ReturnComposition {
  static constexpr size_t kMaxDepth = 4;
  std::array<uint64_t, kMaxDepth> chain{};  // positions in the return paths
  uint64_t depth = 0;
  MaybeConstValue resolved_return_value;
  std::string_view post_return_feasibility;
  std::string_view feasibility;

  std::span<const uint64_t> return_paths() const {
    return std::span<const uint64_t>(chain).first(depth);
  }
};

// Every pair of return paths that join, outer by outer, each printed form
// once. A step is a return path indexed or an inner one visited.
PathPassResult<ReturnComposition> compose_return_compositions(
    const EvalProject& project, std::span<const ReturnPath> return_paths,
    std::span<const DataFlowCandidate> candidates, std::span<const ExecutionPath> paths,
    uint64_t max_records, uint64_t max_steps);

// Chains of three and four return paths, breadth first, appended to
// `compositions`; no return path twice in a chain. The record cap counts the
// whole list. True when a cap or the budget stopped it. A step is a chain
// taken from the queue or a follower visited.
bool extend_return_composition_chains(const EvalProject& project,
                                      std::span<const ReturnPath> return_paths,
                                      std::vector<ReturnComposition>& compositions,
                                      std::span<const DataFlowCandidate> candidates,
                                      std::span<const ExecutionPath> paths, uint64_t max_records,
                                      uint64_t max_steps);

// The condition lists of a composition's chain, in the order they print: at
// depth 2 R1's caller, R1's callee and R2's callee conditions; deeper, R1's
// caller conditions and then each Ri's caller and callee conditions. Each
// entry is (path id, leading condition count).
struct ChainConditionList {
  uint64_t path_id = 0;
  uint64_t count = 0;
};
struct ChainConditionLists {
  std::array<ChainConditionList, 1 + 2 * ReturnComposition::kMaxDepth> lists{};
  size_t size = 0;

  void push_back(ChainConditionList list) { lists[size++] = list; }
  const ChainConditionList* begin() const { return lists.data(); }
  const ChainConditionList* end() const { return lists.data() + size; }
};
ChainConditionLists chain_condition_lists(const ReturnComposition& composition,
                                          std::span<const ReturnPath> return_paths);
// The intermediate conditions: at depth 2 R1's callee conditions; deeper,
// each of R1 ... R(k-1) caller then callee conditions.
ChainConditionLists intermediate_condition_lists(const ReturnComposition& composition,
                                                 std::span<const ReturnPath> return_paths);

// ---------------------------------------------------------------------------
// Return values from argument snapshots
// ---------------------------------------------------------------------------

// Fills the resolved value of return paths and depth-2 compositions still
// without one from the constant arguments of their call occurrences (a
// composition's inner arguments evaluated in the intermediate function with
// its own parameters bound), and judges the post-return conditions again
// with that value. True when the budget stopped it. A step is an argument
// value path indexed or bound, or a record visited.
bool resolve_return_values_from_argument_snapshots(
    const EvalProject& project, std::vector<ReturnPath>& return_paths,
    std::vector<ReturnComposition>& compositions, std::span<const DataFlowCandidate> candidates,
    std::span<const ExecutionPath> paths, std::span<const ArgumentValuePath> argument_values,
    uint64_t max_steps);
