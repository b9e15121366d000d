// Name resolution over the VBA projects of real Office files. The projects
// are libraries and tools that Office compiles, so an unresolved name under
// Option Explicit (VBA2030) or an ambiguous public symbol (VBA2031) on them
// is a fault. Skipped when the shared corpus is absent.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "testing/test_corpus.h"

namespace {

// Findings that are right on code Office does not compile or that needs a
// reference no project file names, by module source and name; each must
// still occur, so that a change that drops one drops its entry.
struct AllowedFinding {
  std::string_view source;
  std::string_view name;
  std::string_view reason;
};

constexpr AllowedFinding kAllowed[] = {
    // «utc_pclose(File)» in the Mac branch of an #If: no File is declared
    // there; Office on Windows never compiles that branch.
    {"WebHelpers.bas", "File", "undeclared in the Mac-only branch"},
    // The IOMode constants of the Scripting runtime, which the projects
    // reference; no type library is read.
    {"ImportJson.bas", "ForReading", "Scripting runtime constant"},
    {"UW_Code.bas", "ForReading", "Scripting runtime constant"},
    {"UW_Code.bas", "ForWriting", "Scripting runtime constant"},
};

const AllowedFinding* allowed(std::string_view source, std::string_view message) {
  for (const AllowedFinding& entry : kAllowed) {
    if (entry.source == source && message.substr(1).starts_with(entry.name) &&
        message.substr(1 + entry.name.size()).starts_with("'")) {
      return &entry;
    }
  }
  return nullptr;
}


TEST(ResolveCorpus, RealProjectsHaveNoUnresolvedOrAmbiguousNames) {
  std::map<std::string, size_t> resolutions;
  std::map<std::string, size_t> transfers;
  std::map<std::string, size_t> unexpected_names;
  std::vector<std::string> unexpected;
  size_t type_facts = 0;
  std::set<const AllowedFinding*> allowed_seen;
  const size_t projects = test_corpus::for_each_analyzed_project(
      [&](const auto& path, const ExtractedProject&, const AnalysisResult& analysis) {
        for (const NameReference& r : analysis.references) ++resolutions[std::string(r.resolution)];
        for (const DataFlowCandidate& f : analysis.data_flow_candidates) {
          ++transfers[std::string(f.transfer)];
        }
        type_facts += analysis.type_facts.size();
        for (const Diagnostic& d : analysis.diagnostics) {
          if (d.code != "VBA2030" && d.code != "VBA2031") continue;
          if (const AllowedFinding* entry = allowed(d.source, d.message)) {
            allowed_seen.insert(entry);
            continue;
          }
          const size_t quote = d.message.find('\'', 1);
          ++unexpected_names[d.code + " " + d.message.substr(1, quote - 1)];
          unexpected.push_back(path.filename().string() + " " + d.source + ":" +
                               std::to_string(d.line) + " " + d.message + " | " +
                               test_corpus::line_of(analysis, d.source, d.line));
        }
      });
  if (projects == 0) GTEST_SKIP() << "corpus absent";
  for (const auto& [kind, count] : resolutions) {
    std::cout << "resolve corpus: reference " << kind << " " << count << "\n";
  }
  for (const auto& [kind, count] : transfers) {
    std::cout << "resolve corpus: flow " << kind << " " << count << "\n";
  }
  std::cout << "resolve corpus: " << projects << " projects, " << type_facts << " type facts\n";
  std::string listed;
  for (const auto& [name, count] : unexpected_names) {
    listed += name + " x" + std::to_string(count) + "\n";
  }
  for (size_t i = 0; i < unexpected.size() && i < 200; ++i) listed += unexpected[i] + "\n";
  EXPECT_TRUE(unexpected.empty()) << listed;
  for (const AllowedFinding& entry : kAllowed) {
    EXPECT_TRUE(allowed_seen.count(&entry)) << "no longer found: " << entry.source << " "
                                            << entry.name << " (" << entry.reason << ")";
  }
}

}  // namespace
