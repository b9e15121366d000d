#pragma once
// The inspection of one Office file: the container chosen by its first bytes,
// the VBA project extracted (an Open XML package through its relationships,
// else directly from a well-known vbaProject.bin entry; or a compound file),
// the modules analysed as one project, the p-code of their caches
// disassembled and the project assessed for stomping.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/options.h"
#include "base/result.h"
#include "container/extract.h"
#include "driver/analyze.h"
#include "pcode/pcode.h"
#include "pcode/stomping.h"

// Everything one inspection produces; the report writers read it unchanged.
struct InspectionResult {
  AnalysisResult analysis;
  ExtractedProject project;  // with the notes made while extracting it
  std::vector<ModuleDisassembly> module_disassemblies;  // modules with a usable cache
  StompingReport stomping;
};

enum class ContainerFormat : uint8_t { Zip, CompoundFile };

// The container an input is, chosen by its first bytes; ZIP is tested first.
Result<ContainerFormat> detect_container_format(std::string_view bytes);

// How much of an inspection to run: everything, or only what the SARIF log and
// the Markdown report print (the project, its p-code and the stomping
// assessment; of the analysis only its input kind).
enum class InspectionScope : uint8_t { Full, ExtractionAndPcode };

// Extracts, analyses, disassembles and assesses the bytes of an Office file.
// The error text is the container readers' or the analysis driver's; with
// ExtractionAndPcode the analysis is not run, but its input checks are, so
// both scopes fail on the same inputs with the same error.
Result<InspectionResult> inspect_macro_container(std::string_view bytes,
                                                 const AnalysisOptions& options,
                                                 InspectionScope scope = InspectionScope::Full);

// Links the analysed code of `project` to its workbook: link_workbook_code
// on the lists of `result` that the linking reads and extends.
void link_workbook_code(AnalysisResult& result, const ExtractedProject& project,
                        const AnalysisOptions& options);

// The VBA project of a ZIP package: through the package relationships, or,
// when they cannot be followed, directly from a vbaProject.bin entry, with a
// note naming the failure and the entry. The error is always the one of the
// relationship path.
Result<ExtractedProject> extract_zip_project(std::span<const uint8_t> bytes,
                                             const ContainerLimits& limits);

// The analysis of an extracted project: its modules as source units, its
// reference names and project constants added to the options, the kind of
// every module from its module type and the workbook, input kind
// "xlsm_vba_project".
Result<AnalysisResult> analyze_extracted_project(const ExtractedProject& project,
                                                 const AnalysisOptions& options);

// The caller's reference names followed by the project's names that are not
// yet among them (A to Z folded).
std::vector<std::string> merged_reference_names(const std::vector<std::string>& caller,
                                                const std::vector<std::string>& project);

// The caller's compile constants with the project's constants whose names
// the caller does not already use (exact comparison).
CompileConstantMap merged_compile_constants(const CompileConstantMap& caller,
                                            const ProjectConstantMap& project);

// The kind of every module that has one, keyed by the name with A to Z
// lower-cased.
ModuleKindMap extracted_module_kinds(const ExtractedProject& project);

// The kind of a document module named `name`: "workbook_document",
// "worksheet_document" or "class_or_document", decided by the workbook code
// name, the worksheets' code names and, failing those, the name itself.
std::string document_module_kind(const ExtractedProject& project, std::string_view name);
