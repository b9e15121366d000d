// The frame of the analysis document: opening, header, the top-level keys in
// their fixed order, the diagnostics with the extraction notes, and the close.

#include "extract.h"
#include "json.h"
#include "report.h"
#include "report_inspection.h"

namespace {

// The value is pasted raw, so the caller must pass finished JSON: the schema version goes in with
// its own quotes, as "\"0.1\"". Every header line ends with a comma and line feed because the
// workbook_structure key always follows the header.
void header_line(std::string& out, std::string_view key, std::string_view value) {
  out += "  \"";
  out += key;
  out += "\": ";
  out += value;
  out += ",\n";
}

void header_flag(std::string& out, std::string_view key, bool value) {
  header_line(out, key, value ? "true" : "false");
}

// Same layout as header_line for an unsigned count, written by append_unsigned instead of a
// prepared text.
void header_count(std::string& out, std::string_view key, uint64_t value) {
  out += "  \"";
  out += key;
  out += "\": ";
  append_unsigned(out, value);
  out += ",\n";
}

// code_executed and external_network_used are literal false and do not come from the result. The
// other flags and counts are copied from the result in this fixed order.
void write_header(std::string& out, const AnalysisResult& r) {
  header_line(out, "schema_version", "\"0.1\"");
  out += "  \"input_kind\": ";
  write_json_string(out, r.input_kind);
  out += ",\n";
  out += "  \"host_profile\": ";
  write_json_string(out, host_profile_text(r.host_profile));
  out += ",\n";
  header_flag(out, "code_executed", false);
  header_flag(out, "external_network_used", false);
  header_flag(out, "semantic_analysis_complete", r.semantic_analysis_complete);
  header_flag(out, "path_enumeration_truncated", r.path_enumeration_truncated);
  header_flag(out, "data_flow_paths_truncated", r.data_flow_paths_truncated);
  header_count(out, "data_flow_path_unassociated_count", r.data_flow_path_unassociated_count);
  header_flag(out, "interprocedural_data_flow_paths_truncated",
              r.interprocedural_data_flow_paths_truncated);
  header_flag(out, "interprocedural_argument_value_paths_truncated",
              r.interprocedural_argument_value_paths_truncated);
  header_flag(out, "interprocedural_argument_composition_paths_truncated",
              r.interprocedural_argument_composition_paths_truncated);
  header_flag(out, "interprocedural_return_paths_truncated",
              r.interprocedural_return_paths_truncated);
  header_flag(out, "interprocedural_return_compositions_truncated",
              r.interprocedural_return_compositions_truncated);
  header_flag(out, "interprocedural_byref_write_paths_truncated",
              r.interprocedural_byref_write_paths_truncated);
  header_flag(out, "interprocedural_byref_value_paths_truncated",
              r.interprocedural_byref_value_paths_truncated);
  header_flag(out, "interprocedural_error_paths_truncated",
              r.interprocedural_error_paths_truncated);
  header_flag(out, "data_access_paths_truncated", r.data_access_paths_truncated);
  header_count(out, "data_access_path_unassociated_count",
               r.data_access_path_unassociated_count);
  header_flag(out, "path_value_flows_truncated", r.path_value_flows_truncated);
  header_flag(out, "path_aliases_truncated", r.path_aliases_truncated);
  header_flag(out, "path_alias_dispatches_truncated", r.path_alias_dispatches_truncated);
  header_flag(out, "data_access_value_flows_truncated", r.data_access_value_flows_truncated);
  header_count(out, "data_access_predicate_unassociated_count",
               r.data_access_predicate_unassociated_count);
}

// Every top-level key after the first is preceded by "," and a line feed.
void next_key(std::string& out, std::string_view key) {
  out += ",\n  \"";
  out += key;
  out += "\": ";
}

// The fixed section for input with no project, indented to sit at the document's second level with
// its closing brace at two spaces.
void write_source_input_compiled_representation(std::string& out) {
  out +=
      "{\n"
      "    \"status\": \"not_present_in_source_input\",\n"
      "    \"pcode_disassembled\": false,\n"
      "    \"pcode_verified\": false\n"
      "  }";
}

// One such entry is printed per project warning. Message and source are null in both forms, so the
// warning's text never reaches the document.
constexpr std::string_view kExtractEntry =
    R"({"code":"EXTRACT","severity":"warning","message":null,"source":null,"line":0,"column":0})";

// The lists whose records later phases will produce. Until a list has its
// records and its entry writer, it prints as an empty list; each writer
// takes the place of its line here, in this order.
void write_later_lists_up_to_type_facts(std::string& out, const AnalysisDocumentContext& context) {
  next_key(out, "calls");
  out += "[]";
  next_key(out, "references");
  out += "[]";
  next_key(out, "data_access_candidates");
  out += "[]";
  next_key(out, "excel_worksheet_access_candidates");
  // Of these lists only this one and control_flow are filled by a writer here; every other key
  // prints an empty list.
  write_excel_worksheet_access_candidates(out, context);
  next_key(out, "data_flow_candidates");
  out += "[]";
  next_key(out, "data_flow_paths");
  out += "[]";
  next_key(out, "interprocedural_data_flow_paths");
  out += "[]";
  next_key(out, "interprocedural_argument_value_paths");
  out += "[]";
  next_key(out, "interprocedural_argument_composition_paths");
  out += "[]";
  next_key(out, "interprocedural_return_paths");
  out += "[]";
  next_key(out, "interprocedural_return_compositions");
  out += "[]";
  next_key(out, "interprocedural_byref_write_paths");
  out += "[]";
  next_key(out, "interprocedural_byref_value_paths");
  out += "[]";
  next_key(out, "interprocedural_error_paths");
  out += "[]";
  next_key(out, "path_value_flows");
  out += "[]";
  next_key(out, "path_aliases");
  out += "[]";
  next_key(out, "path_alias_dispatches");
  out += "[]";
  next_key(out, "data_access_paths");
  out += "[]";
  next_key(out, "data_access_value_flows");
  out += "[]";
  next_key(out, "data_access_predicates");
  out += "[]";
  next_key(out, "type_facts");
  out += "[]";
  next_key(out, "error_handling");
  out += "[]";
  next_key(out, "control_flow");
  write_control_flow(out, context);
  next_key(out, "entry_points");
  out += "[]";
  next_key(out, "paths");
  out += "[]";
  next_key(out, "decision_table");
  out += "[]";
}

// Sums the module source sizes. For example, 10,000 source bytes and 3 diagnostics give 40,000 +
// 4,096 + 384 = 44,480 bytes with source, and 20,000 + 4,096 + 384 = 24,480 without.
uint64_t estimated_size(const AnalysisResult& result, bool include_source) {
  uint64_t source_bytes = 0;
  for (const Module& module : result.modules) source_bytes += module.source.size();
  // Real projects give about 3.6 bytes of document per byte of source with
  // the source (the source itself, statement texts, names and the fixed keys
  // of every record) and about 1.8 without. Reserving a little more avoids
  // growing the text by doubling, which holds the old and the new copy at
  // once; pages reserved but never written are not resident.
  uint64_t estimate = include_source ? source_bytes * 4 : source_bytes * 2;
  estimate += 4096 + result.diagnostics.size() * 128;
  return estimate;
}

}  // namespace

// An absent text prints null, and a present one prints as an escaped JSON string.
void write_optional_json_string(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    write_json_string(out, *text);
  } else {
    out += "null";
  }
}

// Without source the result is null whether or not a text is present; with source, an absent text
// is also null.
void write_source_text(std::string& out, const std::optional<std::string>& text,
                       bool include_source) {
  if (include_source) {
    write_optional_json_string(out, text);
  } else {
    out += "null";
  }
}

void write_source_string(std::string& out, std::string_view text, bool include_source) {
  if (include_source) {
    write_json_string(out, text);
  } else {
    out += "null";
  }
}

// Only one index is built, chosen by the form: the enum type index with source, the redaction
// index without. The other stays empty, so readers of the context must use the one that matches
// include_source.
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

// Code, severity, line and column print in both forms; message and source are null without source.
void write_diagnostic_json(std::string& out, const Diagnostic& diagnostic, bool include_source) {
  out += "{\"code\":";
  write_json_string(out, diagnostic.code);
  out += ",\"severity\":";
  write_json_string(out, severity_text(diagnostic.severity));
  out += ",\"message\":";
  write_source_string(out, diagnostic.message, include_source);
  out += ",\"source\":";
  write_source_string(out, diagnostic.source, include_source);
  out += ",\"line\":";
  append_unsigned(out, diagnostic.line);
  out += ",\"column\":";
  append_unsigned(out, diagnostic.column);
  out += '}';
}

// Steps run in document order because every section is appended to one string. The header's
// trailing comma lets workbook_structure follow with no separator, and each later key comes
// through next_key.
std::string write_analysis_json(const AnalysisResult& result,
                                const ExtractedProject* project_or_null, bool include_source) {
  const AnalysisDocumentContext context = make_document_context(result, include_source);
  std::string out;
  // Reserves from the estimate above. The text can still grow beyond it if the document turns out
  // larger.
  out.reserve(static_cast<size_t>(estimated_size(result, include_source)));

  out += "{\n";
  write_header(out, result);

  out += "  \"workbook_structure\": ";
  write_workbook_structure_json(out, project_or_null, include_source);

  next_key(out, "compiled_representation");
  // An inspection describes its project's streams and caches here.
  if (project_or_null != nullptr) {
    write_compiled_representation_json(out, project_or_null, include_source);
  } else {
    write_source_input_compiled_representation(out);
  }

  next_key(out, "selected_compile_constants");
  write_selected_compile_constants(out, context);

  next_key(out, "modules");
  write_modules(out, context);

  write_later_lists_up_to_type_facts(out, context);

  next_key(out, "diagnostics");
  out += '[';
  // One first flag spans both loops, so project warnings follow diagnostics with exactly one comma
  // between entries. With no diagnostics and two warnings the list is two EXTRACT entries and no
  // leading comma.
  bool first = true;
  for (const Diagnostic& diagnostic : result.diagnostics) {
    if (!first) out += ',';
    first = false;
    write_diagnostic_json(out, diagnostic, include_source);
  }
  if (project_or_null != nullptr) {
    // The warning's own text is never printed, with or without source.
    for (size_t i = 0; i < project_or_null->warnings.size(); ++i) {
      if (!first) out += ',';
      first = false;
      out += kExtractEntry;
    }
  }
  // Closes the diagnostics list and the document, ending the text with a line feed.
  out += "]\n}\n";
  return out;
}
