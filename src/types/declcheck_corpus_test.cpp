// The declaration checks over the VBA projects of real Office files, called
// as the driver's declaration pass calls them. The projects are libraries
// and tools that Office compiles, so a finding on them is a fault, except the
// library types that no type library tells apart from unknown names
// (VBA2003). Skipped when the shared corpus is absent.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "testing/test_corpus.h"
#include "testing/test_declcheck.h"

namespace {

TEST(DeclcheckCorpus, RealProjectsCompileWithoutDeclarationFindings) {
  size_t procedures = 0;
  std::map<std::string, size_t> by_code;
  std::vector<std::string> unexpected;
  const size_t projects = test_corpus::for_each_analyzed_project(
      [&](const auto& path, const ExtractedProject&, const AnalysisResult& analysis) {
        const std::vector<Module>& modules = analysis.modules;
        for (const Module& module : modules) procedures += module.procedures.size();
        const ProjectIndex index = build_project_index(modules);
        // The driver's per-module flag of undecided conditional compilation.
        const std::set<std::string> undecided =
            test_corpus::undecided_sources(analysis.diagnostics);
        std::vector<bool> compile_unknown;
        for (const Module& module : modules) {
          compile_unknown.push_back(undecided.count(module.source_name) != 0);
        }
        for (const Diagnostic& d :
             test_declcheck::run_declaration_checks(index, HostProfile::Excel, compile_unknown)) {
          ++by_code[std::string(d.code)];
          if (d.code == "VBA2003") continue;
          unexpected.push_back(path.filename().string() + " " + d.source + ":" +
                               std::to_string(d.line) + " " + d.code + " " + d.message);
        }
      });
  if (projects == 0) GTEST_SKIP() << "corpus absent";
  for (const auto& [code, count] : by_code) {
    std::cout << "declcheck corpus: " << code << " " << count << "\n";
  }
  std::cout << "declcheck corpus: " << projects << " projects, " << procedures << " procedures\n";
  EXPECT_GT(procedures, 10'000u);
  std::string listed;
  for (const std::string& line : unexpected) listed += line + "\n";
  EXPECT_TRUE(unexpected.empty()) << listed;
}

}  // namespace
