#pragma once
// Facts placed on execution paths: every data-flow candidate and every data
// access of a procedure, anchored to the smallest flow node that holds it,
// becomes one record per occurrence of that node on each of the procedure's
// enumerated paths, with the branch conditions the path took before it.
//
// Also the conventions the later path passes share: the records refer to
// other lists by position, facts are paired by the keys and name comparisons
// below, and a pass that reaches its record cap or step budget stops, keeps
// what it made and says so in its `truncated` flag. Nothing here fails.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/diagnostic.h"
#include "base/kind_text.h"
#include "flow/flow.h"
#include "flow/paths.h"
#include "resolve/resolve.h"

// One occurrence of a data-flow candidate's flow node on an execution path.
struct DataFlowPath {
  uint64_t data_flow_id = 0;   // position in the data-flow candidate list
  uint64_t path_id = 0;        // position in the project's path list
  uint64_t path_position = 0;  // position in that path's node list
  uint64_t flow_node_id = 0;   // the anchor node
  std::string module;
  std::string procedure;
  // How many conditions the path took before `path_position`: they are the
  // leading ones of the path's own list (see `leading_conditions`).
  uint64_t condition_count = 0;
  KindText feasibility;  // the path's, a PathFeasibility text
  bool path_complete = false;
  SourceSpan span;  // the candidate's
};

// One occurrence of a data access's flow node on an execution path.
struct DataAccessPath {
  uint64_t data_access_id = 0;  // position in the data-access candidate list
  // Absent as made; the workbook linking of an inspected workbook sets it.
  std::optional<uint64_t> excel_worksheet_access_id;
  uint64_t path_id = 0;
  uint64_t path_position = 0;
  uint64_t flow_node_id = 0;
  std::string module;
  std::string procedure;
  uint64_t condition_count = 0;  // of the path's leading conditions
  KindText feasibility;
  bool path_complete = false;
  SourceSpan span;
};

// What a path pass returns: its records in emission order, whether a cap or
// budget stopped it, and (for the passes that count them) the facts with a
// procedure that made no record.
template <typename Record>
struct PathPassResult {
  std::vector<Record> records;
  bool truncated = false;
  uint64_t unassociated_count = 0;
};

// The first `count` conditions of the path at `path_id`; fewer (or none)
// when the path list does not hold that many. A record that names a path
// and a condition count prints its conditions from here.
std::span<const std::string> leading_conditions(std::span<const ExecutionPath> paths,
                                                uint64_t path_id, uint64_t count);

// ---------------------------------------------------------------------------
// Pairing conventions of the path passes
// ---------------------------------------------------------------------------

// How two names are compared: byte for byte; with A to Z folded; or after
// ascii_identifier_key on both.
enum class NameComparison : uint8_t { exact, case_insensitive, normalised };
bool names_match(NameComparison comparison, std::string_view a, std::string_view b);

// (module, procedure): groups graphs, paths and facts by procedure.
struct ProcedureKey {
  std::string module;
  std::string procedure;
  bool operator==(const ProcedureKey&) const = default;
};
// (module, procedure, parameter or variable name).
struct ParameterKey {
  std::string module;
  std::string procedure;
  std::string name;
  bool operator==(const ParameterKey&) const = default;
};
// Ties a fact that belongs to a call to the call record: the same span in
// all four values.
struct CallSiteKey {
  std::string module;
  std::string procedure;
  uint64_t start = 0;
  uint64_t end = 0;
  uint32_t line = 0;
  uint32_t column = 0;
  bool operator==(const CallSiteKey&) const = default;
};
// One call on one caller path.
struct CallOccurrenceKey {
  std::string caller_module;
  std::string caller_procedure;
  std::string callee_module;
  std::string callee_procedure;
  uint64_t caller_path_id = 0;
  uint64_t caller_path_position = 0;
  bool operator==(const CallOccurrenceKey&) const = default;
};
struct PairingKeyHash {
  size_t operator()(const ProcedureKey& key) const;
  size_t operator()(const ParameterKey& key) const;
  size_t operator()(const CallSiteKey& key) const;
  size_t operator()(const CallOccurrenceKey& key) const;
};

// ---------------------------------------------------------------------------
// Auxiliary operations of the path passes
// ---------------------------------------------------------------------------

// False for the structural node kinds ("exit", "goto", "entry", "label",
// "branch", "loop_body", "loop_exit", "termination", "implicit_else",
// "no_case_match"), true for every other text, decisions and tests included.
bool is_statement_node_kind(std::string_view kind);

// The identifier a text consists of (trimmed, brackets removed, nothing
// normalised); absent for anything else.
std::optional<std::string> single_identifier_text(std::string_view text);

// The verdicts on condition texts judged alone, kept for a run: whether the
// text is constantly False.
using ConditionVerdicts = std::unordered_map<std::string, bool>;

// The feasibility of a record that joins two paths: infeasible when either
// side is, or when some condition of either list, judged alone, is constantly
// False; "not_checked" otherwise. `verdicts`, when given, caches the
// judgements across calls.
std::string_view combined_condition_feasibility(std::span<const std::string> first,
                                                std::span<const std::string> second,
                                                std::string_view first_feasibility,
                                                std::string_view second_feasibility,
                                                ConditionVerdicts* verdicts = nullptr);

// The edges of one graph by (from, to), each pair's edges in edge-list order.
struct EdgePairIndex {
  explicit EdgePairIndex(std::span<const FlowEdge> edges);
  // The positions in the edge list of the edges from `from` to `to`.
  std::span<const uint64_t> between(uint64_t from, uint64_t to) const;

  std::span<const FlowEdge> edges;
  std::vector<uint64_t> sorted;  // edge positions by (from, to, position)
};

// For every position of the path, how many of the path's own conditions it
// has used up before reaching it; absent where that cannot be told (no edge
// between two consecutive nodes, no edge that fits the recorded conditions,
// or parallel edges that leave two different counts). Parallel edges (a
// plain edge beside a fault edge, two conditioned edges) are told apart by
// the conditions the path recorded.
std::vector<std::optional<uint64_t>> condition_prefix_lengths(const EdgePairIndex& edges,
                                                              const ExecutionPath& path);

// The leading conditions of the path used up before `position`: empty at 0,
// absent beyond the path's end or where condition_prefix_lengths is absent.
std::optional<std::vector<std::string>> count_conditions_before_position(
    std::span<const FlowEdge> edges, const ExecutionPath& path, uint64_t position);

// ---------------------------------------------------------------------------
// Placement passes
// ---------------------------------------------------------------------------

// Places every candidate with a procedure on the paths of its procedure
// (module and procedure compared exactly; a procedure with two graphs of its
// name gets nothing). A candidate anchors to the one smallest node whose
// kind suits its transfer and whose span contains its own; each occurrence
// of that node on a path whose condition prefix is known makes a record.
// Every node examined while anchoring is a step. In data-access mode every
// candidate anchors to statement nodes whatever its transfer.
PathPassResult<DataFlowPath> compute_data_flow_paths(std::span<const DataFlowCandidate> candidates,
                                                     std::span<const FlowGraph> graphs,
                                                     std::span<const ExecutionPath> paths,
                                                     uint64_t max_records, uint64_t max_steps,
                                                     bool data_access_mode);

// The same placement for the data accesses, in data-access mode; a record's
// `data_flow_id` is the position of its data access.
PathPassResult<DataFlowPath> build_data_access_paths(
    std::span<const DataAccessCandidate> accesses, std::span<const FlowGraph> graphs,
    std::span<const ExecutionPath> paths, uint64_t max_records, uint64_t max_steps);

// The records of build_data_access_paths as DataAccessPaths, in order, with
// no worksheet access yet.
std::vector<DataAccessPath> to_data_access_paths(std::vector<DataFlowPath> records);
