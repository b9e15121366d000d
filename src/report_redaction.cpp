// The replacement identifiers of the redacted document and the small list
// writers shared by the sections.

#include "identifier.h"
#include "json.h"
#include "report.h"

// Builds case-insensitive maps from ASCII-lowercased name to position: one for modules, and one
// per module for its procedures. When names repeat, the first position wins. For example, modules
// "A" at 0 and "a" at 2 both resolve to 0.
RedactionIndex build_redaction_index(std::span<const Module> modules) {
  RedactionIndex index;
  index.module_by_name.reserve(modules.size());
  // resize, not reserve, so an entry exists for every module. A lookup can then index with any
  // position the module map returns, including the fallback 0.
  index.procedure_by_name.resize(modules.size());
  for (size_t m = 0; m < modules.size(); ++m) {
    // emplace keeps the first position of a name.
    index.module_by_name.emplace(ascii_lowercase(modules[m].name), m);
    auto& procedures = index.procedure_by_name[m];
    procedures.reserve(modules[m].procedures.size());
    for (size_t p = 0; p < modules[m].procedures.size(); ++p) {
      procedures.emplace(ascii_lowercase(modules[m].procedures[p].name), p);
    }
  }
  return index;
}

size_t redacted_module_position(const RedactionIndex& index, std::string_view module_name) {
  auto it = index.module_by_name.find(ascii_lowercase(module_name));
  // An unknown module name resolves to 0, so it prints as "module_0".
  return it == index.module_by_name.end() ? 0 : it->second;
}

size_t redacted_procedure_position(const RedactionIndex& index, std::string_view module_name,
                                   std::string_view procedure_name) {
  // With no modules there is no procedure map to index, so position 0 is returned.
  if (index.procedure_by_name.empty()) return 0;
  // An unknown module name falls back to the first module.
  const auto& procedures =
      index.procedure_by_name[redacted_module_position(index, module_name)];
  auto it = procedures.find(ascii_lowercase(procedure_name));
  // An unknown procedure name likewise resolves to position 0.
  return it == procedures.end() ? 0 : it->second;
}

void write_identifier_json(std::string& out, std::string_view prefix, uint64_t n) {
  out += '"';
  out += prefix;
  out += '_';
  append_unsigned(out, n);
  out += '"';
}

void write_module_ref_json(std::string& out, const RedactionIndex& index,
                           std::string_view module_name, bool include_source) {
  if (include_source) {
    write_json_string(out, module_name);
  } else {
    write_identifier_json(out, "module", redacted_module_position(index, module_name));
  }
}

void write_procedure_ref_json(std::string& out, const RedactionIndex& index,
                              std::string_view module_name,
                              std::optional<std::string_view> procedure_name,
                              bool include_source) {
  if (!procedure_name) {
    out += "null";
  } else if (include_source) {
    write_json_string(out, *procedure_name);
  } else {
    write_identifier_json(out, "procedure",
                          redacted_procedure_position(index, module_name, *procedure_name));
  }
}

void write_module_and_procedure(JsonWriter& w, const AnalysisDocumentContext& context,
                                std::string_view module,
                                std::optional<std::string_view> procedure) {
  // An empty raw value puts the key's separator; the reference follows it.
  w.key("module");
  w.raw("");
  write_module_ref_json(w.text(), context.redaction, module, context.include_source);
  w.key("procedure");
  w.raw("");
  write_procedure_ref_json(w.text(), context.redaction, module, procedure,
                           context.include_source);
}

// Redacted conditions are named by role, record number and index in the list. For example, role
// "error_caller", record 3 and the second condition give "error_caller_condition_3_1".
void write_condition_list_json(std::string& out, std::span<const std::string> conditions,
                               bool include_source, std::string_view role,
                               uint64_t record_number) {
  out += '[';
  for (size_t j = 0; j < conditions.size(); ++j) {
    if (j) out += ',';
    if (include_source) {
      write_json_string(out, conditions[j]);
    } else {
      out += '"';
      out += role;
      out += "_condition_";
      append_unsigned(out, record_number);
      out += '_';
      append_unsigned(out, j);
      out += '"';
    }
  }
  out += ']';
}

void write_id_list_json(std::string& out, std::span<const uint64_t> ids) {
  out += '[';
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ',';
    append_unsigned(out, ids[i]);
  }
  out += ']';
}

// The checks are case-sensitive substring tests and the first match wins. Text holding both "=
// True" and "case" is labelled "condition true". An absent condition gives nullopt, and text that
// matches nothing gives "branch condition".
std::optional<std::string_view> edge_condition_label(
    const std::optional<std::string>& condition) {
  if (!condition) return std::nullopt;
  const std::string& text = *condition;
  if (text.find("= True") != std::string::npos) return "condition true";
  if (text.find("= False") != std::string::npos) return "condition false";
  if (text.find("iteration") != std::string::npos) return "next iteration";
  if (text.find("case") != std::string::npos) return "case selection";
  return "branch condition";
}
