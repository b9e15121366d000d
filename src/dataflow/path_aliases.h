#pragma once
// Object references followed along execution paths. Every placed
// `Set target = source` of one plain name to another is a PathAlias: from
// that position on the path, the target names the object the source named.
// A member call written receiver.member, whose receiver is the target of an
// alias on a path of the calling procedure and whose alias source stands for
// a project module, may run that module's procedures of the member's name:
// each such finding is a PathAliasDispatch that lists them.
//
// Each pass has its own record cap and step budget; at a limit it stops,
// keeps what it made and sets `truncated`. Nothing here fails.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dataflow/path_facts.h"
#include "flow/paths.h"
#include "resolve/resolve.h"
#include "syntax/parser_module.h"
#include "types/typecheck.h"

// One placed Set assignment of one plain name to another.
struct PathAlias {
  uint64_t data_flow_id = 0;  // the Set assignment's fact
  uint64_t path_id = 0;
  uint64_t path_position = 0;
  std::string module;     // the fact's
  std::string procedure;  // the fact's; empty when it has none
  std::string target;     // the name set
  std::string source;     // the name it is set to
  // The fact's conditions: the leading conditions of its path.
  uint64_t condition_count = 0;
  std::string_view feasibility;  // a PathFeasibility text
  bool path_complete = false;
};

struct PathAliasDispatchResolution {
  static constexpr std::string_view kSingle = "path_alias_typed_member_dispatch_candidate";
  static constexpr std::string_view kAmbiguous =
      "ambiguous_path_alias_typed_member_dispatch_candidates";
};

// A member call through an alias on one path, with the procedures it may
// run.
struct PathAliasDispatch {
  uint64_t call_id = 0;
  uint64_t alias_data_flow_id = 0;
  uint64_t path_id = 0;        // the alias's path
  uint64_t path_position = 0;  // the call's position on it
  std::string module;          // the call's
  std::string procedure;       // the call's
  std::string receiver;        // the name before the member
  std::string alias_source;
  std::string member;  // the call's target
  // "Module.Procedure" as declared, in the module's procedure order.
  std::vector<std::string> dispatch_candidates;
  std::string_view resolution;  // a PathAliasDispatchResolution text
  // The conditions are the alias's followed by those of the call's fact
  // (none for a call without facts): two leading parts of the path's list.
  uint64_t alias_condition_count = 0;
  uint64_t call_condition_count = 0;
  std::string_view feasibility;  // a PathFeasibility text
  bool path_complete = false;
};

// Every placed "object_assignment" whose target and first plain-name input
// are single identifiers, in data-flow path order. One step per data-flow
// path examined.
PathPassResult<PathAlias> compute_path_aliases(std::span<const DataFlowCandidate> candidates,
                                               std::span<const DataFlowPath> data_flow_paths,
                                               uint64_t max_records, uint64_t max_steps);

// The dispatches of every member call through an alias of its procedure, in
// call order, then alias order. One step per call and one per occurrence of
// a call's fact (or per alias, for a call without facts) examined. `paths`
// gives the conditions that the records count.
PathPassResult<PathAliasDispatch> compute_path_alias_dispatches(
    const ProjectIndex& project, std::span<const CallResolution> calls,
    std::span<const DataFlowCandidate> candidates, std::span<const DataFlowPath> data_flow_paths,
    std::span<const ExecutionPath> paths, std::span<const PathAlias> aliases,
    uint64_t max_records, uint64_t max_steps);

// ---------------------------------------------------------------------------
// The pieces of the dispatch pass
// ---------------------------------------------------------------------------

// The first piece of a reverse split of `text` at every byte that is not an
// ASCII letter, digit or "_": the run of such bytes that ends the text
// (the whole text when it has no other byte; empty when it ends in another).
std::string_view rsplit_identifier_boundary(std::string_view text);

// The facts of each call site: the candidates with a procedure whose
// transfer is a call's result or argument ("function_return_candidate",
// "property_set_argument_candidate", "procedure_argument_input_candidate"),
// by module and procedure (A to Z folded) and the four span values.
class CallSiteFacts {
 public:
  explicit CallSiteFacts(std::span<const DataFlowCandidate> candidates);
  // The facts of the call with that procedure text, ascending.
  std::span<const uint64_t> of(const CallResolution& call, std::string_view procedure) const;

 private:
  std::unordered_map<CallSiteKey, std::vector<uint64_t>, PairingKeyHash> facts_;
};

// The own facts of one call, one by one in candidate order.
struct MatchingCallCandidates {
  std::span<const uint64_t> facts;
  size_t next = 0;
};
std::optional<uint64_t> next_matching_call_candidate(MatchingCallCandidates& cursor);

// The procedures of one module named like the call's target (A to Z
// folded), Private ones only when `allow_private` (a call through `Me` or
// the module's own name), one by one in procedure order.
struct QualifiedProcedureNames {
  QualifiedProcedureNames(const ProjectIndex& project, size_t module_index,
                          std::string_view member, bool allow_private);
  const Module& module;
  const Positions& procedures;  // of the module, named like the member
  bool allow_private = false;
  size_t next = 0;
};
// "{module}.{procedure}" as declared.
std::optional<std::string> next_public_procedure_qualified_name(QualifiedProcedureNames& cursor);
