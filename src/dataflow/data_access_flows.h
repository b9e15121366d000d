#pragma once
// Worksheet accesses related to the code around them on execution paths.
//
// Value flows: where a statement reads a worksheet value into a variable, or
// writes variables into a worksheet, the access and the statement's
// data-flow fact stand at the same node of the same path; each variable so
// related becomes one record on that path.
//
// Predicates: a worksheet read that decides a branch (an If or ElseIf, a
// Select Case test, a loop test) gets, on each path through it, the
// conditions taken before the decision and the outcome the path takes there.
//
// Both read the placed facts of path_facts.h and, like them, keep condition
// counts instead of texts: a record's conditions are the leading ones of its
// path (`leading_conditions`). Nothing here fails.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/diagnostic.h"
#include "base/kind_text.h"
#include "dataflow/path_facts.h"
#include "flow/flow.h"
#include "flow/paths.h"
#include "resolve/resolve.h"

// How a variable and a worksheet access meet at one statement.
enum class AccessValueRole : uint8_t {
  variable_to_excel_write,  // an input of the value a worksheet write stores
  excel_read_to_variable,   // the variable a worksheet read is assigned to
};
// "variable_to_excel_write_candidate" or "excel_read_to_variable_candidate".
std::string_view access_value_role_text(AccessValueRole role);

// One variable related to one worksheet access on one path.
struct DataAccessValueFlow {
  uint64_t path_id = 0;
  uint64_t data_access_id = 0;  // position in the data-access candidate list
  // Absent as made; the workbook linking of an inspected workbook sets it.
  std::optional<uint64_t> excel_worksheet_access_id;
  uint64_t data_flow_id = 0;  // the statement's data-flow fact
  AccessValueRole role = AccessValueRole::excel_read_to_variable;
  std::string variable;  // as written in the fact, not normalised
  // The access's conditions: the leading ones of the path.
  uint64_t condition_count = 0;
  KindText feasibility;  // the access's, a PathFeasibility text
  bool path_complete = false;  // both the access's and the fact's paths complete
};

// One worksheet read at a decision, on one path through it.
struct DataAccessPredicate {
  uint64_t path_id = 0;
  uint64_t data_access_id = 0;
  std::optional<uint64_t> excel_worksheet_access_id;  // as above
  uint64_t flow_node_id = 0;  // the decision
  std::string module;
  std::string procedure;
  // The conditions the path took before the decision are its leading
  // `condition_count` ones; the outcome is the path's very next condition,
  // the one at position `condition_count` (see `predicate_outcome_condition`).
  uint64_t condition_count = 0;
  KindText feasibility;  // the path's
  bool path_complete = false;  // the path's
  SourceSpan span;  // the access's
};

// The condition by which the record's path leaves the decision; absent when
// the path list does not hold it.
std::optional<std::string_view> predicate_outcome_condition(std::span<const ExecutionPath> paths,
                                                            const DataAccessPredicate& record);

// Pairs every access occurrence with every data-flow fact at the same
// (path, position, node), in access occurrence order, then access, then fact,
// then variable. Only "assignment", "object_assignment" and
// "function_return_candidate" facts relate: a "write_candidate" to each of
// the fact's inputs that is one identifier, a "read_candidate" to the fact's
// target when it is one. A variable is recorded once per (path, access, fact,
// role), names compared with A to Z folded. Each pair examined is a step.
PathPassResult<DataAccessValueFlow> compute_data_access_value_flows(
    std::span<const DataAccessCandidate> accesses, std::span<const DataFlowCandidate> flows,
    std::span<const DataAccessPath> access_paths, std::span<const DataFlowPath> flow_paths,
    uint64_t max_records, uint64_t max_steps);

// One record per occurrence of a "read_candidate" access at a "decision",
// "case_test" or "loop_test" node of its procedure's one flow graph, with the
// outcome the path takes: the path's own next condition, when an edge from
// the decision to the path's next node carries it. An occurrence whose
// outcome cannot be told that way (the path ends at the decision, the edge
// taken carries no condition, the record does not match its path) is
// counted in `unassociated_count`. Never truncated.
PathPassResult<DataAccessPredicate> compute_data_access_predicates(
    std::span<const DataAccessCandidate> accesses, std::span<const FlowGraph> graphs,
    std::span<const ExecutionPath> paths, std::span<const DataAccessPath> access_paths);
