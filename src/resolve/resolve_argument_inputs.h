#pragma once
// Value transfers into and out of a bound call, as data-flow records:
//
// - the names each argument reads, fed to its parameter (one record per
//   argument that reads something, and one per ParamArray argument);
// - the Optional parameters a call leaves out, with what stands in for them;
// - the caller-side names that reach a Function's result through the
//   callee's parameters and locals ("function_return_candidate"), also for a
//   Function called inside another call's argument
//   ("nested_function_argument_return_candidate").
//
// What depends only on the callee (its parameters by key, the inputs of its
// writes to locals, the locals assigned from calls) is built once per callee
// and a caller's scope table once per caller procedure; the pass keeps them
// in one `ArgumentInputTables`.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "resolve/resolve.h"
#include "resolve/resolve_binding.h"
#include "resolve/resolve_scope.h"
#include "resolve/resolve_vocabulary.h"
#include "syntax/parser.h"
#include "syntax/parser_module.h"
#include "types/typecheck.h"

// Where a call that feeds arguments stands.
struct ArgumentInputContext {
  const ProjectIndex& project;  // the modules in project order
  size_t caller_module_index = 0;
  // The procedure that holds the call; null at module level. Its own names
  // decide, even when an earlier procedure (a Property Get) shares its name.
  const Procedure* caller_procedure = nullptr;

  const Module& caller_module() const { return project.modules[caller_module_index]; }
  std::optional<std::string> caller_procedure_name() const;
};

// Where the value of a Function call is received.
struct ReturnContext {
  const ProjectIndex& project;
  size_t caller_module_index = 0;
  const Procedure* caller_procedure = nullptr;  // null at module level
  std::string receiving_target;                 // the caller's variable

  const Module& caller_module() const { return project.modules[caller_module_index]; }
};

// ---------------------------------------------------------------------------
// Omitted Optional parameters
// ---------------------------------------------------------------------------

// The keys (module, procedure, span, target, transfer) of the Optional
// records made so far in the pass, so that one call site seen twice records
// each left-out parameter once.
struct OptionalRecordKeys {
  std::unordered_set<std::string> keys;
};

// Whether the transfer of a call's argument records asks for Optional
// records: calls of project procedures, property assignments and default
// members (not Declares, events or late-bound calls).
bool records_omitted_optionals(std::string_view transfer);

// One record per Optional parameter no binding reaches, for a transfer that
// records_omitted_optionals accepts and a callee text "Module.Procedure"
// that names exactly one module and in it exactly one procedure; nothing
// otherwise.
void collect_omitted_optional_inputs(const ArgumentInputContext& context,
                                     std::string_view callee_text,
                                     std::span<const Parameter> parameters,
                                     std::span<const BoundArgument> bindings,
                                     KindText transfer, const SourceSpan& span,
                                     OptionalRecordKeys& made,
                                     std::vector<DataFlowCandidate>& out);

// ---------------------------------------------------------------------------
// Function results through the callee
// ---------------------------------------------------------------------------

// Whether the expression calls anything other than an intrinsic function
// (a user function, a member, an expression); an intrinsic call counts when
// one of its arguments does.
bool contains_non_intrinsic_call(const Expression& expression);

// The callee's facts that every call of it shares.
struct CalleeFacts {
  size_t module_index = 0;
  const Procedure* procedure = nullptr;
  // identifier_key of each parameter name to the first parameter of that key.
  TextMap<size_t> parameter_by_key;
  // identifier_key of a local to the input lists of the callee's writes to
  // it ("assignment", "object_assignment", "constant_initializer"), in write
  // order.
  TextMap<std::vector<std::vector<std::string>>> local_write_inputs;
  // Locals assigned a value that calls a non-intrinsic function.
  TextSet call_assigned_locals;
};

// The locals of `procedure` assigned from a non-intrinsic call (keys).
TextSet collect_call_assigned_locals(const ProjectIndex& project, size_t module_index,
                                     const Procedure& procedure);

// The facts of a callee from the write records of its body.
CalleeFacts build_callee_facts(const ProjectIndex& project, size_t module_index,
                               const Procedure& procedure,
                               std::span<const DataFlowCandidate> callee_writes);

// Names read by the arguments bound to each parameter index (the lists of a
// ParamArray's arguments concatenated); an entry for every bound index.
using ArgumentInputsByParameter = std::map<size_t, std::vector<std::string>>;

struct ResolveContext {
  const ProjectIndex& project;
  const CalleeFacts& callee;
  const ArgumentInputsByParameter& argument_inputs_by_parameter;
};

// Appends to `out` the caller-side names a callee name stands for: the
// arguments' names for a parameter, a local followed through its one kind of
// write, "Module.Procedure.name" for what cannot be followed. A text whose
// key is in `seen` is not appended again; each local is followed at most
// once per `expanded` set (one per result record), so shared locals cost
// once, not once per path to them. Callers pass depth 0.
void resolve_return_input(std::string_view name, const ResolveContext& context,
                          TextSet& expanded, TextSet& seen, std::vector<std::string>& out,
                          uint64_t depth);

// One record with `transfer` per result assignment of the callee, its
// inputs resolved through the callee. The caller module and the callee
// module must be modules of the project.
void append_function_returns(const ReturnContext& context, const CalleeFacts& callee,
                             const ArgumentInputsByParameter& argument_inputs,
                             std::span<const DataFlowCandidate> result_assignments,
                             KindText transfer, const SourceSpan& span,
                             std::vector<DataFlowCandidate>& out);

// ---------------------------------------------------------------------------
// Function-result assignments and the Functions a nested call names
// ---------------------------------------------------------------------------

// Whether the record assigns the result of procedure `procedure_name` of
// module `module_name`: an "assignment" or "object_assignment" in that
// procedure (names compared A to Z case-blind) whose target has the key of
// the procedure's name.
bool is_function_result_assignment(const DataFlowCandidate& record, std::string_view module_name,
                                   std::string_view procedure_name);

// A resumable walk over a data-flow list.
struct DataFlowCursor {
  std::span<const DataFlowCandidate> list;
  size_t position = 0;
};
// The next function-result assignment of the procedure, as a copy; absent
// when none is left.
std::optional<DataFlowCandidate> next_matching_data_flow(DataFlowCursor& cursor,
                                                         std::string_view module_name,
                                                         std::string_view procedure_name);
std::optional<DataFlowCandidate> next_matching_data_flow_by_module_index(
    DataFlowCursor& cursor, std::span<const Module> modules, size_t module_index,
    std::string_view procedure_name);
// All of them, in list order.
std::vector<DataFlowCandidate> collect_matching_data_flows(
    std::span<const DataFlowCandidate> list, std::string_view module_name,
    std::string_view procedure_name);

// The function-result assignments of a growing data-flow list by
// (module, procedure): each look-up first indexes the records appended since
// the last one, so a pass that looks up once per call reads each record once.
struct FunctionResultIndex {
  TextMap<Positions> positions;  // by result_key
  size_t indexed = 0;            // records of the list already indexed
};
std::vector<DataFlowCandidate> collect_matching_data_flows(
    FunctionResultIndex& index, std::span<const DataFlowCandidate> list,
    std::string_view module_name, std::string_view procedure_name);

// Function and Property Get procedures of a module whose identifier_key is
// `key`, in procedure order; only the Public ones (Public, Global); only those
// a caller may reach (not Private from another module).
Positions collect_functions_named(const ProjectIndex& project, size_t module_index,
                                  std::string_view key);
Positions collect_public_functions_named(const ProjectIndex& project, size_t module_index,
                                         std::string_view key);
Positions collect_accessible_functions_named(const ProjectIndex& project, size_t module_index,
                                             std::string_view key, bool current_module,
                                             size_t caller_module_index);
// Standard modules whose identifier_key is `key`, in project order.
Positions collect_standard_modules_named(const ProjectIndex& project, std::string_view key);

// ---------------------------------------------------------------------------
// Argument records, nested function results and the tables of a pass
// ---------------------------------------------------------------------------

// What a pass asks again and again, built on first use and kept for the
// pass: the project's scope keys, one scope table per procedure, one set of
// facts per callee, the keys of the Optional records made and the index of
// the function-result assignments. The last two belong to the pass's one
// record list: every call passes that same list as `out`.
struct ArgumentInputTables {
  explicit ArgumentInputTables(const ProjectIndex& project);

  // The scope table of a procedure of module `module_index`, built on first
  // use.
  const ProcedureScopeTable& scope_table(size_t module_index, const Procedure& procedure);
  // The facts of a callee of module `module_index`: its scope table, its
  // writes, the inputs of its writes to locals and its call-assigned
  // locals, built on first use. Its writes are read from `list` where
  // note_write_sites placed them, else collected here.
  const CalleeFacts& callee_facts(size_t module_index, const Procedure& procedure,
                                  std::span<const DataFlowCandidate> list);
  // Notes that positions [first, end) of the pass's record list are the
  // write sites of `procedure` (collect_write_sites with its scope_table),
  // so that callee_facts reads them there instead of collecting them again.
  void note_write_sites(const Procedure& procedure, size_t first, size_t end);

  const ProjectIndex& project;
  ProjectScopeKeys project_keys;
  OptionalRecordKeys optional_records;
  FunctionResultIndex function_results;

 private:
  std::vector<std::unique_ptr<ModuleScopeKeys>> module_keys_;
  std::unordered_map<const Procedure*, std::unique_ptr<ProcedureScopeTable>> scope_tables_;
  std::unordered_map<const Procedure*, std::unique_ptr<CalleeFacts>> callees_;
  std::unordered_map<const Procedure*, std::pair<size_t, size_t>> write_sites_;
};

// The argument records of a bound call (one per argument that reads a name,
// one per ParamArray argument, with its slot), the nested function results
// inside each argument, and the records of the Optionals left out. The
// callee text is "Module.Procedure" for project procedures; a nested record
// carries the span given here.
void collect_argument_inputs(ArgumentInputTables& tables, const ArgumentInputContext& context,
                             std::string_view callee_text, std::span<const Parameter> parameters,
                             std::span<const BoundArgument> bindings, KindText transfer,
                             const SourceSpan& span, std::vector<DataFlowCandidate>& out);
// The same with the value of each binding parsed once by the caller
// (parse_argument_values of `bindings`).
void collect_argument_inputs(ArgumentInputTables& tables, const ArgumentInputContext& context,
                             std::string_view callee_text, std::span<const Parameter> parameters,
                             std::span<const BoundArgument> bindings,
                             std::span<const ArgumentValue> values, KindText transfer,
                             const SourceSpan& span, std::vector<DataFlowCandidate>& out);

// One "function_return_candidate" per result assignment of the callee (or
// `transfer` in its place), with the caller-side names that reach it.
void build_callee_context(ArgumentInputTables& tables, const ReturnContext& context,
                          size_t callee_module_index, const Procedure& callee_procedure,
                          std::span<const BoundArgument> bindings,
                          std::span<const DataFlowCandidate> result_assignments,
                          const SourceSpan& span, std::vector<DataFlowCandidate>& out,
                          KindText transfer = DataFlowTransfer::kFunctionReturnCandidate);
// The same with the value of each binding parsed once by the caller
// (parse_argument_values of `bindings`).
void build_callee_context(ArgumentInputTables& tables, const ReturnContext& context,
                          size_t callee_module_index, const Procedure& callee_procedure,
                          std::span<const BoundArgument> bindings,
                          std::span<const ArgumentValue> values,
                          std::span<const DataFlowCandidate> result_assignments,
                          const SourceSpan& span, std::vector<DataFlowCandidate>& out,
                          KindText transfer = DataFlowTransfer::kFunctionReturnCandidate);

// What the nested-return walk of one argument needs.
struct NestedReturnContext {
  ArgumentInputTables& tables;
  const ArgumentInputContext& call;
  const ProcedureScopeTable& scope;
  std::string_view enclosing_target;  // the target of the argument's record
  SourceSpan span;                    // the call site's
  std::set<std::tuple<uint64_t, uint64_t, std::string, std::string>> handled;
};

// The Functions called inside one argument expression (parsed from `text`)
// whose results flow into the enclosing argument:
// "nested_function_argument_return_candidate" records.
void collect_nested_function_returns(const Expression& expression, std::string_view text,
                                     NestedReturnContext& context,
                                     std::vector<DataFlowCandidate>& out);
