// The inspection document and the compiled-representation section of the
// analysis document. Both are written by hand into one growing text; every
// text value goes through write_json_string.

#include <string>
#include <string_view>

#include "json.h"
#include "report.h"
#include "report_inspection.h"

namespace {

// Prints through append_unsigned, so it suits unsigned values; an absent value prints null.
template <class T>
void append_optional_number(std::string& out, const std::optional<T>& value) {
  if (value) {
    append_unsigned(out, *value);
  } else {
    out += "null";
  }
}

// Exactly `digits` lower-case hexadecimal digits, zero-padded.
void append_hex_digits(std::string& out, uint64_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += kHex[(value >> shift) & 0xF];
  }
}

// A fingerprint as a JSON string of sixteen hexadecimal digits.
void append_fingerprint(std::string& out, uint64_t value) {
  out += '"';
  append_hex_digits(out, value, 16);
  out += '"';
}

// Each text is escaped but never redacted, so callers decide whether such a list may be printed.
void append_text_list(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) out += ',';
    write_json_string(out, texts[i]);
  }
  out += ']';
}

// Kind and the numeric fields (versions and cookie) print in both forms. Every name, libid text
// and GUID byte text goes through write_source_text. The nested info objects come back as finished
// strings from the two writers below, which redact their own paths.
void write_reference(std::string& out, const VbaReference& reference, bool include_source) {
  out += "{\"kind\":";
  write_json_string(out, reference.kind);
  out += ",\"name\":";
  write_source_text(out, reference.name, include_source);
  out += ",\"extended_name\":";
  write_source_text(out, reference.extended_name, include_source);
  out += ",\"libid\":";
  write_source_text(out, reference.libid, include_source);
  out += ",\"libid_info\":";
  out += write_libid_info_json(reference.libid_info, include_source);
  out += ",\"libid_absolute\":";
  write_source_text(out, reference.libid_absolute, include_source);
  out += ",\"libid_absolute_info\":";
  out += write_project_reference_path_json(reference.libid_absolute_info, include_source);
  out += ",\"libid_relative\":";
  write_source_text(out, reference.libid_relative, include_source);
  out += ",\"libid_relative_info\":";
  out += write_project_reference_path_json(reference.libid_relative_info, include_source);
  out += ",\"major_version\":";
  append_optional_number(out, reference.major_version);
  out += ",\"minor_version\":";
  append_optional_number(out, reference.minor_version);
  out += ",\"original_libid\":";
  write_source_text(out, reference.original_libid, include_source);
  out += ",\"libid_twiddled\":";
  write_source_text(out, reference.libid_twiddled, include_source);
  out += ",\"libid_twiddled_info\":";
  out += write_libid_info_json(reference.libid_twiddled_info, include_source);
  out += ",\"libid_extended\":";
  write_source_text(out, reference.libid_extended, include_source);
  out += ",\"libid_extended_info\":";
  out += write_libid_info_json(reference.libid_extended_info, include_source);
  out += ",\"original_type_lib_guid_bytes\":";
  write_source_text(out, reference.original_type_lib_guid_bytes, include_source);
  out += ",\"cookie\":";
  append_optional_number(out, reference.cookie);
  out += '}';
}

// Values print as JSON strings, not numbers. There is no redaction inside; the only caller prints
// null instead when source is excluded.
void write_project_constants(std::string& out, const ProjectConstantMap& constants) {
  out += '[';
  bool first = true;
  for (const auto& [name, value] : constants) {  // ascending name bytes
    if (!first) out += ',';
    first = false;
    out += "{\"name\":";
    write_json_string(out, name);
    out += ",\"value\":";
    write_json_string(out, value);
    out += '}';
  }
  out += ']';
}

// ---------------------------------------------------------------------------
// Stomping and p-code parts of the inspection document

void write_finding(std::string& out, const StompingFinding& finding) {
  out += "{\"severity\":";
  write_json_string(out, stomping_severity_text(finding.severity));
  out += ",\"kind\":";
  write_json_string(out, finding_kind_text(finding.kind));
  out += ",\"description\":";
  write_json_string(out, finding.description);
  out += '}';
}

// Writes the findings comma-separated inside brackets; an empty list gives [].
void write_findings(std::string& out, const std::vector<StompingFinding>& findings) {
  out += '[';
  for (size_t i = 0; i < findings.size(); ++i) {
    if (i != 0) out += ',';
    write_finding(out, findings[i]);
  }
  out += ']';
}

// Takes no source flag, so module names and finding descriptions print the same in every form.
// Module count is the list size, and each module carries its own severity, score, line and
// procedure counts and findings.
void write_stomping(std::string& out, const StompingReport& stomping) {
  out += "{\"schema_version\":\"0.1\",\"overall_severity\":";
  write_json_string(out, stomping_severity_text(stomping.overall_severity));
  out += ",\"has_stomping\":";
  append_bool(out, stomping.has_stomping);
  out += ",\"project_findings\":";
  write_findings(out, stomping.project_findings);
  out += ",\"module_count\":";
  append_unsigned(out, stomping.modules.size());
  out += ",\"modules\":[";
  for (size_t i = 0; i < stomping.modules.size(); ++i) {
    const ModuleStompingReport& module = stomping.modules[i];
    if (i != 0) out += ',';
    out += "{\"module_name\":";
    write_json_string(out, module.module_name);
    out += ",\"severity\":";
    write_json_string(out, stomping_severity_text(module.severity));
    out += ",\"confidence_score\":";
    append_unsigned(out, module.confidence_score);
    out += ",\"is_stomped\":";
    append_bool(out, module.is_stomped);
    out += ",\"source_lines\":";
    append_unsigned(out, module.source_lines);
    out += ",\"pcode_lines\":";
    append_unsigned(out, module.pcode_lines);
    out += ",\"source_procedures\":";
    append_unsigned(out, module.source_procedures);
    out += ",\"pcode_procedures\":";
    append_unsigned(out, module.pcode_procedures);
    out += ",\"findings\":";
    write_findings(out, module.findings);
    out += '}';
  }
  out += "]}";
}

// The visitor passed to std::visit, with one overload per operand alternative, each printing a
// kind and a value. The kind is inserted without escaping, which works because every kind here is
// a fixed literal. Integers print signed; raw words, dwords and target addresses print unsigned.
struct OperandWriter {
  std::string& out;
  void text(std::string_view kind, std::string_view value) {
    out += "{\"kind\":\"";
    out += kind;
    out += "\",\"value\":";
    write_json_string(out, value);
    out += '}';
  }
  void number(std::string_view kind, uint64_t value) {
    out += "{\"kind\":\"";
    out += kind;
    out += "\",\"value\":";
    append_unsigned(out, value);
    out += '}';
  }
  void operator()(const PcodeInteger& v) {
    out += "{\"kind\":\"integer\",\"value\":";
    append_signed(out, v.value);
    out += '}';
  }
  void operator()(const PcodeFloat& v) { text("float", v.text); }
  void operator()(const PcodeDate& v) { text("date", v.text); }
  void operator()(const PcodeCurrency& v) { text("currency", v.text); }
  void operator()(const PcodeSpecialVariant& v) { text("special_variant", v.text); }
  void operator()(const PcodeStringLit& v) { text("string_lit", v.text); }
  void operator()(const PcodeNameRef& v) { text("name_ref", v.text); }
  void operator()(const PcodeRawWord& v) { number("raw_word", v.value); }
  void operator()(const PcodeRawDword& v) { number("raw_dword", v.value); }
  void operator()(const PcodeTargetAddress& v) { number("target_address", v.value); }
};

// Target name, string literal and jump target print null when absent. Operands appear in their
// stored order.
void write_instruction(std::string& out, const PcodeInstruction& instruction) {
  out += "{\"offset\":";
  append_unsigned(out, instruction.offset);
  out += ",\"opcode\":";
  append_unsigned(out, instruction.opcode);
  out += ",\"op_type\":";
  append_unsigned(out, instruction.op_type);
  out += ",\"mnemonic\":";
  write_json_string(out, instruction.mnemonic);
  out += ",\"formatted\":";
  write_json_string(out, instruction.formatted);
  out += ",\"target_name\":";
  write_optional_json_string(out, instruction.target_name);
  out += ",\"string_literal\":";
  write_optional_json_string(out, instruction.string_literal);
  out += ",\"is_call\":";
  append_bool(out, instruction.is_call);
  out += ",\"is_branch\":";
  append_bool(out, instruction.is_branch);
  out += ",\"jump_target\":";
  append_optional_number(out, instruction.jump_target);
  out += ",\"operands\":[";
  for (size_t i = 0; i < instruction.operands.size(); ++i) {
    if (i != 0) out += ',';
    std::visit(OperandWriter{out}, instruction.operands[i]);
  }
  out += "]}";
}

// Nests modules, then lines, then instructions. Each level's count comes from its list size, so
// counts always match the arrays printed beside them.
void write_pcode(std::string& out, const std::vector<ModuleDisassembly>& disassemblies) {
  out += "{\"schema_version\":\"0.1\",\"module_count\":";
  append_unsigned(out, disassemblies.size());
  out += ",\"modules\":[";
  for (size_t m = 0; m < disassemblies.size(); ++m) {
    const ModuleDisassembly& module = disassemblies[m];
    if (m != 0) out += ',';
    out += "{\"module_name\":";
    write_json_string(out, module.module_name);
    out += ",\"line_count\":";
    append_unsigned(out, module.lines.size());
    out += ",\"declared_procedures\":";
    append_text_list(out, module.declared_procedures);
    out += ",\"called_procedures\":";
    append_text_list(out, module.called_procedures);
    out += ",\"string_literals\":";
    append_text_list(out, module.string_literals);
    out += ",\"lines\":[";
    for (size_t l = 0; l < module.lines.size(); ++l) {
      const PcodeLine& line = module.lines[l];
      if (l != 0) out += ',';
      out += "{\"source_line\":";
      append_unsigned(out, line.source_line);
      out += ",\"instruction_count\":";
      append_unsigned(out, line.instructions.size());
      out += ",\"instructions\":[";
      for (size_t i = 0; i < line.instructions.size(); ++i) {
        if (i != 0) out += ',';
        write_instruction(out, line.instructions[i]);
      }
      out += "]}";
    }
    out += "]}";
  }
  out += "]}";
}

}  // namespace

// Returns a finished text rather than appending, so the caller can paste it after a key. No info
// gives null. GUID, versions and lcid always print; path and display name become null without
// source.
std::string write_libid_info_json(const std::optional<LibidInfo>& info, bool include_source) {
  if (!info) return "null";
  std::string out = "{\"path_kind\":";
  write_json_string(out, info->path_kind);
  out += ",\"guid\":";
  write_json_string(out, info->guid);
  out += ",\"major_version\":";
  append_unsigned(out, info->major_version);
  out += ",\"minor_version\":";
  append_unsigned(out, info->minor_version);
  out += ",\"lcid\":";
  append_unsigned(out, info->lcid);
  out += ",\"path\":";
  write_source_string(out, info->path, include_source);
  out += ",\"display_name\":";
  write_source_string(out, info->display_name, include_source);
  out += '}';
  return out;
}

// No path gives null; otherwise project kind always prints and the path only with source.
std::string write_project_reference_path_json(const std::optional<ProjectReferencePath>& path,
                                              bool include_source) {
  if (!path) return "null";
  std::string out = "{\"project_kind\":";
  write_json_string(out, path->project_kind);
  out += ",\"path\":";
  write_source_string(out, path->path, include_source);
  out += '}';
  return out;
}

// A null project prints the same fixed text as the source-input section. Otherwise status, counts,
// lengths and fingerprints print in both forms, while names, reference texts, constants and stream
// names are redacted.
void write_compiled_representation_json(std::string& out, const ExtractedProject* project_or_null,
                                        bool include_source) {
  if (project_or_null == nullptr) {
    out +=
        "{\n"
        "    \"status\": \"not_present_in_source_input\",\n"
        "    \"pcode_disassembled\": false,\n"
        "    \"pcode_verified\": false\n"
        "  }";
    return;
  }
  const ExtractedProject& project = *project_or_null;
  out += "{\n    \"status\": ";
  write_json_string(out, project.status);
  out += ",\n    \"project_name\": ";
  write_source_text(out, project.project_name, include_source);
  out += ",\n    \"system_kind\": ";
  append_optional_number(out, project.system_kind);
  out += ",\n    \"project_version_tag\": ";
  // The tag prints as "0x" plus four hex digits; a tag of 178 gives "0x00b2".
  if (project.project_version_tag) {
    out += "\"0x";
    append_hex_digits(out, *project.project_version_tag, 4);
    out += '"';
  } else {
    out += "null";
  }
  out += ",\n    \"pcode_disassembled\": false,\n    \"pcode_verified\": false";
  out += ",\n    \"code_page\": ";
  append_optional_number(out, project.code_page);
  out += ",\n    \"reference_count\": ";
  append_unsigned(out, project.references.size());
  out += ",\n    \"references\": [";
  for (size_t i = 0; i < project.references.size(); ++i) {
    if (i != 0) out += ',';
    write_reference(out, project.references[i], include_source);
  }
  out += "],\n    \"project_constants\": ";
  // The whole constant list becomes null without source rather than being redacted entry by entry.
  if (include_source) {
    write_project_constants(out, project.project_constants);
  } else {
    out += "null";
  }
  out += ",\n    \"project_cache\": {\"length\": ";
  append_unsigned(out, project.project_cache.length);
  out += ", \"fingerprint_fnv1a64\": ";
  append_fingerprint(out, project.project_cache.fingerprint_fnv1a64);
  out += "},\n    \"srp_cache_count\": ";
  append_unsigned(out, project.srp_caches.size());
  out += ",\n    \"srp_caches\": [";
  // The stream name is redacted, but length, fingerprint and the fixed interpretation text print
  // in both forms.
  for (size_t i = 0; i < project.srp_caches.size(); ++i) {
    const SrpCacheEntry& entry = project.srp_caches[i];
    if (i != 0) out += ',';
    out += "{\"stream_name\":";
    write_source_string(out, entry.stream_name, include_source);
    out += ",\"length\":";
    append_unsigned(out, entry.length);
    out += ",\"fingerprint_fnv1a64\":";
    append_fingerprint(out, entry.fingerprint_fnv1a64);
    out += ",\"interpretation\":\"opaque version-dependent SRP cache; ignored on read\"}";
  }
  out += "],\n    \"module_caches\": [";
  for (size_t i = 0; i < project.modules.size(); ++i) {
    const ExtractedModule& module = project.modules[i];
    if (i != 0) out += ',';
    out += "{\"module\":";
    if (include_source) {
      write_json_string(out, module.name);
    } else {
      // By position in the project's module list, modules without source
      // included.
      out += "\"module_";
      append_unsigned(out, i);
      out += '"';
    }
    out += ",\"length\":";
    append_unsigned(out, module.cache_length);
    out += ",\"fingerprint_fnv1a64\":";
    append_fingerprint(out, module.cache_fingerprint_fnv1a64);
    out += ",\"pcode_layout_status\":";
    write_json_string(out, module.pcode_layout_status);
    out += '}';
  }
  out += "]\n  }";
}

// Writes the full analysis text first, then reserves its size plus room for the wrapper and embeds
// it whole under "analysis". The analysis keeps its own trailing line feed inside the object. An
// absent project name prints as an empty string, and the name prints without regard to
// include_source. Stomping and p-code sections are written with no source flag.
std::string write_inspection_json(const InspectionResult& result, bool include_source) {
  const std::string analysis = write_analysis_json(result.analysis, &result.project, include_source);
  std::string out;
  out.reserve(analysis.size() + 4096);
  out += "{\"schema_version\":\"0.1\",\"project_name\":";
  write_json_string(out, result.project.project_name ? *result.project.project_name : "");
  out += ",\"analysis\":";
  out += analysis;
  out += ",\"stomping\":";
  write_stomping(out, result.stomping);
  out += ",\"pcode\":";
  write_pcode(out, result.module_disassemblies);
  out += '}';
  return out;
}
