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

#include "analyze.h"
#include "json_writer.h"
#include "parser_module.h"
#include "typecheck.h"

struct ExtractedProject;

// The whole document. `project` is given for an inspection only: it selects
// the workbook and compiled-representation sections and adds one "EXTRACT"
// entry per extraction warning after the diagnostics. Without
// `include_source` the document carries no module source, no diagnostic
// message or source, and names are replaced by position identifiers.
std::string write_analysis_json(const AnalysisResult& result,
                                const ExtractedProject* project_or_null, bool include_source);

// ---------------------------------------------------------------------------
// Replacement identifiers of the redacted form
// ---------------------------------------------------------------------------

// The positions behind "module_{}" and "procedure_{}": the first module, and
// within a module the first procedure, of each name, names compared with
// A to Z folded (type-declaration characters count). Built once per document.
struct RedactionIndex {
  std::unordered_map<std::string, size_t> module_by_name;
  std::vector<std::unordered_map<std::string, size_t>> procedure_by_name;  // per module
};
RedactionIndex build_redaction_index(std::span<const Module> modules);

// The position of the first module of that name; 0 when none matches.
size_t redacted_module_position(const RedactionIndex& index, std::string_view module_name);
// The position of the first procedure of that name in the module found as
// above (the first module when none matches); 0 when none matches.
size_t redacted_procedure_position(const RedactionIndex& index, std::string_view module_name,
                                   std::string_view procedure_name);

// "prefix_n" as a JSON string; `prefix` ends before the underscore.
void write_identifier_json(std::string& out, std::string_view prefix, uint64_t n);
// The module name, or "module_{}" without source.
void write_module_ref_json(std::string& out, const RedactionIndex& index,
                           std::string_view module_name, bool include_source);
// null without a procedure name; else the name, or "procedure_{}" without source.
void write_procedure_ref_json(std::string& out, const RedactionIndex& index,
                              std::string_view module_name,
                              const std::optional<std::string>& procedure_name,
                              bool include_source);
// The conditions as JSON strings, or "{role}_condition_{record}_{j}" without
// source.
void write_condition_list_json(std::string& out, std::span<const std::string> conditions,
                               bool include_source, std::string_view role,
                               uint64_t record_number);
// "[3,0,12]"; "[]" when empty.
void write_id_list_json(std::string& out, std::span<const uint64_t> ids);
// "condition true", "condition false", "next iteration", "case selection" or
// "branch condition" by the first fixed word the condition holds; absent for
// an absent condition.
std::optional<std::string_view> edge_condition_label(
    const std::optional<std::string>& condition);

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

void write_selected_compile_constants(std::string& out, const AnalysisDocumentContext& context);
void write_modules(std::string& out, const AnalysisDocumentContext& context);
// One dimension: bounds, their presence and where the lower bound comes from
// (the dimension itself or the module's Option Base).
void write_array_bounds_json(std::string& out, const ArrayDimension& dimension,
                             uint8_t array_base, bool array_base_valid, bool include_source);
// The "array", "array_dimensions_status" and "array_dimensions" members of a
// declaration object, each written after a comma; the dimensions as above.
void write_declaration_array_json(std::string& out, const Declaration& declaration,
                                  const Module& module, bool include_source);
// The objects of a statement list joined by ",", children nested; the
// caller writes the surrounding brackets. `enums` is read for effective
// types with `include_source` only.
void write_statement_json(std::string& out, const std::vector<Statement>& statements,
                          const EnumTypeIndex& enums, size_t module_index,
                          const Module& module, bool include_source);
void write_diagnostic_json(std::string& out, const Diagnostic& diagnostic, bool include_source);
// The "excel_worksheet_access_candidates" list, each record one compact
// object of 27 members. In the redacted form the texts taken from the code
// or the workbook, the table positions and the matched cells are null.
void write_excel_worksheet_access_candidates(std::string& out,
                                             const AnalysisDocumentContext& context);
// The "control_flow" list: every flow graph with its nodes and edges.
void write_control_flow(std::string& out, const AnalysisDocumentContext& context);

// Small value writers shared by the sections.
inline void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }
// A JSON string, or null when absent.
void write_optional_json_string(std::string& out, const std::optional<std::string>& text);
// Text printed only in the full form: as above with source, null without.
void write_source_text(std::string& out, const std::optional<std::string>& text,
                       bool include_source);
// A JSON string with source, null without.
void write_source_string(std::string& out, std::string_view text, bool include_source);
