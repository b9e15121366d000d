#pragma once
// What a callee writes back into a caller's variable through a ByRef
// parameter, path by path:
//
// - the ByRef write paths join each call that passes a caller variable to a
//   ByRef parameter (its write-back fact beside its argument fact on a
//   caller path) with each write of that parameter on a callee path;
// - the ByRef value paths evaluate the callee's written expression with the
//   parameter bound to the caller's argument value at the call, and follow a
//   callee that only hands its parameter on ByRef to a further procedure,
//   up to four calls deep.
//
// Records keep ids, positions and condition counts; names and condition
// texts are read from the lists they name when printed. Each pass has its
// own record cap and step budget; at a limit it stops, keeps what it made
// and sets `truncated`. Nothing here fails.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dataflow/interprocedural.h"
#include "dataflow/path_facts.h"
#include "interpreter/constant_value.h"
#include "resolve/resolve.h"
#include "resolve/resolve_forwarding.h"
#include "types/typecheck.h"

// The write candidates of the project by (module key, procedure key, key of
// the name written first), each list in candidate order.
using ByRefWriteIndex = ThreeNameMap<std::vector<uint64_t>>;

// The name a write candidate writes first: the first token of its trimmed
// target, when that is an identifier (x of x(1) or x.Field); absent else.
std::optional<std::string> written_name(std::string_view target);

// One write-back on a caller path joined with one write of the bound
// parameter on a callee path. The caller's module and procedure are the
// write-back candidate's as written; the callee and its parameter are named
// by position and print as declared.
struct ByRefWritePath {
  uint64_t caller_write_data_flow_id = 0;
  uint64_t argument_data_flow_id = 0;
  uint64_t callee_write_data_flow_id = 0;
  uint64_t caller_path_id = 0;
  uint64_t caller_path_position = 0;
  uint64_t callee_path_id = 0;
  uint64_t callee_path_position = 0;
  ProcedureRef callee;
  size_t parameter_position = 0;  // in the callee's parameters
  // The leading conditions of the caller and the callee path.
  uint64_t caller_condition_count = 0;
  uint64_t callee_condition_count = 0;
  std::string_view feasibility;  // a PathFeasibility text
  bool caller_path_complete = false;
  bool callee_path_complete = false;
};

// The fixed "relation" of a ByRef write path.
inline constexpr std::string_view kByRefWriteRelation = "byref_call_to_callee_write_candidate";

// Joins every "byref_argument_write" and "default_member_byref_write_candidate"
// candidate with the one argument-input candidate of its call and parameter
// and with every write of that parameter in the callee, one record per
// (caller occurrence of the write-back, callee occurrence of a write); `paths`
// gives the conditions each side's feasibility is judged by. A step
// is an argument candidate, a data-flow path or a write candidate indexed, a
// write-back examined or a callee write occurrence examined.
PathPassResult<ByRefWritePath> compose_byref_write_paths(
    const ProjectIndex& project, std::span<const DataFlowCandidate> candidates,
    std::span<const DataFlowPath> data_flow_paths, std::span<const ExecutionPath> paths,
    uint64_t max_records, uint64_t max_steps);

struct ByRefValueResolution {
  static constexpr std::string_view kCallerValueUnresolved = "caller_value_unresolved";
  static constexpr std::string_view kForwardCandidate =
      "caller_snapshot_to_byref_forward_candidate";
  static constexpr std::string_view kWriteValue = "caller_snapshot_to_byref_write_value";
  static constexpr std::string_view kWriteValueUnresolved = "callee_write_value_unresolved";
  static constexpr std::string_view kNestedWriteValue = "nested_byref_snapshot_to_write_value";
  static constexpr std::string_view kNestedWriteValueUnresolved =
      "nested_byref_write_value_unresolved";
};

// A leading part of one path's conditions.
struct ConditionSegment {
  uint64_t path_id = 0;
  uint64_t count = 0;
};

// The value a chain of ByRef write paths writes back. The outermost call's
// ids, caller path and caller side are those of the first write path of the
// chain; the callee side those of the last.
struct ByRefValuePath {
  static constexpr size_t kMaxDepth = 4;

  uint64_t composition_depth = 1;
  uint64_t caller_write_data_flow_id = 0;
  uint64_t argument_data_flow_id = 0;
  uint64_t callee_write_data_flow_id = 0;  // the innermost write
  uint64_t caller_path_id = 0;
  uint64_t caller_path_position = 0;
  uint64_t callee_path_id = 0;
  uint64_t callee_path_position = 0;
  uint64_t first_write_path = 0;  // position of the chain's first ByRef write path
  uint64_t last_write_path = 0;   // and of its last
  // The argument value path that gave the caller's value; its
  // `resolved_value` is "caller_value".
  uint64_t argument_value_id = 0;
  std::optional<std::string> resolved_value;
  MaybeConstValue resolved_constant;  // the value behind resolved_value; not printed
  std::string_view resolution;  // a ByRefValueResolution text
  // The callee conditions of every write path of the chain, in chain order.
  std::array<ConditionSegment, kMaxDepth> callee_segments{};
  std::string_view feasibility;
  bool caller_path_complete = false;
  bool callee_path_complete = false;

  std::span<const ConditionSegment> callee_conditions() const {
    return std::span<const ConditionSegment>(callee_segments).first(composition_depth);
  }
};

// Joins each ByRef write path with the argument value paths of the same
// argument, caller path and call position, and evaluates the callee's
// written expression with the parameter bound to the caller's value (the
// value itself, never its display text); then follows each record into the
// ByRef write paths its callee write makes, up to depth 4. A nested record
// that would print as one made before (the callee paths it came through
// differ only where the record does not show them; `paths` gives the
// conditions it shows) is left out. A step is a write path or an argument
// value path joined, or a nested write path followed.
PathPassResult<ByRefValuePath> compose_byref_value_paths(
    const EvalProject& project, std::span<const DataFlowCandidate> candidates,
    std::span<const ArgumentValuePath> argument_values,
    std::span<const ByRefWritePath> write_paths, std::span<const ExecutionPath> paths,
    uint64_t max_records, uint64_t max_steps);
