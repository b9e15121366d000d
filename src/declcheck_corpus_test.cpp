// The declaration checks over the VBA projects of real Office files, called
// as the driver's declaration pass calls them. The projects are libraries
// and tools that Office compiles, so a finding on them is a fault of the
// check, except the library types that no type library tells apart from
// unknown names (VBA2003). Skipped when the shared corpus is absent.

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "lib_inspect.h"
#include "preprocessor.h"
#include "test_corpus.h"
#include "test_declcheck.h"

namespace {

using test_corpus::corpus_files;

TEST(DeclcheckCorpus, RealProjectsCompileWithoutDeclarationFindings) {
  size_t projects = 0;
  size_t procedures = 0;
  std::map<std::string, size_t> by_code;
  std::vector<std::string> unexpected;
  for (const auto& path : corpus_files()) {
    auto project = test_corpus::extract_corpus_project(test_corpus::read_file_bytes(path));
    if (!project.ok()) continue;
    auto analysis =
        analyze_extracted_project(project.value(), default_analysis_options(HostProfile::Excel));
    if (!analysis.ok()) continue;
    ++projects;
    const std::vector<Module>& modules = analysis.value().modules;
    for (const Module& module : modules) procedures += module.procedures.size();
    const ProjectIndex index = build_project_index(modules);
    // The driver keeps a flag per module whose #If conditions stayed
    // undecided; the same preprocessing of each module's text gives it here.
    std::vector<bool> compile_unknown;
    for (const Module& module : modules) {
      compile_unknown.push_back(
          preprocess_conditional_compilation(module.source_name, module.source, {})
              .compile_unknown);
    }
    for (const Diagnostic& d :
         test_declcheck::run_declaration_checks(index, HostProfile::Excel, compile_unknown)) {
      ++by_code[d.code];
      if (d.code == "VBA2003") {
        if (getenv("DUMP2003")) std::cerr << "T2003 " << d.message << " @ " << path.filename().string() << " " << d.source << ":" << d.line << "\n";
        continue;
      }
      unexpected.push_back(path.filename().string() + " " + d.source + ":" +
                           std::to_string(d.line) + " " + d.code + " " + d.message);
    }
  }
  if (projects == 0) GTEST_SKIP() << "corpus absent";
  for (const auto& [code, count] : by_code) {
    std::cout << "  " << code << ": " << count << "\n";
  }
  std::cout << "  projects " << projects << ", procedures " << procedures << "\n";
  EXPECT_GT(procedures, 1000u);
  std::string listed;
  for (const std::string& line : unexpected) listed += line + "\n";
  EXPECT_TRUE(unexpected.empty()) << listed;
}

}  // namespace
