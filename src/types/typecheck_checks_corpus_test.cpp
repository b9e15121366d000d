// The type-check phase on the VBA projects of real Office files, which
// Office compiles: every assignment gets a fact, and the only finding in a
// module whose conditional compilation is decided is the one real bug of the
// corpus. A module with an undecided #If keeps every alternative (both
// sides of '#If Win64', say), so its findings may be about code that never
// runs together; they are counted, not judged. Skipped when the shared
// corpus is absent.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "testing/test_corpus.h"
#include "types/analyze_types.h"

namespace {

TEST(TypecheckChecksCorpus, OnlyTheRealBugIsReportedInDecidedModules) {
  size_t facts = 0;
  std::map<std::string, size_t> undecided_per_code;
  std::vector<std::tuple<std::string, std::string, uint32_t>> decided_findings;
  const size_t projects = test_corpus::for_each_analyzed_project(
      [&](const auto& path, const ExtractedProject& project, const AnalysisResult& analysis) {
        const ProjectIndex index = build_project_index(analysis.modules);
        const AnalyzedProject analyzed{index, project.project_name};
        const std::vector<TypeFact> type_facts = collect_project_type_facts(analyzed, true);
        facts += type_facts.size();
        std::vector<Diagnostic> found;
        run_type_checks(analyzed, true, type_facts, found);
        const std::set<std::string> undecided =
            test_corpus::undecided_sources(analysis.diagnostics);
        for (const Diagnostic& d : found) {
          if (undecided.count(d.source) != 0) {
            ++undecided_per_code[std::string(d.code)];
          } else {
            decided_findings.emplace_back(path.filename().string() + " " + d.source, d.code,
                                          d.line);
          }
        }
      });
  if (projects == 0) GTEST_SKIP() << "corpus absent";
  EXPECT_GT(facts, 50'000u);
  // 'Set pContentLength = Value' with 'Private pContentLength As Long': a
  // class that Office compiles only on demand, and never did.
  const std::vector<std::tuple<std::string, std::string, uint32_t>> expected = {
      {"023f17ac5d0d-Excel-REST - Specs.xlsm RestRequest.cls", "VBA2134", 228}};
  EXPECT_EQ(decided_findings, expected);
  // Codes that no module gives, decided or not: an indexed array is an
  // element of its declared type, and 'object.Name(i)' is the object's member
  // whatever procedure of the module shares the name.
  for (const char* code : {"VBA2134"}) {
    EXPECT_EQ(undecided_per_code.count(code), 0u) << code;
  }
  for (const auto& [code, count] : undecided_per_code) {
    RecordProperty("undecided_" + code, static_cast<int>(count));
  }
}

}  // namespace
