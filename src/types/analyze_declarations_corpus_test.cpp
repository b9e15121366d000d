// The project declaration phases on the VBA projects of real Office files,
// which Office compiled: name conflicts and the per-module pass with every
// check it runs draw no finding, except library types that no type library
// tells apart from unknown names (VBA2003) and where the file itself shows
// why. Skipped when the shared corpus is absent.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "testing/test_corpus.h"
#include "types/analyze_declarations.h"

namespace {

// Findings on real code, each for a reason in the file itself.
struct AllowedFinding {
  std::string_view file;    // a part of the file name; empty for every file
  std::string_view source;  // the module's source; empty for every module
  std::string_view code;
  std::string_view reason;
};

constexpr AllowedFinding kAllowed[] = {
    {"", "", "VBA2003",
     "a type of a referenced library (Collection, Scripting.Dictionary, MSForms controls): no "
     "type library is read"},
    {"", "", "VBA2092",
     "a WithEvents variable of a library class (MSForms controls, WinHttpRequest, Excel's "
     "Application) answers events that no module of the project declares"},
    {"VBA-Web - Blank.xlsm", "WebHelpers.bas", "VBA1051",
     "the old RestHelpers and the new WebHelpers both declare the Public Enums WebStatusCode, "
     "WebMethod and WebFormat"},
};

bool allowed(const std::string& file, const Diagnostic& d) {
  for (const AllowedFinding& entry : kAllowed) {
    if (entry.code == d.code && file.find(entry.file) != std::string::npos &&
        (entry.source.empty() || entry.source == d.source)) {
      return true;
    }
  }
  return false;
}

// Phases 5 to 7 of the driver again, over the analysed modules, into a list
// of their own.
std::vector<Diagnostic> declaration_phases(const AnalysisResult& analysis) {
  const std::vector<Module>& modules = analysis.modules;
  std::vector<Diagnostic> diagnostics;
  const ProjectLevelNames names =
      collect_project_level_names(modules, analysis.project_name, analysis.reference_names);
  check_type_name_conflicts(modules, names, diagnostics);
  check_enum_name_conflicts(modules, names, diagnostics);
  std::vector<uint8_t> compile_unknown;
  for (const Module& module : modules) {
    compile_unknown.push_back(
        analysis.project_facts.at(conditional_compile_fact_key(module.name)) == "true");
  }
  const ProjectIndex index = build_project_index(modules);
  const AnalyzedProject project{index, analysis.project_name};
  const DeclarationPassInputs inputs{project, analysis.host_profile,
                                     analysis.selected_compile_constants, analysis.input_kind,
                                     compile_unknown};
  std::map<std::string, std::string> facts;
  for (size_t m = 0; m < modules.size(); ++m) {
    check_module_declarations(inputs, m, facts, diagnostics);
  }
  return diagnostics;
}

TEST(DeclarationChecksCorpus, RealProjectsDrawNoDeclarationFindings) {
  std::map<std::string, size_t> counts;
  const size_t projects = test_corpus::for_each_analyzed_project(
      [&](const auto& path, const ExtractedProject&, const AnalysisResult& analysis) {
        const std::string file = path.filename().string();
        for (const Diagnostic& d : declaration_phases(analysis)) {
          ++counts[std::string(d.code)];
          EXPECT_TRUE(allowed(file, d)) << file << " " << d.source << ":" << d.line << " "
                                        << d.code << " " << d.message;
        }
      });
  if (projects == 0) GTEST_SKIP() << "corpus absent";
  std::cout << "declaration findings in " << projects << " projects:";
  for (const auto& [code, count] : counts) std::cout << " " << code << " " << count;
  std::cout << "\n";
}

}  // namespace
