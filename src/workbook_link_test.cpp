/*
 * Tests the step that links VBA code to an extracted workbook, using the test_workbook_code
 * helpers to build a workbook and parse modules. The first group covers finding ThisWorkbook
 * accesses in procedures. The second covers matching the found candidates to workbook cells under
 * id and examination budgets. The third covers link_workbook_code, which fills candidates and
 * sheet and defined-name references into an AnalysisResult.
 */
#include "workbook_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_workbook_code.h"

namespace {

using namespace test_workbook_code;

TEST(WorkbookLinkCandidates, SameAccessReachedTwiceIsListedOnce) {
  // The With object is reached from the With statement and from each member
  // inside the block; the Range inside it is one access.
  const std::string code =
      "Sub P()\n"
      "  With ThisWorkbook.Worksheets(\"Data\").Range(\"A1:B2\")\n"
      "    .Value = 1\n"
      "    .Font.Bold = True\n"
      "  End With\n"
      "End Sub\n"
      "Sub Q()\n"
      "  With ThisWorkbook.Worksheets(\"Data\").Range(\"A1:B2\")\n"
      "  End With\n"
      "End Sub\n";
  // The two accesses in P and the one in Q give one candidate per procedure, so duplicates are
  // merged within a procedure, not across procedures.
  const auto found = access_candidates(data_chart_report(), {{"M.bas", code}});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].procedure, "P");
  EXPECT_EQ(found[1].procedure, "Q");
}

TEST(WorkbookLinkCandidates, ModulesAndProceduresInOrderShadowedOnesLeftOut) {
  const std::string access = "  x = ThisWorkbook.Worksheets(\"Data\").Cells(1, 1)\n";
  // Two takes ThisWorkbook as a parameter, and B.bas declares it at module level, so those
  // accesses are not counted even though the text matches.
  const auto found = access_candidates(
      data_chart_report(),
      {{"A.bas", "Sub One()\n" + access + "End Sub\nSub Two(ThisWorkbook)\n" + access +
                     "End Sub\nSub Three()\n" + access + "End Sub\n"},
       {"B.bas", "Dim ThisWorkbook\nSub Four()\n" + access + "End Sub\n"},
       {"C.bas", "Sub Five()\n" + access + "End Sub\n"}});
  std::vector<std::string> where;
  // A candidate with no procedure would show as "?", and none is expected here.
  for (const auto& c : found) where.push_back(c.module + "." + c.procedure.value_or("?"));
  EXPECT_EQ(where, (std::vector<std::string>{"A.One", "A.Three", "C.Five"}));
}

TEST(WorkbookLinkCandidates, ModulesThatNeverSpellThisWorkbookAreNotWalked) {
  // Spelling is checked without regard to case, and the bracketed form also counts, so only A gets
  // the 0 entry.
  const auto project = parsed({{"A.bas", "Sub P()\n  x = Worksheets(1).Name\nEnd Sub\n"},
                               {"B.bas", "Sub Q()\n  x = thisWORKBOOK.Name\nEnd Sub\n"},
                               {"C.bas", "Sub R()\n  x = [ThisWorkbook].Name\nEnd Sub\n"}});
  EXPECT_EQ(procedures_to_link(project->modules), (LinkedProcedures{{0}, {1}, {1}}));
}

TEST(WorkbookLinkCandidates, TokenBudgetLimitsTheAnchors) {
  // Without the member's token no candidate is made: a budget of 0 lexes
  // one token, too few to reach any member.
  const auto project = parsed({{"M.bas", "Sub P()\n  x = ThisWorkbook.Worksheets(\"Data\").Range(\"A1\")\nEnd Sub\n"}});
  const Workbook workbook = data_chart_report();
  const WorkbookCodeIndex index = workbook.index();
  const LinkedProcedures linked = procedures_to_link(project->modules);
  // With a budget of 0 the lexer stops before the Worksheets member, so no anchor is found; 40
  // tokens reach the whole statement.
  EXPECT_EQ(collect_workbook_access_candidates(project->modules, linked, index, 0).size(), 0u);
  EXPECT_EQ(collect_workbook_access_candidates(project->modules, linked, index, 40).size(), 1u);
}

// Candidates on Data (index 0) and on a sheet named only by name.
std::vector<ExcelWorksheetAccessCandidate> matching_candidates() {
  ExcelWorksheetAccessCandidate by_index;
  by_index.sheet_index_candidate = 0;
  by_index.sheet_candidate = "Data";
  by_index.sheet_resolution = "workbook_worksheet_name_candidate";
  // The bounds span 1..2 in both directions, so of the Data cells only (1,1) and (2,2) fall
  // inside, and (2,3) does not.
  by_index.cell_range_bounds = CellRangeBounds{1, 1, 2, 2};
  ExcelWorksheetAccessCandidate by_name;
  // The sheet has no index and is named in upper case, so it can only match the lower-case cells
  // by name.
  by_name.sheet_candidate = "\xC3\x84PFEL";  // ÄPFEL
  by_name.sheet_resolution = "defined_name_target_worksheet_candidate";
  by_name.cell_range_bounds = CellRangeBounds{1, 1, 9, 9};
  ExcelWorksheetAccessCandidate unknown_sheet = by_index;
  // A sheet resolved as a known non-worksheet gets no cells even though its index and bounds
  // match.
  unknown_sheet.sheet_resolution = "known_nonworksheet_sheet_candidate";
  ExcelWorksheetAccessCandidate no_bounds = by_index;
  no_bounds.cell_range_bounds.reset();
  // A preset id shows that matching clears the list rather than appending to it.
  no_bounds.workbook_cell_ids = {99};  // emptied by the matching
  return {by_index, by_name, unknown_sheet, no_bounds};
}

std::vector<WorkbookCell> matching_cells() {
  std::vector<WorkbookCell> cells = {cell(0, "Data", 1, 1), cell(1, "\xC3\xA4pfel", 3, 3),
                                     cell(0, "Data", 2, 3), cell(0, "Data", 2, 2),
                                     cell(1, "\xC3\xA4pfel", 10, 1)};
  // A Data cell with no row or column is never inside any bounds, but it still counts as an
  // examined step.
  WorkbookCell no_position;
  no_position.sheet_index = 0;
  no_position.sheet_name = "Data";
  cells.push_back(no_position);
  return cells;
}

std::string ids_and_flags(const std::vector<ExcelWorksheetAccessCandidate>& candidates) {
  std::string out;
  for (const auto& c : candidates) {
    out += "[";
    for (uint64_t id : c.workbook_cell_ids) out += std::to_string(id) + " ";
    // T marks a candidate whose list was cut, whether by a budget or because the workbook's cells
    // were already cut.
    out += c.workbook_cell_matches_truncated ? "T]" : "]";
  }
  return out;
}

TEST(WorkbookLinkCells, MatchedBySheetIndexOrUnicodeLowerCasedName) {
  auto candidates = matching_candidates();
  match_access_candidate_cells(candidates, matching_cells(), false, 200'000, 2'000'000);
  // The (3,3) cell is inside 1..9 for ÄPFEL, but the (10,1) cell lies outside it.
  EXPECT_EQ(ids_and_flags(candidates), "[0 3 ][1 ][][]");
  // A workbook whose cells were cut flags every candidate, matched or not.
  candidates = matching_candidates();
  match_access_candidate_cells(candidates, matching_cells(), true, 200'000, 2'000'000);
  EXPECT_EQ(ids_and_flags(candidates), "[0 3 T][1 T][T][T]");
}

TEST(WorkbookLinkCells, BudgetsSpentOverAllCandidates) {
  const struct {
    uint64_t max_ids;
    uint64_t max_examined;
    const char* expected;
  } cases[] = {
      {0, 2'000'000, "[T][T][][]"},  // no id may be attached at all
      {1, 2'000'000, "[0 T][T][][]"},
      {2, 2'000'000, "[0 3 ][T][][]"},
      {200'000, 4, "[0 3 ][T][][]"},  // the Data cells take all four steps
      {200'000, 3, "[0 3 T][T][][]"},
      {200'000, 2, "[0 T][T][][]"},
      {200'000, 6, "[0 3 ][1 ][][]"},
      {200'000, 0, "[T][T][][]"},
  };
  for (const auto& c : cases) {
    auto candidates = matching_candidates();
    match_access_candidate_cells(candidates, matching_cells(), false, c.max_ids, c.max_examined);
    EXPECT_EQ(ids_and_flags(candidates), c.expected) << c.max_ids << " " << c.max_examined;
  }
}

}  // namespace

namespace {

TEST(WorkbookLinkDriver, ExcelOnlyWithCellsAndBudgetsFromTheOptions) {
  ExtractedProject project;
  const Workbook workbook = data_chart_report();
  project.sheets = workbook.sheets;
  project.tables = workbook.tables;
  // The Report cell is on sheet index 2 and is never inside a Data range.
  project.cells = {cell(0, "Data", 1, 1), cell(2, "Report", 1, 1), cell(0, "Data", 3, 3)};
  const std::string code =
      "Sub P()\n"
      "  ThisWorkbook.Worksheets(\"Data\").Range(\"A1:C3\").Value = 1\n"
      "  Set r = ThisWorkbook.Worksheets(1).ListObjects(1).HeaderRowRange\n"
      "End Sub\n";
  // Each call parses the modules again, because they are moved into the result.
  auto linked = [&](HostProfile host, uint64_t max_cell_ids) {
    AnalysisResult result;
    result.modules = std::move(parsed({{"M.bas", code}})->modules);
    AnalysisOptions options = default_analysis_options(host);
    options.limits.max_access_cell_ids = max_cell_ids;
    link_workbook_code(result, project, options);
    return ids_and_flags(result.excel_worksheet_access_candidates);
  };
  // A1:C3 takes both Data cells. The ListObjects access resolves to a range that only Data's (1,1)
  // cell fills.
  EXPECT_EQ(linked(HostProfile::Excel, 200'000), "[0 2 ][0 ]");
  // The first candidate uses both ids, so the second is flagged with none attached.
  EXPECT_EQ(linked(HostProfile::Excel, 2), "[0 2 ][T]");
  // Non-Excel hosts skip linking entirely, so no candidates are made.
  EXPECT_EQ(linked(HostProfile::Word, 200'000), "");
  EXPECT_EQ(linked(HostProfile::Unknown, 200'000), "");
}

TEST(WorkbookLinkDriver, SelectorsThenNamesAfterTheReferencesOfTheAnalysis) {
  ExtractedProject project;
  const Workbook workbook = data_chart_report();
  project.sheets = workbook.sheets;
  project.defined_names = {defined_name("Rates", "=Data!$B$2")};
  const std::string code =
      "Sub P()\n"
      "  x = ThisWorkbook.Names(\"Rates\")\n"
      "  With ThisWorkbook.Worksheets(\"Data\")\n"
      "    .Range(\"A1\").Value = ThisWorkbook.Sheets(3).Name\n"
      "    .Cells(1, 1).Value = 2\n"
      "  End With\n"
      "End Sub\n"
      "Sub Q(ThisWorkbook)\n"
      "  x = ThisWorkbook.Worksheets(\"Data\")\n"
      "End Sub\n"
      "Sub R()\n"
      "  x = ThisWorkbook.Names(\"Gone\")\n"
      "End Sub\n";
  auto linked = [&](HostProfile host) {
    AnalysisResult result;
    result.modules = std::move(parsed({{"M.bas", code}})->modules);
    // This reference exists before linking, so it checks that new references are added after it.
    result.references.push_back(NameReference{"M", "P", "x", "declared_symbol", {}, {}});
    link_workbook_code(result, project, default_analysis_options(host));
    std::vector<std::string> out;
    for (const NameReference& r : result.references) {
      out.push_back(r.procedure.value_or("-") + " " + r.name + " " + r.resolution + " " +
                    std::to_string(r.span.line));
    }
    return out;
  };
  // Data appears once although it is reached from the With, .Range and .Cells lines. Sheets(3)
  // counts from 1 and lands on sheet index 2, Report. Q's shadowed access adds nothing, and Gone
  // is kept as unresolved.
  EXPECT_EQ(linked(HostProfile::Excel),
            (std::vector<std::string>{
                "P x declared_symbol 0",
                "P Data workbook_worksheet_name_candidate 3",
                "P Report workbook_sheet_index_candidate 4",
                "P Rates workbook_defined_name_candidate 2",
                "R Gone unresolved_workbook_defined_name 12",
            }));
  // Only the reference that existed before linking remains for Word.
  EXPECT_EQ(linked(HostProfile::Word), (std::vector<std::string>{"P x declared_symbol 0"}));
}

}  // namespace
