// The project declaration checks on the VBA projects of real Office files.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>
#include <string>

#include "lib_inspect.h"
#include "test_corpus.h"

namespace {

TEST(DeclarationChecksCorpus, Probe) {
  const std::set<std::string> codes = {"VBA1034", "VBA1035", "VBA1051", "VBA2002", "VBA2057",
                                       "VBA2058", "VBA2060", "VBA2061", "VBA2062", "VBA2063",
                                       "VBA2064", "VBA2065", "VBA2090", "VBA2091", "VBA2092",
                                       "VBA2093", "VBA2094", "VBA2095", "VBA2100", "VBA2101",
                                       "VBA2121", "VBA2137", "VBA2143", "VBA2144"};
  std::map<std::string, size_t> counts;
  for (const auto& path : test_corpus::corpus_files()) {
    auto project = test_corpus::extract_corpus_project(test_corpus::read_file_bytes(path));
    if (!project.ok()) continue;
    auto analysis =
        analyze_extracted_project(project.value(), default_analysis_options(HostProfile::Excel));
    if (!analysis.ok()) continue;
    for (const Diagnostic& d : analysis.value().diagnostics) {
      if (codes.count(d.code) == 0) continue;
      ++counts[d.code];
      std::cout << path.filename().string() << " | " << d.source << ":" << d.line << " "
                << d.code << " " << severity_text(d.severity) << " " << d.message << "\n";
    }
  }
  for (const auto& [code, n] : counts) std::cout << "COUNT " << code << " " << n << "\n";
}

}  // namespace
