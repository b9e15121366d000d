#include "driver/inspection.h"

#include <array>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "base/identifier.h"
#include "container/opc.h"
#include "container/zip.h"
#include "types/analyze_declarations.h"
#include "types/typecheck.h"
#include "workbook/workbook_link.h"
#include "workbook/workbook_package.h"

namespace {

constexpr std::string_view kZipSignature{"PK\x03\x04", 4};
constexpr std::string_view kCompoundFileSignature{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8};

std::span<const uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

Result<ExtractedProject> extract_zip_project(std::span<const uint8_t> bytes,
                                             const ContainerLimits& limits) {
  Result<ExtractedProject> project = extract_ooxml_project(bytes, limits);
  if (project) return project;
  std::string entry_name;
  size_t same_named = 0;
  std::optional<ExtractedProject> direct =
      extract_project_entry_directly(bytes, limits, entry_name, same_named);
  if (!direct) return Error{project.error()};
  // A project read this way has no workbook model: the workbook part was
  // never reached. Of entries sharing the name (one project shown to one
  // reader, another to the next), the first in the ZIP directory is read,
  // and the note says so.
  std::string note = "OPC resolution failed (" + project.error() + "); extracted directly from entry '" +
                     entry_name + "'";
  if (same_named > 1) {
    note += ", the first of " + std::to_string(same_named) + " entries of that name in the ZIP directory";
  }
  direct->warnings.push_back(std::move(note));
  return std::move(*direct);
}

std::vector<std::string> merged_reference_names(const std::vector<std::string>& caller,
                                                const std::vector<std::string>& project) {
  std::vector<std::string> names = caller;
  // The keys of the names already held, including those added here.
  std::set<std::string> keys;
  for (const std::string& name : caller) keys.insert(ascii_lowercase(name));
  for (const std::string& name : project) {
    if (keys.insert(ascii_lowercase(name)).second) names.push_back(name);
  }
  return names;
}

CompileConstantMap merged_compile_constants(const CompileConstantMap& caller,
                                            const ProjectConstantMap& project) {
  CompileConstantMap constants = caller;
  // Exact names: a project constant Debug and a caller constant DEBUG are
  // both kept; on the same name the caller's value wins.
  for (const auto& [name, value] : project) constants.emplace(name, value);
  return constants;
}

namespace {

// What the document-kind rules read of a project, gathered once: the
// workbook's code name and how many worksheets bear each code name (A to Z
// folded), so each module costs one lookup however many sheets there are.
struct DocumentKindIndex {
  std::string workbook_key;
  bool has_sheets = false;
  std::map<std::string, size_t> worksheets_by_code_name;
};

DocumentKindIndex build_document_kind_index(const ExtractedProject& project) {
  DocumentKindIndex index;
  index.workbook_key = ascii_lowercase(project.workbook_code_name ? *project.workbook_code_name
                                                                  : std::string("ThisWorkbook"));
  index.has_sheets = !project.sheets.empty();
  for (const WorkbookSheet& sheet : project.sheets) {
    if (sheet.code_name && ascii_iequals(sheet.kind, "worksheet")) {
      ++index.worksheets_by_code_name[ascii_lowercase(*sheet.code_name)];
    }
  }
  return index;
}

std::string document_kind(const DocumentKindIndex& index, std::string_view name) {
  const std::string key = ascii_lowercase(name);
  const auto found = index.worksheets_by_code_name.find(key);
  const size_t matching_worksheets = found == index.worksheets_by_code_name.end() ? 0 : found->second;
  if (key == index.workbook_key) {
    return !index.has_sheets || matching_worksheets == 0 ? "workbook_document" : "class_or_document";
  }
  if (index.has_sheets && matching_worksheets == 1) return "worksheet_document";
  if (index.has_sheets && matching_worksheets >= 2) return "class_or_document";
  // Without a workbook to decide, the names Office gives its document
  // modules do.
  if (key == "thisworkbook") return "workbook_document";
  if (key.empty()) return "class_or_document";
  if (key.starts_with("sheet")) return "worksheet_document";
  return "class_or_document";
}

}  // namespace

std::string document_module_kind(const ExtractedProject& project, std::string_view name) {
  return document_kind(build_document_kind_index(project), name);
}

ModuleKindMap extracted_module_kinds(const ExtractedProject& project) {
  const DocumentKindIndex index = build_document_kind_index(project);
  ModuleKindMap kinds;
  for (const ExtractedModule& module : project.modules) {
    if (!module.kind) continue;
    std::string kind;
    if (*module.kind == "procedural") {
      kind = "standard";
    } else if (*module.kind == "document_or_class") {
      kind = document_kind(index, module.name);
    } else {
      kind = *module.kind;
    }
    // Names differing only in A to Z case share an entry; the later wins.
    kinds.insert_or_assign(ascii_lowercase(module.name), std::move(kind));
  }
  return kinds;
}

namespace {

// The modules of an extracted project as source units, and the options
// with the project's reference names and constants merged in.
struct ProjectAnalysisInput {
  std::vector<SourceUnit> units;
  AnalysisOptions options;
};

ProjectAnalysisInput project_analysis_input(const ExtractedProject& project,
                                            const AnalysisOptions& options) {
  ProjectAnalysisInput input{{}, options};
  for (ExtractedModuleUnit& unit : extracted_module_units(project.modules)) {
    input.units.push_back(SourceUnit{std::move(unit.name), std::move(unit.text)});
  }
  input.options.reference_names =
      merged_reference_names(options.reference_names, project.reference_names);
  input.options.selected_compile_constants =
      merged_compile_constants(options.selected_compile_constants, project.project_constants);
  return input;
}

}  // namespace

Result<AnalysisResult> analyze_extracted_project(const ExtractedProject& project,
                                                 const AnalysisOptions& options) {
  ProjectAnalysisInput input = project_analysis_input(project, options);
  const std::vector<SourceUnit>& units = input.units;
  AnalysisOptions& analysis_options = input.options;

  AnalysisResult result;
  if (!units.empty()) {
    Result<AnalysisResult> analysed =
        analyze_project(units, analysis_options, project.project_name, kInputKindVbaProject,
                        extracted_module_kinds(project));
    if (!analysed) return Error{analysed.error()};
    result = analysed.take();
  }
  // A project without any readable source still carries its name, facts and
  // reference names.
  result.reference_names = std::move(analysis_options.reference_names);
  result.project_name = project.project_name;
  result.system_kind = project.system_kind;
  result.code_page = project.code_page;
  for (const auto& [label, value] : project.project_properties) {
    result.project_facts.insert_or_assign(label, value);
  }
  result.input_kind = std::string(kInputKindVbaProject);
  result.host_profile = options.host_profile;
  link_workbook_code(result, project, options);
  // Once the project is complete, the entry points are found again over it.
  {
    const ProjectIndex project_index = build_project_index(result.modules);
    const ProcedureIndex procedure_index = build_procedure_index(result.modules);
    result.entry_points = find_entry_point_candidates(project_index, procedure_index.by_key,
                                                      options.host_profile == HostProfile::Excel);
  }
  return result;
}

void link_workbook_code(AnalysisResult& result, const ExtractedProject& project,
                        const AnalysisOptions& options) {
  link_workbook_code(WorkbookLinkLists{result.modules, result.references,
                                       result.data_access_candidates,
                                       result.excel_worksheet_access_candidates,
                                       result.data_access_paths, result.data_access_value_flows,
                                       result.data_access_predicates},
                     project, options);
}

Result<ContainerFormat> detect_container_format(std::string_view bytes) {
  if (bytes.starts_with(kZipSignature)) return ContainerFormat::Zip;
  if (bytes.starts_with(kCompoundFileSignature)) return ContainerFormat::CompoundFile;
  return Error{"unrecognized macro container format (expected ZIP or CFB/OLE header)"};
}

Result<InspectionResult> inspect_macro_container(std::string_view bytes,
                                                 const AnalysisOptions& options,
                                                 InspectionScope scope) {
  Result<ContainerFormat> format = detect_container_format(bytes);
  if (!format) return Error{format.error()};
  Result<ExtractedProject> extracted =
      format.value() == ContainerFormat::Zip
          ? extract_zip_project(as_bytes(bytes), options.limits)
          : extract_vba_project_from_cfb(as_bytes(bytes), options.limits);
  if (!extracted) return Error{extracted.error()};

  AnalysisOptions analysis_options = options;
  if (analysis_options.host_profile == HostProfile::Unknown) {
    analysis_options.host_profile = HostProfile::Excel;
  }

  InspectionResult result;
  result.project = extracted.take();
  if (scope == InspectionScope::Full) {
    Result<AnalysisResult> analysis = analyze_extracted_project(result.project, analysis_options);
    if (!analysis) return Error{analysis.error()};
    result.analysis = analysis.take();
  } else {
    // Nothing of the analysis is printed, but an input it would refuse is
    // refused all the same, by the same checks.
    const ProjectAnalysisInput input = project_analysis_input(result.project, analysis_options);
    if (!input.units.empty()) {
      Status admitted = check_front_end_admission(input.units, input.options);
      if (!admitted) return Error{admitted.error()};
    }
    result.analysis.input_kind = std::string(kInputKindVbaProject);
  }
  result.module_disassemblies = disassemble_module_caches(result.project);
  result.stomping = detect_stomping(result.project, result.module_disassemblies);
  return result;
}
