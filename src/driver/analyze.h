#pragma once
// The analysis driver: runs every phase of the analysis of one project in a
// fixed order and assembles the AnalysisResult that the report writers print.
//
// Only the input checks and the per-unit front end can fail the call, with one
// of seven error texts (check_front_end_admission runs those checks alone);
// every finding about the code is a Diagnostic in the result, and every later
// phase records what it finds and never fails.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/diagnostic.h"
#include "base/options.h"
#include "base/result.h"
#include "dataflow/data_access_flows.h"
#include "dataflow/interprocedural.h"
#include "dataflow/interprocedural_byref.h"
#include "dataflow/interprocedural_errors.h"
#include "dataflow/interprocedural_returns.h"
#include "dataflow/path_aliases.h"
#include "dataflow/path_facts.h"
#include "dataflow/path_value_flows.h"
#include "flow/analyze_paths.h"
#include "flow/error_handling.h"
#include "flow/flow.h"
#include "resolve/entry_points.h"
#include "resolve/resolve.h"
#include "syntax/parser_module.h"
#include "types/typecheck.h"
#include "workbook/workbook_code.h"

// Module name with A to Z lower-cased (other characters unchanged) to the
// module's kind text; empty for source text.
using ModuleKindMap = std::map<std::string, std::string>;

// Everything the driver produces for one project, in the order of the
// analysis document. The record owns all its lists; records in it refer to
// each other by position, so no list is reordered once built.
struct AnalysisResult {
  std::vector<Module> modules;  // one per source unit, in unit order
  std::vector<std::string> reference_names;
  std::string input_kind;
  std::optional<std::string> project_name;  // absent for source text; not printed
  CompileConstantMap selected_compile_constants;
  std::map<std::string, std::string> project_facts;  // not printed
  // The extracted project's system kind and code page; absent for source
  // text; not printed.
  std::optional<uint32_t> system_kind;
  std::optional<uint16_t> code_page;
  std::vector<Diagnostic> diagnostics;  // every finding of the run, in order
  // The lists of the later phases, in this order, added by their producers:
  // the records of name resolution, worksheet accesses, flow graphs, the
  // path-pass lists, type facts, error handling, paths, the decision table
  // and entry points.
  std::vector<ProcedureSummary> procedure_summaries;  // not printed
  std::vector<NameReference> references;
  std::vector<CallResolution> calls;
  std::vector<DataAccessCandidate> data_access_candidates;
  std::vector<DataFlowCandidate> data_flow_candidates;
  // The workbook accesses of the code; filled only for an inspected workbook.
  std::vector<ExcelWorksheetAccessCandidate> excel_worksheet_access_candidates;
  std::vector<FlowGraph> control_flow;  // one per procedure, module then procedure order
  // The facts of the candidate lists placed on the execution paths.
  std::vector<DataFlowPath> data_flow_paths;
  // Arguments followed into their callees: to the parameter's reads, to
  // their value on each caller path, and to the callee paths re-judged with
  // that value.
  std::vector<InterproceduralDataFlowPath> interprocedural_data_flow_paths;
  std::vector<ArgumentValuePath> interprocedural_argument_value_paths;
  std::vector<ArgumentCompositionPath> interprocedural_argument_composition_paths;
  // Function results followed back into their callers, and through chains
  // of functions returning one another's results.
  std::vector<ReturnPath> interprocedural_return_paths;
  std::vector<ReturnComposition> interprocedural_return_compositions;
  // ByRef parameters written by callees, the values written back, and the
  // run-time errors that may come back from callees.
  std::vector<ByRefWritePath> interprocedural_byref_write_paths;
  std::vector<ByRefValuePath> interprocedural_byref_value_paths;
  std::vector<ErrorPath> interprocedural_error_paths;
  std::vector<DataAccessPath> data_access_paths;
  // Reaching definitions of the names read on paths, Set aliases on paths
  // and the member calls dispatched through them.
  std::vector<PathValueFlow> path_value_flows;
  std::vector<PathAlias> path_aliases;
  std::vector<PathAliasDispatch> path_alias_dispatches;
  // Worksheet accesses on the paths related to the variables of their
  // statement, and worksheet reads that decide a branch with its outcome.
  std::vector<DataAccessValueFlow> data_access_value_flows;
  std::vector<DataAccessPredicate> data_access_predicates;
  // One per assignment (module, procedure, statement order), then the TypeOf
  // tests of name resolution.
  std::vector<TypeFact> type_facts;
  std::vector<ErrorHandlingStatement> error_handling;  // statement order within the project
  std::vector<EntryPointCandidate> entry_points;
  std::vector<ExecutionPath> paths;  // a path's position is its id
  std::vector<DecisionTableRow> decision_table;  // row k describes path k
  uint64_t data_flow_path_unassociated_count = 0;
  uint64_t data_access_path_unassociated_count = 0;
  uint64_t data_access_predicate_unassociated_count = 0;
  bool semantic_analysis_complete = false;  // nothing ever sets it
  bool data_flow_paths_truncated = false;
  bool interprocedural_data_flow_paths_truncated = false;
  bool interprocedural_argument_value_paths_truncated = false;
  bool interprocedural_argument_composition_paths_truncated = false;
  bool interprocedural_return_paths_truncated = false;
  bool interprocedural_return_compositions_truncated = false;
  bool interprocedural_byref_write_paths_truncated = false;
  bool interprocedural_byref_value_paths_truncated = false;
  bool interprocedural_error_paths_truncated = false;
  bool data_access_paths_truncated = false;
  bool path_value_flows_truncated = false;
  bool path_aliases_truncated = false;
  bool path_alias_dispatches_truncated = false;
  bool data_access_value_flows_truncated = false;
  bool path_enumeration_truncated = false;
  HostProfile host_profile = HostProfile::Unknown;
};

// Runs the analysis of `units` in their order. `input_kind` is one of the
// InputKind texts; `module_kinds` gives the kind of a module by its lower-cased
// name and is empty for source text.
Result<AnalysisResult> analyze_project(const std::vector<SourceUnit>& units,
                                       const AnalysisOptions& options,
                                       std::optional<std::string> project_name,
                                       std::string_view input_kind,
                                       const ModuleKindMap& module_kinds);

// The checks that refuse a whole analysis before any unit is looked at: no
// unit at all, or more units than max_modules.
Status check_analysis_input(const std::vector<SourceUnit>& units, const AnalysisOptions& options);

// Every check that can refuse analyze_project, with only the work they need
// (preprocessing and lexing each unit, one at a time): it fails exactly when
// analyze_project would, with the same error text, and builds nothing.
Status check_front_end_admission(const std::vector<SourceUnit>& units,
                                 const AnalysisOptions& options);

// The header of an exported class or form (VERSION ..., BEGIN ... END) before
// its first «Attribute VB_Name» line, replaced by one space per byte; carriage
// returns and line feeds stay, so offsets, lines and columns are unchanged.
// The text is returned unchanged when no line matches or the first one does.
std::string blank_class_header(std::string_view text);
