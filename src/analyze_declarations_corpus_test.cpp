// The project declaration checks on the VBA projects of real Office files,
// which Office compiled: their user types, Enums, Implements lines, events,
// default members, procedures and Declares draw no finding, except where the
// file itself shows why. Skipped when the shared corpus is absent.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>
#include <string>

#include "lib_inspect.h"
#include "test_corpus.h"

namespace {

const std::set<std::string> kDeclarationCodes = {
    "VBA1034", "VBA1035", "VBA1051", "VBA2002", "VBA2057", "VBA2058", "VBA2060", "VBA2061",
    "VBA2062", "VBA2063", "VBA2064", "VBA2065", "VBA2090", "VBA2091", "VBA2092", "VBA2093",
    "VBA2094", "VBA2095", "VBA2100", "VBA2101", "VBA2121", "VBA2137", "VBA2143", "VBA2144"};

// Findings on real code, each for a reason in the file itself.
struct AllowedFinding {
  std::string_view file;  // a part of the file name; empty for every file
  std::string_view code;
  std::string_view reason;
};

constexpr AllowedFinding kAllowed[] = {
    {"", "VBA2092",
     "a WithEvents variable of a library class (MSForms controls, WinHttpRequest, Excel's "
     "Application) answers events that no module of the project declares"},
    {"VBA-Web - Blank.xlsm", "VBA1051",
     "the old RestHelpers and the new WebHelpers both declare the Public Enums WebStatusCode, "
     "WebMethod and WebFormat"},
};

bool allowed(const std::string& file, const Diagnostic& d) {
  for (const AllowedFinding& entry : kAllowed) {
    if (entry.code == d.code && file.find(entry.file) != std::string::npos) return true;
  }
  return false;
}

TEST(DeclarationChecksCorpus, RealProjectsDrawNoDeclarationFindings) {
  size_t projects = 0;
  std::map<std::string, size_t> counts;
  for (const auto& path : test_corpus::corpus_files()) {
    auto project = test_corpus::extract_corpus_project(test_corpus::read_file_bytes(path));
    if (!project.ok()) continue;
    auto analysis =
        analyze_extracted_project(project.value(), default_analysis_options(HostProfile::Excel));
    ASSERT_TRUE(analysis.ok()) << path;
    ++projects;
    const std::string file = path.filename().string();
    for (const Diagnostic& d : analysis.value().diagnostics) {
      if (kDeclarationCodes.count(d.code) == 0) continue;
      ++counts[d.code];
      EXPECT_TRUE(allowed(file, d)) << file << " " << d.source << ":" << d.line << " " << d.code
                                    << " " << d.message;
    }
  }
  if (projects == 0) GTEST_SKIP() << "corpus absent";
  std::cout << "declaration findings in " << projects << " projects:";
  for (const auto& [code, count] : counts) std::cout << " " << code << " " << count;
  std::cout << "\n";
}

}  // namespace
