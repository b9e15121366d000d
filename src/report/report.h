#pragma once
// The analysis document: the JSON text of one AnalysisResult, written by hand
// into one growing text (no document tree, no generic serialiser), in full or
// in the redacted form that carries no name or text of the analysed source.
//
// The section writers append to the caller's text in document order; none of
// them fails. Trees of any depth (statements nested up to the parser's block
// limit) are written with an explicit stack.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "driver/analyze.h"
#include "report/json_writer.h"
#include "syntax/parser_module.h"
#include "types/typecheck.h"

struct ExtractedProject;

// The whole document. `project` is given for an inspection only: it selects
// the workbook and compiled-representation sections and adds one "EXTRACT"
// entry per extraction warning after the diagnostics. Without
// `include_source` the document carries no module source, no diagnostic
// message or source, and names are replaced by position identifiers.
std::string write_analysis_json(const AnalysisResult& result,
                                const ExtractedProject* project_or_null, bool include_source);
// The same appended to `out`, where a long text stays in its mapping.
void write_analysis_json(DocumentText& out, const AnalysisResult& result,
                         const ExtractedProject* project_or_null, bool include_source);
// The same from a result the caller gives up: each of its lists goes back to
// the system as soon as no later part of the document reads it, so a long
// document is not held beside the whole analysis it describes. The result
// is left with its names and its diagnostics only.
void write_analysis_json(DocumentText& out, AnalysisResult&& result,
                         const ExtractedProject* project_or_null, bool include_source);

// ---------------------------------------------------------------------------
// Replacement identifiers of the redacted form
// ---------------------------------------------------------------------------

// The positions behind "module_{}" and "procedure_{}": the first module, and
// within a module the first procedure, of each name, names compared with
// A to Z folded (type-declaration characters count). Built once per document.
// Names compared with A to Z folded, looked up as they stand (no folded copy
// per lookup).
struct AsciiFoldedHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const;
};
struct AsciiFoldedEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};
using AsciiFoldedPositions = std::unordered_map<std::string, size_t, AsciiFoldedHash, AsciiFoldedEqual>;
struct RedactionIndex {
  AsciiFoldedPositions module_by_name;
  std::vector<AsciiFoldedPositions> procedure_by_name;  // per module
};
RedactionIndex build_redaction_index(std::span<const Module> modules);

// The position of the first module of that name; 0 when none matches.
size_t redacted_module_position(const RedactionIndex& index, std::string_view module_name);
// The position of the first procedure of that name in the module found as
// above (the first module when none matches); 0 when none matches.
size_t redacted_procedure_position(const RedactionIndex& index, std::string_view module_name,
                                   std::string_view procedure_name);

// The module name, or "module_{}" in the redacted form.
void write_module_ref_json(JsonWriter& w, const RedactionIndex& index,
                           std::string_view module_name);
// null without a procedure name; else the name, or "procedure_{}" in the
// redacted form.
void write_procedure_ref_json(JsonWriter& w, const RedactionIndex& index,
                              std::string_view module_name,
                              const std::optional<std::string>& procedure_name);
// The same for a procedure name that is always present.
void write_procedure_name_ref_json(JsonWriter& w, const RedactionIndex& index,
                                   std::string_view module_name,
                                   std::string_view procedure_name);
// The conditions as JSON strings, or "{role}_condition_{record}_{j}" in the
// redacted form.
void write_condition_list_json(JsonWriter& w, std::span<const std::string> conditions,
                               std::string_view role, uint64_t record_number);
// "{role}_condition_{record}_{j}" for j from 0 to count - 1.
void write_condition_ids_json(JsonWriter& w, uint64_t count, std::string_view role,
                              uint64_t record_number);
// "condition true", "condition false", "next iteration", "case selection" or
// "branch condition" by the first fixed word the condition holds; absent for
// an absent condition (null).
std::optional<std::string_view> edge_condition_label(const std::string* condition);
// The same label of a condition that is present.
std::string_view condition_text_label(std::string_view condition);

// ---------------------------------------------------------------------------
// Section writers
// ---------------------------------------------------------------------------

// What the section writers share while one document is written: the indexes
// are built once, each only for the form that needs it.
struct AnalysisDocumentContext {
  const AnalysisResult& result;
  bool include_source = true;
  EnumTypeIndex enums;         // for the effective types (full form)
  RedactionIndex redaction;    // for the replacement identifiers (redacted form)
};
AnalysisDocumentContext make_document_context(const AnalysisResult& result,
                                              bool include_source);

// The analysis document written by `w`, a writer with nothing written yet
// (a nested document's, say), whose redaction choice is the document's.
void write_analysis_document(JsonWriter& w, const AnalysisResult& result,
                             const ExtractedProject* project_or_null);
// The same from a result spent as it is written (see above).
void write_spent_analysis_document(JsonWriter& w, AnalysisResult& result,
                                   const ExtractedProject* project_or_null);

// Each writes one value (or, where said, members or elements) into `w`, whose
// redaction choice is the document's.
void write_selected_compile_constants(JsonWriter& w, const AnalysisDocumentContext& context);
void write_modules(JsonWriter& w, const AnalysisDocumentContext& context);
// One dimension: bounds, their presence and where the lower bound comes from
// (the dimension itself or the module's Option Base).
void write_array_bounds_json(JsonWriter& w, const ArrayDimension& dimension, uint8_t array_base,
                             bool array_base_valid);
// The "array", "array_dimensions_status" and "array_dimensions" members of an
// open declaration object; the dimensions as above.
void write_declaration_array_json(JsonWriter& w, const Declaration& declaration,
                                  const Module& module);
// The objects of a statement list as elements of the open array, children
// nested. `enums` is read for effective types in the full form only.
void write_statement_json(JsonWriter& w, const std::vector<Statement>& statements,
                          const EnumTypeIndex& enums, size_t module_index, const Module& module);
void write_diagnostic_json(JsonWriter& w, const Diagnostic& diagnostic);
// The "type_facts" list: every assignment's target, types and status.
void write_type_facts(JsonWriter& w, const AnalysisDocumentContext& context);
// The "module" and "procedure" members of a record's object, through
// write_module_ref_json and write_procedure_ref_json.
void write_module_procedure_members(JsonWriter& w, const AnalysisDocumentContext& context,
                                    std::string_view module_name,
                                    const std::optional<std::string>& procedure_name);
// The "control_flow" list: every flow graph with its nodes and edges.
void write_control_flow(JsonWriter& w, const AnalysisDocumentContext& context);
// The "error_handling" list: every On Error and Resume statement.
void write_error_handling(JsonWriter& w, const AnalysisDocumentContext& context);
// The "excel_worksheet_access_candidates" list, each record one compact
// object of 27 members. In the redacted form the texts taken from the code
// or the workbook, the table positions and the matched cells are null.
void write_excel_worksheet_access_candidates(JsonWriter& w,
                                             const AnalysisDocumentContext& context);
// The resolution lists: "calls", "references", "data_access_candidates" and
// "data_flow_candidates", each record one compact object. In the redacted
// form the texts taken from the source are null, a call's target and a
// reference's name are their position identifiers ("call_4", "symbol_2")
// and a data-flow candidate's inputs are their count.
void write_calls(JsonWriter& w, const AnalysisDocumentContext& context);
void write_references(JsonWriter& w, const AnalysisDocumentContext& context);
void write_data_access_candidates(JsonWriter& w, const AnalysisDocumentContext& context);
void write_data_flow_candidates(JsonWriter& w, const AnalysisDocumentContext& context);
// The "entry_points" list; the reason is null in the redacted form.
void write_entry_points(JsonWriter& w, const AnalysisDocumentContext& context);
// The "paths" and "decision_table" lists; conditions print as their
// edge_condition_label and a row's actions as null in the redacted form.
void write_paths(JsonWriter& w, const AnalysisDocumentContext& context);
// The "data_flow_paths" and "data_access_paths" lists: the facts placed on
// the execution paths.
void write_data_flow_paths(JsonWriter& w, const AnalysisDocumentContext& context);
void write_data_access_paths(JsonWriter& w, const AnalysisDocumentContext& context);
// The first three interprocedural lists: arguments joined with the reads of
// their parameters, argument values on caller paths, and callee paths judged
// with those values. Condition lists print through
// write_condition_list_json with the roles "caller"/"callee",
// "argument_value" and "argument_caller"/"argument_callee"; the parameter as
// "parameter_{record}" in the redacted form.
void write_interprocedural_data_flow_paths(JsonWriter& w, const AnalysisDocumentContext& context);
void write_interprocedural_argument_value_paths(JsonWriter& w,
                                                const AnalysisDocumentContext& context);
void write_interprocedural_argument_composition_paths(JsonWriter& w,
                                                      const AnalysisDocumentContext& context);
// "path_value_flows", "path_aliases" and "path_alias_dispatches": plain
// condition lists for the first, role lists ("alias", "alias_dispatch") for
// the other two; names as "variable_{}", "alias_target_{}", "alias_source_{}",
// "receiver_{}", "member_{}" and "dispatch_candidate_{}" in the redacted form.
void write_path_value_flows(JsonWriter& w, const AnalysisDocumentContext& context);
void write_path_aliases(JsonWriter& w, const AnalysisDocumentContext& context);
void write_path_alias_dispatches(JsonWriter& w, const AnalysisDocumentContext& context);
void write_decision_table(JsonWriter& w, const AnalysisDocumentContext& context);
// The "data_access_value_flows" and "data_access_predicates" lists: worksheet
// accesses related to the variables of their statement, and worksheet reads
// that decide a branch with the outcome each path takes.
void write_data_access_value_flows(JsonWriter& w, const AnalysisDocumentContext& context);
void write_data_access_predicates(JsonWriter& w, const AnalysisDocumentContext& context);
