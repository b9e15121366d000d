// The frame of the analysis document: opening, header, the top-level keys in
// their fixed order, the diagnostics with the extraction notes, and the close.

#include <malloc.h>

#include "container/extract.h"
#include "report/report.h"
#include "report/report_inspection.h"
#include "report/report_interprocedural.h"

namespace {

using Layout = JsonWriter::Layout;

// Lists this large or larger are handed back to the system when they go:
// their records' own small blocks would otherwise stay with the allocator
// while the rest of a long document is written. Smaller lists leave the
// allocator as it is (returning memory costs a walk over its free blocks).
constexpr size_t kReturnedBytes = size_t{32} << 20;

template <class... Records>
void give_back(std::vector<Records>&... lists) {
  const size_t bytes = (size_t{0} + ... + (lists.capacity() * sizeof(Records)));
  (std::vector<Records>().swap(lists), ...);
  if (bytes >= kReturnedBytes) ::malloc_trim(0);
}

// The parsed expressions of every statement: the analysis is done with them
// and the document prints statements by their texts. On a module of millions
// of statements they are a good part of the whole analysis.
void give_back_parsed_parts(AnalysisResult& result) {
  size_t statements = 0;
  for (Module& module : result.modules) {
    for (Procedure& procedure : module.procedures) {
      std::vector<std::vector<Statement>*> lists{&procedure.statements};
      while (!lists.empty()) {
        std::vector<Statement>& list = *lists.back();
        lists.pop_back();
        for (Statement& statement : list) {
          statement.parsed_expression.reset();
          statement.parsed_target.reset();
          if (statement.loop) {
            statement.loop->parsed_loop_start.reset();
            statement.loop->parsed_loop_end.reset();
            statement.loop->parsed_loop_step.reset();
            statement.loop->parsed_post_condition.reset();
          }
          if (!statement.children.empty()) lists.push_back(&statement.children);
        }
        statements += list.size();
      }
    }
  }
  if (statements * sizeof(Expression) >= kReturnedBytes) ::malloc_trim(0);
}

// The procedure bodies: only the modules' own section prints them; the later
// sections read module, procedure and parameter names alone.
void give_back_statements(AnalysisResult& result) {
  size_t bytes = 0;
  for (Module& module : result.modules) {
    for (Procedure& procedure : module.procedures) {
      bytes += procedure.statements.capacity() * sizeof(Statement);
      std::vector<Statement>().swap(procedure.statements);
    }
    std::vector<Statement>().swap(module.module_statements);
  }
  if (bytes >= kReturnedBytes) ::malloc_trim(0);
}

// The twenty-four header lines; the frame puts each on its own line.
void write_header(JsonWriter& w, const AnalysisResult& r) {
  w.key("schema_version").string("0.1");
  w.key("input_kind").string(r.input_kind);
  w.key("host_profile").string(host_profile_text(r.host_profile));
  w.key("code_executed").boolean(false);
  w.key("external_network_used").boolean(false);
  w.key("semantic_analysis_complete").boolean(r.semantic_analysis_complete);
  w.key("path_enumeration_truncated").boolean(r.path_enumeration_truncated);
  w.key("data_flow_paths_truncated").boolean(r.data_flow_paths_truncated);
  w.key("data_flow_path_unassociated_count").number(r.data_flow_path_unassociated_count);
  w.key("interprocedural_data_flow_paths_truncated")
      .boolean(r.interprocedural_data_flow_paths_truncated);
  w.key("interprocedural_argument_value_paths_truncated")
      .boolean(r.interprocedural_argument_value_paths_truncated);
  w.key("interprocedural_argument_composition_paths_truncated")
      .boolean(r.interprocedural_argument_composition_paths_truncated);
  w.key("interprocedural_return_paths_truncated")
      .boolean(r.interprocedural_return_paths_truncated);
  w.key("interprocedural_return_compositions_truncated")
      .boolean(r.interprocedural_return_compositions_truncated);
  w.key("interprocedural_byref_write_paths_truncated")
      .boolean(r.interprocedural_byref_write_paths_truncated);
  w.key("interprocedural_byref_value_paths_truncated")
      .boolean(r.interprocedural_byref_value_paths_truncated);
  w.key("interprocedural_error_paths_truncated").boolean(r.interprocedural_error_paths_truncated);
  w.key("data_access_paths_truncated").boolean(r.data_access_paths_truncated);
  w.key("data_access_path_unassociated_count").number(r.data_access_path_unassociated_count);
  w.key("path_value_flows_truncated").boolean(r.path_value_flows_truncated);
  w.key("path_aliases_truncated").boolean(r.path_aliases_truncated);
  w.key("path_alias_dispatches_truncated").boolean(r.path_alias_dispatches_truncated);
  w.key("data_access_value_flows_truncated").boolean(r.data_access_value_flows_truncated);
  w.key("data_access_predicate_unassociated_count")
      .number(r.data_access_predicate_unassociated_count);
}

// An extraction note as a diagnostic of its own. Without source text only the
// notes of fixed wording keep their text: the others name things of the file.
void write_extract_entry_json(JsonWriter& w, const std::string& note) {
  w.object([&] {
    w.key("code").string("EXTRACT");
    w.key("severity").string("warning");
    w.key("message");
    if (w.include_source() || is_fixed_extraction_note(note)) {
      w.string(note);
    } else {
      w.null();
    }
    w.key("source").null();
    w.key("line").number(0);
    w.key("column").number(0);
  });
}

}  // namespace

AnalysisDocumentContext make_document_context(const AnalysisResult& result,
                                              bool include_source) {
  AnalysisDocumentContext context{result, include_source, {}, {}};
  if (include_source) {
    context.enums = build_enum_type_index(result.modules);
  } else {
    context.redaction = build_redaction_index(result.modules);
  }
  return context;
}

void write_diagnostic_json(JsonWriter& w, const Diagnostic& diagnostic) {
  w.object([&] {
    w.key("code").string(diagnostic.code);
    w.key("severity").string(severity_text(diagnostic.severity));
    w.key("message").source_string(diagnostic.message);
    w.key("source").source_string(diagnostic.source);
    w.key("line").number(diagnostic.line);
    w.key("column").number(diagnostic.column);
  });
}

// Writes the document of `result`. With `spent` (the same result, which the
// caller gives up) each list goes back to the system once no later part of
// the document reads it, so that a long document is not held beside the whole
// analysis it describes.
void write_document(JsonWriter& w, const AnalysisResult& result,
                    const ExtractedProject* project_or_null, AnalysisResult* spent) {
  if (spent != nullptr) {
    give_back(spent->procedure_summaries);  // never printed
    give_back_parsed_parts(*spent);
  }
  const AnalysisDocumentContext context = make_document_context(result, w.include_source());
  w.begin_object(Layout::kLines);
  write_header(w, result);

  w.key("workbook_structure");
  write_workbook_structure_json(w, project_or_null);
  // An inspection describes its project's streams and caches here.
  w.key("compiled_representation");
  write_compiled_representation_json(w, project_or_null);
  w.key("selected_compile_constants");
  write_selected_compile_constants(w, context);
  w.key("modules");
  write_modules(w, context);
  if (spent != nullptr) give_back_statements(*spent);
  w.key("calls");
  write_calls(w, context);
  w.key("references");
  write_references(w, context);
  if (spent != nullptr) give_back(spent->references);
  w.key("data_access_candidates");
  write_data_access_candidates(w, context);
  w.key("excel_worksheet_access_candidates");
  write_excel_worksheet_access_candidates(w, context);
  if (spent != nullptr) give_back(spent->excel_worksheet_access_candidates);
  w.key("data_flow_candidates");
  write_data_flow_candidates(w, context);
  w.key("data_flow_paths");
  write_data_flow_paths(w, context);
  if (spent != nullptr) give_back(spent->data_flow_paths);
  w.key("interprocedural_data_flow_paths");
  write_interprocedural_data_flow_paths(w, context);
  if (spent != nullptr) give_back(spent->interprocedural_data_flow_paths);
  w.key("interprocedural_argument_value_paths");
  write_interprocedural_argument_value_paths(w, context);
  w.key("interprocedural_argument_composition_paths");
  write_interprocedural_argument_composition_paths(w, context);
  if (spent != nullptr) give_back(spent->interprocedural_argument_composition_paths);
  w.key("interprocedural_return_paths");
  write_interprocedural_return_paths(w, context);
  w.key("interprocedural_return_compositions");
  write_interprocedural_return_compositions(w, context);
  if (spent != nullptr) give_back(spent->interprocedural_return_paths, spent->interprocedural_return_compositions);
  w.key("interprocedural_byref_write_paths");
  write_interprocedural_byref_write_paths(w, context);
  w.key("interprocedural_byref_value_paths");
  write_interprocedural_byref_value_paths(w, context);
  if (spent != nullptr) give_back(spent->interprocedural_argument_value_paths, spent->interprocedural_byref_write_paths, spent->interprocedural_byref_value_paths);
  w.key("interprocedural_error_paths");
  write_interprocedural_error_paths(w, context);
  if (spent != nullptr) give_back(spent->interprocedural_error_paths, spent->calls, spent->data_flow_candidates);
  w.key("path_value_flows");
  write_path_value_flows(w, context);
  w.key("path_aliases");
  write_path_aliases(w, context);
  w.key("path_alias_dispatches");
  write_path_alias_dispatches(w, context);
  if (spent != nullptr) give_back(spent->path_value_flows, spent->path_aliases, spent->path_alias_dispatches);
  w.key("data_access_paths");
  write_data_access_paths(w, context);
  if (spent != nullptr) give_back(spent->data_access_candidates, spent->data_access_paths);
  w.key("data_access_value_flows");
  write_data_access_value_flows(w, context);
  w.key("data_access_predicates");
  write_data_access_predicates(w, context);
  if (spent != nullptr) give_back(spent->data_access_value_flows, spent->data_access_predicates);
  w.key("type_facts");
  write_type_facts(w, context);
  if (spent != nullptr) give_back(spent->type_facts);
  w.key("error_handling");
  write_error_handling(w, context);
  if (spent != nullptr) give_back(spent->error_handling);
  w.key("control_flow");
  write_control_flow(w, context);
  w.key("entry_points");
  write_entry_points(w, context);
  w.key("paths");
  write_paths(w, context);
  w.key("decision_table");
  write_decision_table(w, context);
  if (spent != nullptr) give_back(spent->paths, spent->decision_table);
  if (spent != nullptr) give_back(spent->control_flow);

  w.key("diagnostics").array([&] {
    for (const Diagnostic& diagnostic : result.diagnostics) write_diagnostic_json(w, diagnostic);
    if (project_or_null != nullptr) {
      for (const std::string& note : project_or_null->warnings) write_extract_entry_json(w, note);
    }
  });
  w.end_object();
  w.final_line_feed();
}

void write_analysis_document(JsonWriter& w, const AnalysisResult& result,
                             const ExtractedProject* project_or_null) {
  write_document(w, result, project_or_null, nullptr);
}

void write_spent_analysis_document(JsonWriter& w, AnalysisResult& result,
                                   const ExtractedProject* project_or_null) {
  write_document(w, result, project_or_null, &result);
}

void write_analysis_json(DocumentText& out, const AnalysisResult& result,
                         const ExtractedProject* project_or_null, bool include_source) {
  JsonWriter w(out, include_source);
  write_analysis_document(w, result, project_or_null);
}

void write_analysis_json(DocumentText& out, AnalysisResult&& result,
                         const ExtractedProject* project_or_null, bool include_source) {
  JsonWriter w(out, include_source);
  write_spent_analysis_document(w, result, project_or_null);
}

std::string write_analysis_json(const AnalysisResult& result,
                                const ExtractedProject* project_or_null, bool include_source) {
  DocumentText text;
  write_analysis_json(text, result, project_or_null, include_source);
  return text.take_string();
}
