#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "testing/test_workbook_code.h"
#include "workbook/workbook_code.h"

namespace {

using namespace test_workbook_code;

DataAccessCandidate data_access(std::string module, std::optional<std::string> procedure,
                                uint64_t start, uint64_t end) {
  DataAccessCandidate access;
  access.module = std::move(module);
  access.procedure = std::move(procedure);
  access.operation = "excel_range_write";
  access.span = SourceSpan{start, end, 1, 1};
  return access;
}

TEST(FindDataAccessAt, FirstOfTheProcedureWithExactlyThatSpanNamesFolded) {
  const std::vector<DataAccessCandidate> accesses = {
      data_access("M", "Q", 10, 15),          // another procedure
      data_access("M", std::nullopt, 10, 15),  // no procedure
      data_access("M", "P", 10, 16),          // another end
      data_access("m", "p", 10, 15),          // the first match
      data_access("M", "P", 10, 15),
      data_access("M", "P", 9, 15),
      data_access("M2", "P", 10, 15),
  };
  const CodeSpanIndex index = index_data_access_spans(accesses);
  EXPECT_EQ(find_data_access_at(index, "M", "P", 10, 15), std::optional<uint64_t>(3));
  EXPECT_EQ(find_data_access_at(index, "m", "P", 9, 15), std::optional<uint64_t>(5));
  EXPECT_EQ(find_data_access_at(index, "M", "P", 10, 14), std::nullopt);
  EXPECT_EQ(find_data_access_at(index, "M", "", 10, 15), std::nullopt);
  EXPECT_EQ(find_data_access_at(index, "M", "R", 10, 15), std::nullopt);
  const std::span<const CodeSpanEntry> at =
      entries_at_span(procedure_span_entries(index, "M", "P"), 10, 15);
  std::vector<uint64_t> positions;
  for (const CodeSpanEntry& e : at) positions.push_back(e.position);
  EXPECT_EQ(positions, (std::vector<uint64_t>{3, 4}));
}

// The pairs of the statement `line` written in procedure P of module M, with
// a data access at the n-th Value token for each n of `at_values` (module
// and procedure spelled in another case, as the resolution pass may), and
// one more in procedure Q at the span of the last Value, listed first.
std::vector<std::string> pairs_of(std::string_view line, std::vector<int> at_values) {
  const std::string code = "Sub P()\n" + std::string(line) + "\nEnd Sub\nSub Q()\nEnd Sub\n";
  const auto project = parsed({{"M.bas", code}});
  const Workbook workbook = data_chart_report();
  const WorkbookCodeIndex index = workbook.index();
  const auto candidates = collect_workbook_access_candidates(
      project->modules, procedures_to_link(project->modules), index, 4'000'000);
  std::vector<size_t> values;
  for (size_t at = code.find("Value"); at != std::string::npos; at = code.find("Value", at + 1)) {
    values.push_back(at);
  }
  std::vector<DataAccessCandidate> accesses;
  if (!values.empty()) {
    accesses.push_back(data_access("M", "Q", values.back(), values.back() + 5));
  }
  for (const int n : at_values) {
    accesses.push_back(data_access("m", "p", values.at(n), values.at(n) + 5));
  }
  const CodeSpanIndex data_index = index_data_access_spans(accesses);
  const CodeSpanIndex access_index = index_access_candidate_spans(candidates);
  const LexResult lexed = tokenize(code, 4'000'000);
  const Procedure& procedure = project->modules.at(0).procedures.at(0);
  std::vector<CellValuePair> pairs;
  walk_cell_value_accesses(procedure.statements,
                           CodeWalkContext{"M", procedure.name, index, lexed.tokens},
                           CellValueIndexes{data_index, access_index}, pairs);
  std::vector<std::string> out;
  for (const CellValuePair& p : pairs) {
    out.push_back(candidates.at(p.access_id).access_kind + std::to_string(p.access_id) + " d" +
                  std::to_string(p.data_access_id));
  }
  return out;
}

TEST(CellValueAccesses, ObjectFirstThenThePropertyWithEveryCandidateInsideIt) {
  const std::string s = "ThisWorkbook.Worksheets(\"Data\")";
  const struct {
    std::string line;
    std::vector<int> at_values;
    std::vector<std::string> expected;
  } cases[] = {
      {"  " + s + ".Range(\"A1\").Value = 5", {0}, {"range0 d1"}},
      // The inner property is met first; the outer one's object holds both
      // candidates, which come in list order.
      {"  " + s + ".Range(" + s + ".Range(\"B1\").Value).Value = 1",
       {0, 1},
       {"range1 d1", "range0 d2", "range1 d2"}},
      // Without a data access at the property's token there is no pair.
      {"  " + s + ".Range(" + s + ".Range(\"B1\").Value).Value = 1", {1}, {"range0 d1", "range1 d1"}},
      // A bang member ends the branch: neither the member nor its object.
      {"  x = " + s + ".Range(\"A1\")!Value", {0}, {}},
      // In a With block the object is the With expression.
      {"  With " + s + ".Range(\"A1:B2\")\n    .Value = 1\n  End With", {0}, {"range0 d1"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pairs_of(c.line, c.at_values), c.expected) << c.line;
  }
}

}  // namespace
