// Unqualified calls over the VBA projects of real Office files. Office
// compiles these projects, so a call finding on them (an argument list that
// does not fit, a private target of another module, a procedure that needs
// its module's name, an argument whose type cannot suit its parameter) is a
// fault of the analysis. Skipped when the shared corpus is absent.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "testing/test_corpus.h"

namespace {

// Argument lists that do not fit (VBA2020, VBA2021, VBA2022, VBA2138), and
// arguments whose types do not suit their parameters (VBA2056, VBA2085,
// VBA2086, VBA2126, VBA2127, VBA2128, VBA2131, VBA2132, VBA2135).
const std::set<std::string> kCallFindingCodes = {
    "VBA2020", "VBA2021", "VBA2022", "VBA2138", "VBA2056", "VBA2085", "VBA2086",
    "VBA2126", "VBA2127", "VBA2128", "VBA2131", "VBA2132", "VBA2135"};

// Findings that are right on code Office does not compile, by module source
// and message; each must still occur, so that a change that drops one drops
// its entry.
struct AllowedFinding {
  std::string_view source;
  std::string_view message;
  std::string_view reason;
};

constexpr AllowedFinding kAllowed[] = {
    // The test procedure's comment asks to make skipChar Friend or Public
    // before it is run: as shipped it does not compile.
    {"test.bas",
     "call to private member 'skipChar' through an object reference is not accessible",
     "Private method called through an object"},
};

TEST(CallsCorpus, RealProjectsHaveNoCallFindings) {
  std::map<std::string, size_t> resolutions;
  std::map<std::string, size_t> transfers;
  std::vector<std::string> unexpected;
  std::set<const AllowedFinding*> allowed_seen;
  const size_t projects = test_corpus::for_each_analyzed_project(
      [&](const auto& path, const ExtractedProject&, const AnalysisResult& analysis) {
        for (const CallResolution& c : analysis.calls) ++resolutions[std::string(c.resolution)];
        for (const DataFlowCandidate& f : analysis.data_flow_candidates) {
          ++transfers[std::string(f.transfer)];
        }
        for (const Diagnostic& d : analysis.diagnostics) {
          if (!kCallFindingCodes.contains(std::string(d.code))) continue;
          const auto entry = std::find_if(
              std::begin(kAllowed), std::end(kAllowed), [&](const AllowedFinding& allowed) {
                return allowed.source == d.source && allowed.message == d.message;
              });
          if (entry != std::end(kAllowed)) {
            allowed_seen.insert(entry);
            continue;
          }
          unexpected.push_back(path.filename().string() + " " + d.source + ":" +
                               std::to_string(d.line) + " " + d.code + " " + d.message + " | " +
                               test_corpus::line_of(analysis, d.source, d.line));
        }
      });
  if (projects == 0) GTEST_SKIP() << "corpus absent";
  for (const auto& [kind, count] : resolutions) {
    std::cout << "calls corpus: call " << kind << " " << count << "\n";
  }
  for (const auto& [kind, count] : transfers) {
    std::cout << "calls corpus: flow " << kind << " " << count << "\n";
  }
  std::string listed;
  for (size_t i = 0; i < unexpected.size() && i < 200; ++i) listed += unexpected[i] + "\n";
  EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " findings\n" << listed;
  for (const AllowedFinding& entry : kAllowed) {
    EXPECT_TRUE(allowed_seen.count(&entry))
        << "no longer found: " << entry.source << " " << entry.message << " (" << entry.reason
        << ")";
  }
}

}  // namespace
