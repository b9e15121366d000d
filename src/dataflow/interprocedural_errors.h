#pragma once
// Run-time errors across calls: every place where an error may leave a
// procedure on one of its paths (a fault exit) joined with every call of
// that procedure on every caller path, with what the caller then does: its
// handler takes over, On Error Resume Next goes on after the call, the
// error leaves the caller too, the caller's path does not take its error
// edge, or the response cannot be told.
//
// Records keep ids, positions and condition counts; names and condition
// texts are read from the lists they name when printed. The pass has its
// own record cap and step budget; at a limit it stops, keeps what it made
// and sets `truncated`. Nothing here fails.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dataflow/path_facts.h"
#include "flow/flow.h"
#include "flow/paths.h"
#include "resolve/entry_points.h"
#include "resolve/resolve.h"
#include "types/typecheck.h"

// ---------------------------------------------------------------------------
// The procedures a call may run
// ---------------------------------------------------------------------------

struct ErrorPathCallee {
  ProcedureRef procedure;
  bool event_handler = false;  // reached through RaiseEvent dispatch
};

// Looks up the callees of calls, once per run: the procedures by key, and
// each physical line's tokens, tokenised once.
class ErrorPathCallees {
 public:
  explicit ErrorPathCallees(const ProjectIndex& project);
  ~ErrorPathCallees();
  ErrorPathCallees(const ErrorPathCallees&) = delete;
  ErrorPathCallees& operator=(const ErrorPathCallees&) = delete;

  // The procedures of the project the call may run, in the order found:
  // every handler of a RaiseEvent (each once), else the one procedure its
  // single dispatch candidate or its resolution names; empty when the
  // target names none, or more than one.
  std::vector<ErrorPathCallee> resolve(const CallResolution& call);

  // The one procedure of the name over all modules: a class member
  // (`cross_module` false: a form, class or document module, Public or
  // Global unless in the caller's own module) or another standard module's
  // procedure (`cross_module` true); absent for none or several.
  std::optional<ProcedureRef> find_unique_procedure(std::string_view procedure,
                                                    std::string_view caller_module,
                                                    bool cross_module) const;
  // The standard module named in front of the call on its own physical line
  // («Module.Procedure»); absent otherwise.
  std::optional<size_t> find_call_qualifier_module(const CallResolution& call);
  // The one Property Let or Property Set of the name in the first module of
  // the name; absent for none or several.
  std::optional<ProcedureRef> find_property_setter(std::string_view module,
                                                   std::string_view property) const;

 private:
  struct Lines;
  const ProjectIndex& project_;
  // Key of a procedure name -> every procedure of that key, module order.
  TextMap<std::vector<ProcedureRef>> procedures_by_key_;
  std::unique_ptr<Lines> lines_;
};

// ---------------------------------------------------------------------------
// Error paths
// ---------------------------------------------------------------------------

struct CallerErrorResponse {
  static constexpr std::string_view kHandlerTransfer = "caller_handler_transfer_candidate";
  static constexpr std::string_view kResumeNextAfterCall = "caller_resume_next_after_call_candidate";
  static constexpr std::string_view kUnhandledPropagation =
      "caller_unhandled_error_propagation_candidate";
  static constexpr std::string_view kEdgeNotSelected = "caller_error_edge_not_selected_on_this_path";
  static constexpr std::string_view kNotIdentified = "caller_error_response_not_identified";
  static constexpr std::string_view kDefaultPolicy = "caller_default_policy_context_dependent";
  static constexpr std::string_view kEventHandlerNotCaught =
      "event_handler_error_not_caught_by_raiseevent_caller";
};

struct ErrorPathRelation {
  static constexpr std::string_view kCalleeUnhandled = "callee_unhandled_error_candidate";
  static constexpr std::string_view kDefaultPolicy = "default_error_policy_may_propagate_to_caller";
  static constexpr std::string_view kEventHandlerStopsDispatch =
      "event_handler_unhandled_error_stops_remaining_dispatch";
};

// Whether a caller response names a place where the caller goes on after
// the call (its recovery point: the caller path's next node).
bool error_response_recovers(std::string_view response);

// The caller's response to an error from the call at `position` of `path`,
// when the caller's graph handles errors: from the condition of the edge the
// path takes out of the call node. `edges` is the caller graph's edge index.
std::string_view caller_error_response(const EdgePairIndex& edges, const ExecutionPath& path,
                                       uint64_t position);

// One call occurrence on a caller path joined with one fault exit of a
// callee. The caller's module and procedure are the call record's; the
// recovery point, where there is one, is the caller path's next node.
struct ErrorPath {
  static constexpr uint32_t kNoEdge = UINT32_MAX;

  uint64_t caller_call_id = 0;
  uint64_t caller_path_id = 0;
  uint64_t caller_path_position = 0;
  uint64_t callee_path_id = 0;
  uint64_t callee_fault_path_position = 0;
  uint64_t callee_fault_node_id = 0;
  ProcedureRef callee;
  std::string_view caller_error_response;
  std::string_view relation;
  // The caller path's leading conditions before the call, and the callee
  // path's before the fault exit, followed (where the exit edge is not the
  // path's next recorded condition) by the condition of the exit edge
  // `callee_exit_edge` of graph `callee_graph`.
  uint64_t caller_condition_count = 0;
  uint64_t callee_condition_count = 0;
  uint32_t callee_graph = 0;
  uint32_t callee_exit_edge = kNoEdge;
  std::string_view feasibility;
  bool caller_host_entry_candidate = false;
  bool caller_path_complete = false;
  bool callee_path_complete = false;

  // Position and node of the recovery point on the caller path; absent for
  // the responses without one.
  std::optional<uint64_t> recovery_position() const;
  std::optional<uint64_t> recovery_node(std::span<const ExecutionPath> paths) const;
  // The exit edge's condition when it follows the callee's conditions.
  const std::string* callee_exit_condition(std::span<const FlowGraph> graphs) const;
};

// Fault exits of every procedure (graph-list order), then every call in list
// order with its callees, the caller paths through its node and the fault
// exits of each callee. A step is a handled-mode exit edge found, a
// default-mode path position, a call, or a fault exit joined.
PathPassResult<ErrorPath> compose_error_paths(const ProjectIndex& project,
                                              std::span<const CallResolution> calls,
                                              std::span<const EntryPointCandidate> entry_points,
                                              std::span<const FlowGraph> graphs,
                                              std::span<const ExecutionPath> paths,
                                              uint64_t max_records, uint64_t max_steps);
