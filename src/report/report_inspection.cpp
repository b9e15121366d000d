// The inspection document and the compiled-representation section of the
// analysis document. Both are written by hand into one growing text; every
// text value goes through write_json_string.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "report/report.h"
#include "report/report_inspection.h"

namespace {

using Layout = JsonWriter::Layout;

// A fingerprint as a JSON string of sixteen hexadecimal digits.
void write_fingerprint(JsonWriter& w, uint64_t value) {
  std::string digits;
  append_unsigned(digits, value, 16, 16);
  w.string(digits);
}

void write_libid_info(JsonWriter& w, const std::optional<LibidInfo>& info) {
  w.optional_object(info, [&](const LibidInfo& i) {
    w.key("path_kind").string(i.path_kind);
    w.key("guid").string(i.guid);
    w.key("major_version").number(i.major_version);
    w.key("minor_version").number(i.minor_version);
    w.key("lcid").number(i.lcid);
    w.key("path").source_string(i.path);
    w.key("display_name").source_string(i.display_name);
  });
}

void write_project_reference_path(JsonWriter& w, const std::optional<ProjectReferencePath>& path) {
  w.optional_object(path, [&](const ProjectReferencePath& p) {
    w.key("project_kind").string(p.project_kind);
    w.key("path").source_string(p.path);
  });
}

void write_reference(JsonWriter& w, const VbaReference& reference) {
  w.object([&] {
    w.key("kind").string(reference.kind);
    w.key("name").source_text(reference.name);
    w.key("extended_name").source_text(reference.extended_name);
    w.key("libid").source_text(reference.libid);
    w.key("libid_info");
    write_libid_info(w, reference.libid_info);
    w.key("libid_absolute").source_text(reference.libid_absolute);
    w.key("libid_absolute_info");
    write_project_reference_path(w, reference.libid_absolute_info);
    w.key("libid_relative").source_text(reference.libid_relative);
    w.key("libid_relative_info");
    write_project_reference_path(w, reference.libid_relative_info);
    w.key("major_version").optional_number(reference.major_version);
    w.key("minor_version").optional_number(reference.minor_version);
    w.key("original_libid").source_text(reference.original_libid);
    w.key("libid_twiddled").source_text(reference.libid_twiddled);
    w.key("libid_twiddled_info");
    write_libid_info(w, reference.libid_twiddled_info);
    w.key("libid_extended").source_text(reference.libid_extended);
    w.key("libid_extended_info");
    write_libid_info(w, reference.libid_extended_info);
    w.key("original_type_lib_guid_bytes").source_text(reference.original_type_lib_guid_bytes);
    w.key("cookie").optional_number(reference.cookie);
  });
}

void write_project_constants(JsonWriter& w, const ProjectConstantMap& constants) {
  w.begin_array();
  for (const auto& [name, value] : constants) {  // ascending name bytes
    w.object([&] {
      w.key("name").string(name);
      w.key("value").string(value);
    });
  }
  w.end_array();
}

void write_project_representation(JsonWriter& w, const ExtractedProject& project) {
  w.begin_object(Layout::kLines);
  w.key("status").string(project.status);
  w.key("project_name").source_text(project.project_name);
  w.key("system_kind").optional_number(project.system_kind);
  w.key("project_version_tag");
  if (project.project_version_tag) {
    std::string tag = "0x";
    append_unsigned(tag, *project.project_version_tag, 16, 4);
    w.string(tag);
  } else {
    w.null();
  }
  w.key("pcode_disassembled").boolean(false);
  w.key("pcode_verified").boolean(false);
  w.key("code_page").optional_number(project.code_page);
  w.key("reference_count").number(project.references.size());
  w.key("references").array_of(project.references,
                               [&](const VbaReference& reference) { write_reference(w, reference); });
  w.key("project_constants");
  if (w.include_source()) {
    write_project_constants(w, project.project_constants);
  } else {
    w.null();
  }
  w.key("project_cache").object(
      [&] {
        w.key("length").number(project.project_cache.length);
        w.key("fingerprint_fnv1a64");
        write_fingerprint(w, project.project_cache.fingerprint_fnv1a64);
      },
      Layout::kSpaced);
  w.key("srp_cache_count").number(project.srp_caches.size());
  w.key("srp_caches").array_of(project.srp_caches, [&](const SrpCacheEntry& entry) {
    w.object([&] {
      w.key("stream_name").source_string(entry.stream_name);
      w.key("length").number(entry.length);
      w.key("fingerprint_fnv1a64");
      write_fingerprint(w, entry.fingerprint_fnv1a64);
      w.key("interpretation").string("opaque version-dependent SRP cache; ignored on read");
    });
  });
  w.key("module_caches").array([&] {
    for (size_t i = 0; i < project.modules.size(); ++i) {
      const ExtractedModule& module = project.modules[i];
      w.object([&] {
        // By position in the project's module list, modules without source
        // included.
        w.key("module").name(module.name, "module", i);
        w.key("length").number(module.cache_length);
        w.key("fingerprint_fnv1a64");
        write_fingerprint(w, module.cache_fingerprint_fnv1a64);
        w.key("pcode_layout_status").string(module.pcode_layout_status);
      });
    }
  });
  w.end_object();
}

// ---------------------------------------------------------------------------
// Stomping and p-code parts of the inspection document
//
// In the redacted form these parts name a module "module_{}" by its position
// in the project's module list, as the module caches of the compiled
// representation do, and a name of the p-code "identifier_{}" by its position
// in the project's identifier table, where every name the p-code uses is
// kept once: the same module or name is the same identifier in every finding,
// listing, operand and list. Literal texts, listing texts and the findings'
// descriptions print null, the way the diagnostics' messages do, and the list
// of a module's string literals prints their count.

// The project's records that the redacted form numbers by.
struct InspectionNames {
  // The first position of each name in the project's identifier table.
  std::unordered_map<std::string_view, size_t> identifier_positions;
  // The positions of each module name in the project's module list, ascending.
  std::unordered_map<std::string_view, std::vector<size_t>> module_positions;

  InspectionNames(const ExtractedProject& p, bool include_source) {
    if (include_source) return;  // the full form prints the names as they stand
    identifier_positions.reserve(p.identifiers.size());
    for (size_t i = 0; i < p.identifiers.size(); ++i) identifier_positions.emplace(p.identifiers[i], i);
    module_positions.reserve(p.modules.size());
    for (size_t i = 0; i < p.modules.size(); ++i) module_positions[p.modules[i].name].push_back(i);
  }

  // The positions in the project's module list of records that follow the
  // module order (one per module, or one for some of them): each takes the
  // first module of its name after the previous record's, so two modules of
  // one name keep their own positions; a record out of that order takes the
  // first module of its name, one that names no module none.
  template <class Records, class NameOf>
  std::vector<std::optional<size_t>> positions_in_module_order(const Records& records,
                                                               NameOf&& name_of) const {
    std::vector<std::optional<size_t>> positions;
    positions.reserve(records.size());
    size_t next = 0;
    for (const auto& record : records) {
      const auto found = module_positions.find(name_of(record));
      if (found == module_positions.end()) {
        positions.push_back(std::nullopt);
        continue;
      }
      const std::vector<size_t>& candidates = found->second;
      const auto after = std::lower_bound(candidates.begin(), candidates.end(), next);
      if (after == candidates.end()) {
        positions.push_back(candidates.front());
      } else {
        positions.push_back(*after);
        next = *after + 1;
      }
    }
    return positions;
  }
};

// A module name, or "module_{}" (null for a name that is no module's).
void write_module_name(JsonWriter& w, const std::string& name, std::optional<size_t> position) {
  if (w.include_source()) {
    w.string(name);
  } else if (position) {
    w.identifier("module", *position);
  } else {
    w.null();
  }
}

// A name the p-code uses, or "identifier_{}". A name outside the identifier
// table is the disassembler's own (a built-in name, say) and stands as it is;
// anything else prints null.
void write_pcode_name(JsonWriter& w, const InspectionNames& names, std::string_view name) {
  if (w.include_source()) {
    w.string(name);
  } else if (auto found = names.identifier_positions.find(name);
             found != names.identifier_positions.end()) {
    w.identifier("identifier", found->second);
  } else if (is_pcode_program_name(name)) {
    w.string(name);
  } else {
    w.null();
  }
}

void write_pcode_names(JsonWriter& w, const InspectionNames& names,
                       const std::vector<std::string>& list) {
  w.array_of(list, [&](const std::string& name) { write_pcode_name(w, names, name); });
}

void write_findings(JsonWriter& w, const std::vector<StompingFinding>& findings) {
  w.array_of(findings, [&](const StompingFinding& finding) {
    w.object([&] {
      w.key("severity").string(stomping_severity_text(finding.severity));
      w.key("kind").string(finding_kind_text(finding.kind));
      w.key("description").source_string(finding.description);
    });
  });
}

void write_stomping(JsonWriter& w, const InspectionNames& names, const StompingReport& stomping) {
  const auto positions = names.positions_in_module_order(
      stomping.modules, [](const ModuleStompingReport& m) -> const std::string& { return m.module_name; });
  w.object([&] {
    w.key("schema_version").string("0.1");
    w.key("overall_severity").string(stomping_severity_text(stomping.overall_severity));
    w.key("has_stomping").boolean(stomping.has_stomping);
    w.key("project_findings");
    write_findings(w, stomping.project_findings);
    w.key("module_count").number(stomping.modules.size());
    w.key("modules").array([&] {
      for (size_t i = 0; i < stomping.modules.size(); ++i) {
        const ModuleStompingReport& module = stomping.modules[i];
        w.object([&] {
          w.key("module_name");
          write_module_name(w, module.module_name, positions[i]);
          w.key("severity").string(stomping_severity_text(module.severity));
          w.key("confidence_score").number(module.confidence_score);
          w.key("is_stomped").boolean(module.is_stomped);
          w.key("source_lines").number(module.source_lines);
          w.key("pcode_lines").number(module.pcode_lines);
          w.key("source_procedures").number(module.source_procedures);
          w.key("pcode_procedures").number(module.pcode_procedures);
          w.key("findings");
          write_findings(w, module.findings);
        });
      }
    });
  });
}

// One operand as {"kind":…,"value":…}. In the redacted form a name is its
// identifier and the texts of literals are null.
struct OperandWriter {
  JsonWriter& w;
  const InspectionNames& names;
  template <size_t N, class Value>
  void operand(const char (&kind)[N], Value&& write_value) {
    w.object([&] {
      w.key("kind").string(kind);
      w.key("value");
      write_value();
    });
  }
  void operator()(const PcodeInteger& v) { operand("integer", [&] { w.number(v.value); }); }
  void operator()(const PcodeFloat& v) { operand("float", [&] { w.source_string(v.text); }); }
  void operator()(const PcodeDate& v) { operand("date", [&] { w.source_string(v.text); }); }
  void operator()(const PcodeCurrency& v) { operand("currency", [&] { w.source_string(v.text); }); }
  void operator()(const PcodeSpecialVariant& v) {
    operand("special_variant", [&] { w.string(v.text); });
  }
  void operator()(const PcodeStringLit& v) {
    operand("string_lit", [&] { w.source_string(v.text); });
  }
  void operator()(const PcodeNameRef& v) {
    operand("name_ref", [&] { write_pcode_name(w, names, v.text); });
  }
  void operator()(const PcodeRawWord& v) { operand("raw_word", [&] { w.number(v.value); }); }
  void operator()(const PcodeRawDword& v) { operand("raw_dword", [&] { w.number(v.value); }); }
  void operator()(const PcodeTargetAddress& v) {
    operand("target_address", [&] { w.number(v.value); });
  }
};

void write_instruction(JsonWriter& w, const InspectionNames& names,
                       const PcodeInstruction& instruction) {
  w.object([&] {
    w.key("offset").number(instruction.offset);
    w.key("opcode").number(instruction.opcode);
    w.key("op_type").number(instruction.op_type);
    w.key("mnemonic").string(instruction.mnemonic);
    w.key("formatted").source_string(instruction.formatted);
    w.key("target_name");
    if (instruction.target_name) {
      write_pcode_name(w, names, *instruction.target_name);
    } else {
      w.null();
    }
    w.key("string_literal").source_text(instruction.string_literal);
    w.key("is_call").boolean(instruction.is_call);
    w.key("is_branch").boolean(instruction.is_branch);
    w.key("jump_target").optional_number(instruction.jump_target);
    w.key("operands").array_of(instruction.operands, [&](const PcodeOperand& operand) {
      std::visit(OperandWriter{w, names}, operand);
    });
  });
}

void write_pcode(JsonWriter& w, const InspectionNames& names,
                 const std::vector<ModuleDisassembly>& disassemblies) {
  const auto positions = names.positions_in_module_order(
      disassemblies, [](const ModuleDisassembly& m) -> const std::string& { return m.module_name; });
  w.object([&] {
    w.key("schema_version").string("0.1");
    w.key("module_count").number(disassemblies.size());
    w.key("modules").array([&] {
      for (size_t i = 0; i < disassemblies.size(); ++i) {
        const ModuleDisassembly& module = disassemblies[i];
        w.object([&] {
          w.key("module_name");
          write_module_name(w, module.module_name, positions[i]);
          w.key("line_count").number(module.lines.size());
          w.key("declared_procedures");
          write_pcode_names(w, names, module.declared_procedures);
          w.key("called_procedures");
          write_pcode_names(w, names, module.called_procedures);
          w.key("string_literals");
          if (w.include_source()) {
            w.string_list(module.string_literals);
          } else {
            w.number(module.string_literals.size());
          }
          w.key("lines").array_of(module.lines, [&](const PcodeLine& line) {
            w.object([&] {
              w.key("source_line").number(line.source_line);
              w.key("instruction_count").number(line.instructions.size());
              w.key("instructions").array_of(line.instructions,
                                             [&](const PcodeInstruction& instruction) {
                                               write_instruction(w, names, instruction);
                                             });
            });
          });
        });
      }
    });
  });
}

}  // namespace

void write_compiled_representation_json(JsonWriter& w, const ExtractedProject* project_or_null) {
  if (project_or_null != nullptr) {
    write_project_representation(w, *project_or_null);
    return;
  }
  w.begin_object(Layout::kLines);
  w.key("status").string("not_present_in_source_input");
  w.key("pcode_disassembled").boolean(false);
  w.key("pcode_verified").boolean(false);
  w.end_object();
}

namespace {

void write_inspection(DocumentText& out, const InspectionResult& result, bool include_source,
                      AnalysisResult* spent) {
  const InspectionNames names(result.project, include_source);
  JsonWriter w(out, include_source);
  w.object([&] {
    w.key("schema_version").string("0.1");
    // The project's name is a name of the VBA project: the redacted form
    // prints it null, as the analysis document's compiled representation does.
    w.key("project_name").source_string(result.project.project_name.value_or(""));
    w.key("analysis").nested_document(include_source, [&](JsonWriter& analysis) {
      if (spent != nullptr) {
        write_spent_analysis_document(analysis, *spent, &result.project);
      } else {
        write_analysis_document(analysis, result.analysis, &result.project);
      }
    });
    w.key("stomping");
    write_stomping(w, names, result.stomping);
    w.key("pcode");
    write_pcode(w, names, result.module_disassemblies);
  });
}

}  // namespace

void write_inspection_json(DocumentText& out, const InspectionResult& result,
                           bool include_source) {
  write_inspection(out, result, include_source, nullptr);
}

void write_inspection_json(DocumentText& out, InspectionResult&& result, bool include_source) {
  write_inspection(out, result, include_source, &result.analysis);
}

std::string write_inspection_json(const InspectionResult& result, bool include_source) {
  DocumentText text;
  write_inspection_json(text, result, include_source);
  return text.take_string();
}
