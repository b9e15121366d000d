#pragma once
// Values followed across calls of the project's own procedures, on the
// execution paths of caller and callee:
//
// - the interprocedural data-flow paths join each argument a caller passes
//   (or an Optional parameter it leaves out) on a caller path with each read
//   of the bound parameter on a callee path;
// - the argument value paths replay each caller path up to a call and
//   evaluate the argument there: a constant, an unresolved value, or an
//   omitted Optional Variant;
// - the argument composition paths judge every path of the callee again
//   with that constant bound to the parameter, so that a callee branch the
//   argument rules out is marked infeasible.
//
// Every condition list of these records is a leading part of the condition
// list of the path the record names: a record keeps its length, and the
// texts are read from the path list (see `leading_conditions`). Each pass
// has its own record cap and step budget; at a limit it stops, keeps what it
// made and sets `truncated`. Nothing here fails.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/kind_text.h"
#include "dataflow/path_facts.h"
#include "flow/flow.h"
#include "flow/paths.h"
#include "interpreter/constant_value.h"
#include "interpreter/interpreter.h"
#include "resolve/resolve.h"
#include "syntax/parser_module.h"
#include "types/typecheck.h"

// ---------------------------------------------------------------------------
// Interprocedural data-flow paths
// ---------------------------------------------------------------------------

// An argument occurrence on a caller path joined with an occurrence of a
// read of the bound parameter on a callee path. The caller's module and
// procedure are the argument candidate's as written; the callee and the
// parameter are named by their positions in the project, and print as
// declared.
struct InterproceduralDataFlowPath {
  uint64_t argument_data_flow_id = 0;    // the argument's data-flow candidate
  uint64_t callee_use_data_flow_id = 0;  // the candidate that reads the parameter
  uint64_t caller_path_id = 0;
  uint64_t caller_path_position = 0;
  uint64_t callee_path_id = 0;
  uint64_t callee_path_position = 0;
  ProcedureRef callee;
  // The first declaration of the parameter's key: its procedure and its
  // position in that procedure's parameters.
  ProcedureRef parameter_procedure;
  size_t parameter_position = 0;
  // The conditions of each side's data-flow path occurrence: the leading
  // conditions of the caller and the callee path.
  uint64_t caller_condition_count = 0;
  uint64_t callee_condition_count = 0;
  std::string_view feasibility;  // combined_condition_feasibility of both sides
  bool caller_path_complete = false;
  bool callee_path_complete = false;
};

// The names a data-flow path record prints, read from the candidates and
// the modules; empty where a position names nothing.
struct InterproceduralNames {
  std::string_view caller_module;
  std::string_view caller_procedure;
  std::string_view callee_module;
  std::string_view callee_procedure;
  std::string_view parameter;
};
InterproceduralNames interprocedural_names(const InterproceduralDataFlowPath& record,
                                           std::span<const DataFlowCandidate> candidates,
                                           std::span<const Module> modules);

// Joins every "procedure_argument_input_candidate" and "optional_..."
// candidate whose target names exactly one parameter of the project with the
// readers of that parameter, one record per (argument, reader, caller path,
// callee path), from the first occurrence of each side. `paths` gives the
// conditions of the occurrences. A step is a parameter, a data-flow path, an
// input, an argument, or a callee occurrence examined.
PathPassResult<InterproceduralDataFlowPath> compose_interprocedural_data_flow_paths(
    std::span<const Module> modules, std::span<const DataFlowCandidate> candidates,
    std::span<const DataFlowPath> data_flow_paths, std::span<const ExecutionPath> paths,
    uint64_t max_records, uint64_t max_steps);

// The "relation" of a data-flow path record: from an omitted Optional
// parameter when the argument candidate's transfer begins with "optional_",
// else from an argument (also for an id beyond the candidates).
std::string_view interprocedural_relation(std::span<const DataFlowCandidate> candidates,
                                          uint64_t argument_data_flow_id);

// ---------------------------------------------------------------------------
// Argument value paths
// ---------------------------------------------------------------------------

struct ArgumentValueResolution {
  static constexpr std::string_view kCallerPathSnapshot = "caller_path_snapshot";
  static constexpr std::string_view kUnresolvedCallerPathValue = "unresolved_caller_path_value";
  static constexpr std::string_view kCallerPathOptionalMissing = "caller_path_optional_missing";
};

// What one argument of one call evaluates to on one caller path.
struct ArgumentValuePath {
  uint64_t argument_data_flow_id = 0;
  // The position among the arguments a ParamArray receives; absent for any
  // other parameter.
  std::optional<uint64_t> argument_slot_index;
  std::optional<uint64_t> caller_call_id;  // always present as made
  uint64_t caller_path_id = 0;
  uint64_t caller_path_position = 0;  // the call's node
  std::string caller_module;          // the argument candidate's, as written
  std::string caller_procedure;       // as declared
  std::string callee_module;          // as declared
  std::string callee_procedure;       // as declared
  std::string parameter;              // as declared
  std::optional<std::string> actual_expression;  // trimmed; absent when omitted
  // The value's display text, with a snapshot only. A String prints between
  // double quotes without escaping, so the text cannot be read back: the
  // value itself is kept beside it (not printed) for the passes that bind it.
  std::optional<std::string> resolved_value;
  MaybeConstValue resolved_constant;
  KindText resolution;  // an ArgumentValueResolution text
  // The occurrence's conditions: the leading conditions of the caller path.
  uint64_t condition_count = 0;
  KindText feasibility;
  bool path_complete = false;
};

// One argument text a call passes for a parameter: a ParamArray one with
// its position among the ParamArray's arguments; empty when omitted.
struct ActualArgument {
  std::optional<uint64_t> slot;
  std::string text;
};

// For every "procedure_argument_input_candidate" and
// "optional_variant_omission_error_448_candidate" whose target is
// "Module.Procedure.Parameter" of the project and whose call record is found
// by its call site, and for every sequential caller path through the call:
// the caller path replayed up to the call and the argument evaluated there.
// A step is a data-flow path indexed or an occurrence replayed.
PathPassResult<ArgumentValuePath> compose_argument_value_paths(
    const EvalProject& project, const CallRecords& calls,
    std::span<const DataFlowCandidate> candidates, std::span<const DataFlowPath> data_flow_paths,
    std::span<const FlowGraph> graphs, std::span<const ExecutionPath> paths,
    const CallerBindings& caller_bindings, uint64_t max_records, uint64_t max_steps);

// ---------------------------------------------------------------------------
// Argument composition paths
// ---------------------------------------------------------------------------

// An argument value path joined with one path of the callee, judged again
// with the argument bound to its parameter. Every caller-side value of the
// record (the argument, its call and caller path, the modules, procedures
// and parameter, the actual expression and resolved value, the caller's
// conditions, feasibility and completeness) is that of the argument value
// path it names.
struct ArgumentCompositionPath {
  uint64_t argument_value_id = 0;  // position in the argument value paths
  uint64_t callee_path_id = 0;
  uint64_t callee_path_position = 0;    // the callee path's last node
  uint64_t callee_condition_count = 0;  // the callee path's whole list
  KindText callee_feasibility;          // the callee path's own
  KindText feasibility;                 // with the argument bound
  bool callee_path_complete = false;
};

// The expression to bind to `parameter` (of a procedure of `module`) for the
// interpreter when a caller passes `value`: the value the parameter holds
// (bound_parameter_value), spelled so that it reads back as itself; null
// when that value is not decided and the parameter stays unbound.
ExpressionPtr bound_argument_expression(const EvalProject& project, const Module& module,
                                        const Parameter& parameter, const ConstValue& value);

// Whether two argument value paths feed the same parameter at the same call
// occurrence: the same caller path and position, and the same modules,
// procedures and parameter with A to Z folded.
bool same_argument_binding(const ArgumentValuePath& first, const ArgumentValuePath& second);

// For every argument value path whose parameter is ByVal, a ParamArray or an
// Optional Variant without default, and every path of its callee: the callee
// path judged by is_path_infeasible with the argument's value bound to the
// parameter (on top of `caller_bindings`), the ParamArray's argument count
// and the Optional Variants the call omits. A step is an argument value path
// examined or a callee path judged.
PathPassResult<ArgumentCompositionPath> compose_argument_composition_paths(
    const EvalProject& project, std::span<const ArgumentValuePath> argument_values,
    std::span<const FlowGraph> graphs, std::span<const ExecutionPath> paths,
    const CallRecords& calls, const CallerBindings& caller_bindings, uint64_t max_records,
    uint64_t max_steps);
