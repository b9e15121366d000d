/*
 * Runs analyze_workbook_formulas over small two-sheet models and checks what shared-formula cells
 * end up with: moved A1 references that keep anchors and sheet prefixes, references pushed off the
 * grid, which cells form groups and which status every other cell gets, names, dynamic and table
 * references, and the cuts made by the candidate count and byte budgets. Each test fills
 * SharedFixture's model, runs the analysis once and compares resolution strings or describe lines,
 * whose bounds read first row, first column, last row, last column. Cell ids are positions in
 * model.cells, so each list's order is part of the test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_workbook_formula.h"
#include "workbook/workbook_formula.h"

namespace {

using namespace test_workbook_formula;
using Lines = std::vector<std::string>;

struct SharedFixture {
  WorkbookModel model;
  WorkbookReadLimits limits;

  // The two sheets take indexes 0 and 1, which the cells and descriptions below use as Sheet1 and
  // Sheet2.
  SharedFixture() {
    model.sheets = {sheet("Sheet1"), sheet("Sheet2")};
  }
  void run() { analyze_workbook_formulas(model, limits); }
  // at() is bounds-checked, so a wrong id fails the test instead of reading past the list.
  const WorkbookCell& at(size_t id) const { return model.cells.at(id); }
};

TEST(SharedFormulas, FollowersGetTheMastersReferencesMoved) {
  SharedFixture f;
  // The master B2 covers B2:B4; A1 and A2 are plain cells at ids 3 and 4, so moved references that
  // land on them list those ids.
  f.model.cells = {shared_cell(0, "B2", 0, "A1+$A$1", "B2:B4"), shared_cell(0, "B3", 0), shared_cell(0, "B4", 0),
                   cell(0, "A1"), cell(0, "A2")};
  f.run();
  // The master keeps its own scan status and names itself as source.
  EXPECT_EQ(f.at(0).formula_reference_resolution, "partial_formula_reference_scan");
  EXPECT_EQ(f.at(0).formula_reference_source_cell_id, 0u);
  EXPECT_EQ(f.at(1).formula_reference_resolution, "shared_formula_relative_candidates_translated");
  EXPECT_EQ(f.at(1).formula_reference_source_cell_id, 0u);
  // B3 is one row below B2: A1 moves to A2 (id 4), while $A$1 stays on id 3.
  EXPECT_EQ(describe_all(f.at(1).formula_reference_candidates),
            (Lines{"0-2 A2 cell_reference formula_worksheet_candidate sheet=0:Sheet1 bounds=2,1,2,1 ids=4",
                   "3-7 $A$1 cell_reference formula_worksheet_candidate sheet=0:Sheet1 bounds=1,1,1,1 ids=3"}));
  // B4 moves A1 two rows to A3, where no cell exists, so no ids are listed.
  EXPECT_EQ(describe_all(f.at(2).formula_reference_candidates),
            (Lines{"0-2 A3 cell_reference formula_worksheet_candidate sheet=0:Sheet1 bounds=3,1,3,1",
                   "3-7 $A$1 cell_reference formula_worksheet_candidate sheet=0:Sheet1 bounds=1,1,1,1 ids=3"}));
}

TEST(SharedFormulas, MovedReferencesKeepTheirAnchorsAndPrefix) {
  SharedFixture f;
  // Master A1 and follower B2 are one row and one column apart.
  f.model.cells = {shared_cell(0, "A1", 7, "Sheet2!B$1:C1+SUM(A:B)+5:5+'Sheet2'!$C$3", "A1:B2"),
                   shared_cell(0, "B2", 7)};
  f.run();
  EXPECT_EQ(f.at(1).formula_reference_resolution, "shared_formula_relative_candidates_translated");
  // Spans are the master's text offsets, since only the reference text is rewritten: B$1:C1 keeps
  // its anchored row and becomes C$1:D2, A:B and 5:5 become B:C and 6:6, and $C$3 and both
  // prefixes stay; B:C now holds the follower itself, id 1.
  EXPECT_EQ(describe_all(f.at(1).formula_reference_candidates),
            (Lines{"0-13 Sheet2!C$1:D2 cell_range_reference workbook_worksheet_name_candidate sel=Sheet2 "
                   "sheet=1:Sheet2 bounds=1,3,2,4",
                   "18-21 B:C whole_column_reference formula_worksheet_candidate sheet=0:Sheet1 "
                   "bounds=1,2,1048576,3 ids=1",
                   "23-26 6:6 whole_row_reference formula_worksheet_candidate sheet=0:Sheet1 bounds=6,1,6,16384",
                   "27-40 'Sheet2'!$C$3 cell_reference workbook_worksheet_name_candidate sel=Sheet2 sheet=1:Sheet2 "
                   "bounds=3,3,3,3"}));
}

TEST(SharedFormulas, ReferencesLeavingTheGridAreUnresolved) {
  SharedFixture f;
  // The master is not the first cell of its range: A1 lies one row above.
  f.model.cells = {shared_cell(0, "A1", 1), shared_cell(0, "A2", 1, "A1+XFD1", "A1:B3"), shared_cell(0, "B2", 1)};
  f.run();
  // A1 is one row above A2, so both A1 and XFD1 would move to row 0.
  EXPECT_EQ(f.at(0).formula_reference_resolution, "shared_formula_translation_partially_unresolved");
  EXPECT_EQ(describe_all(f.at(0).formula_reference_candidates),
            (Lines{"0-2 A1 cell_reference shared_formula_translation_out_of_grid_unresolved sheet=0:Sheet1",
                   "3-7 XFD1 cell_reference shared_formula_translation_out_of_grid_unresolved sheet=0:Sheet1"}));
  // B2 is one column right of A2: A1 becomes B1, while XFD1 would pass the last column.
  EXPECT_EQ(describe_all(f.at(2).formula_reference_candidates),
            (Lines{"0-2 B1 cell_reference formula_worksheet_candidate sheet=0:Sheet1 bounds=1,2,1,2",
                   "3-7 XFD1 cell_reference shared_formula_translation_out_of_grid_unresolved sheet=0:Sheet1"}));
}

TEST(SharedFormulas, GroupsAndPlaceholders) {
  SharedFixture f;
  f.model.cells = {
      // Key 1: two masters, so no group.
      shared_cell(0, "A1", 1, "B1", "A1:A3"), shared_cell(0, "A2", 1, "B1", "A2:A3"), shared_cell(0, "A3", 1),
      // Key 2: master refs that make no master.
      shared_cell(0, "C1", 2, "B1", "C:C"), shared_cell(0, "D1", 3, "B1", "E1:E2"), shared_cell(0, "F1", 4, "B1", "F1:F2x"),
      shared_cell(0, "C2", 2),
      // No shared index, even with text.
      shared_cell(0, "G1", std::nullopt, "B1"),
      // Key 5: a follower outside the master's range, one without a position.
      shared_cell(0, "H1", 5, "B1", "H1:H2"), shared_cell(0, "H9", 5), shared_cell(0, "bad", 5),
      // Key 5 on another sheet has no master; a shared cell with text there.
      shared_cell(1, "H2", 5, "B1")};
  f.run();
  // Order follows the cells: only H1 (index 8) makes a group; A3, C2 and the cell without a
  // position have no text; H9 lies outside H1:H2; the rest have text but no group, G1 without an
  // index and sheet 1's H2 included.
  const Lines expected = {"shared_formula_group_unresolved",
                          "shared_formula_group_unresolved",
                          "shared_formula_text_absent_unresolved",
                          "shared_formula_group_unresolved",
                          "shared_formula_group_unresolved",
                          "shared_formula_group_unresolved",
                          "shared_formula_text_absent_unresolved",
                          "shared_formula_group_unresolved",
                          "partial_formula_reference_scan",
                          "shared_formula_follower_outside_master_range_unresolved",
                          "shared_formula_text_absent_unresolved",
                          "shared_formula_group_unresolved"};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(f.at(i).formula_reference_resolution, expected[i]) << f.at(i).cell_ref;
    // Only the master H1 scans its own text; every other cell is expected to end with no
    // candidates.
    if (i != 8) {
      EXPECT_TRUE(f.at(i).formula_reference_candidates.empty()) << f.at(i).cell_ref;
    }
  }
}

TEST(SharedFormulas, NamesDynamicAndTableCandidates) {
  SharedFixture f;
  f.model.defined_names = {defined_name("Rate", "0.5")};
  // Sales spans A1:B4 with one header and one totals row, so its data rows are 2..3 and Amount is
  // column 2.
  f.model.tables = {table("Sales", 0, "A1:B4", {"Region", "Amount"}, 1, 1)};
  // C2 holds the master; C3 lies on the last data row, C4 on the totals row.
  f.model.cells = {shared_cell(0, "C2", 0, "Rate+INDIRECT(\"x\")+Sales[Amount]+Sales[@Amount]", "C2:C4"),
                   shared_cell(0, "C3", 0), shared_cell(0, "C4", 0)};
  f.run();
  EXPECT_EQ(f.at(1).formula_reference_resolution, "shared_formula_relative_candidates_translated");
  const Lines c3 = describe_all(f.at(1).formula_reference_candidates);
  ASSERT_EQ(c3.size(), 4u);
  // The name and the INDIRECT target are copied unchanged, so they describe exactly as on the
  // master.
  EXPECT_EQ(c3[0], describe(f.at(0).formula_reference_candidates[0]));
  EXPECT_EQ(c3[1], describe(f.at(0).formula_reference_candidates[1]));
  // A data-section reference names all the data rows, so it does not move: bounds 2,2,3,2.
  EXPECT_EQ(c3[2],
            "24-32 [Amount] structured_table_reference_candidate workbook_table_candidate sheet=0:Sheet1 "
            "table=0:structured_table_data_candidate col=1 section=data bounds=2,2,3,2");
  // [@Amount] moves from row 2 to row 3, still a data row.
  EXPECT_EQ(c3[3],
            "38-47 [@Amount] structured_table_reference_candidate workbook_table_candidate sheet=0:Sheet1 "
            "table=0:structured_table_current_row_candidate col=1 section=this_row bounds=3,2,3,2");
  // At C4 the row would be the totals row, so that one candidate loses its bounds and the follower
  // is partly unresolved.
  EXPECT_EQ(f.at(2).formula_reference_resolution, "shared_formula_translation_partially_unresolved");
  EXPECT_EQ(describe(f.at(2).formula_reference_candidates[3]),
            "38-47 [@Amount] structured_table_reference_candidate workbook_table_candidate sheet=0:Sheet1 "
            "table=0:shared_table_row_outside_data_unresolved col=1 section=this_row");
}

TEST(SharedFormulas, TheCandidateBudgetCutsFollowers) {
  SharedFixture f;
  // Five candidates are shared by the whole workbook: the master's three, then two for B2.
  f.limits.max_formula_references = 5;
  f.model.defined_names = {defined_name("Total", "Sheet1!$A$1")};
  f.model.cells = {shared_cell(0, "B1", 0, "A1+A2+A3", "B1:B3"), shared_cell(0, "B2", 0), shared_cell(0, "B3", 0)};
  f.run();
  EXPECT_EQ(f.at(1).formula_reference_resolution, "shared_formula_reference_candidate_limit_truncated");
  EXPECT_EQ(f.at(1).formula_reference_candidates.size(), 2u);
  EXPECT_TRUE(f.at(1).formula_references_truncated);
  EXPECT_EQ(f.at(2).formula_reference_resolution, "shared_formula_reference_candidate_limit_truncated");
  // B3 finds the budget already spent and gets none.
  EXPECT_TRUE(f.at(2).formula_reference_candidates.empty());
  // The defined name draws on the same budget and finds it spent too.
  EXPECT_EQ(f.model.defined_names[0].formula_reference_resolution, "reference_candidate_limit_truncated");
  EXPECT_TRUE(f.model.defined_names[0].formula_reference_candidates.empty());

  // A master cut by the budget passes its cut on.
  SharedFixture g;
  g.limits.max_formula_references = 1;
  g.model.cells = {shared_cell(0, "B1", 0, "A1+A2", "B1:B2"), shared_cell(0, "B2", 0)};
  g.run();
  // The master takes A1 and is cut at A2; the follower starts from that cut and, with the budget
  // spent, copies nothing.
  EXPECT_EQ(g.at(0).formula_reference_resolution, "reference_candidate_limit_truncated");
  EXPECT_EQ(g.at(1).formula_reference_resolution, "shared_formula_reference_candidate_limit_truncated");
  EXPECT_TRUE(g.at(1).formula_references_truncated);
  EXPECT_TRUE(g.at(1).formula_reference_candidates.empty());
}

// One long reference copied to every follower would hold its text once per
// follower: the copies are charged to the workbook's byte total, and the
// follower that would pass it is cut as by the candidate count.
TEST(SharedFormulas, CopiedTextsAreChargedToTheByteTotal) {
  SharedFixture f;
  f.limits.max_decompressed_bytes = 1'000'000;
  // Each copy's reference is "[" plus the 10,000-character column plus "]", 10,002 bytes, and its
  // sheet name Sheet1 adds 6, giving 10,008.
  const std::string column(10'000, 'x');
  f.model.tables = {table("T", 0, "A1:A2", {column})};
  std::vector<WorkbookCell> cells = {shared_cell(0, "B1", 0, "T[" + column + "]", "B1:B1000")};
  // Cells B1..B1000 all share index 0, so rows 2..1000 are followers of B1.
  for (uint32_t row = 2; row <= 1000; ++row) cells.push_back(shared_cell(0, "B" + std::to_string(row), 0));
  f.model.cells = std::move(cells);
  f.run();
  // Re-adds reference and sheet-name bytes over every cell so the total can be checked against the
  // limit: 99 copies make 990,792 bytes, a 100th would make 1,000,800.
  uint64_t bytes = 0;
  size_t with_candidates = 0;
  for (const WorkbookCell& c : f.model.cells) {
    for (const FormulaReferenceCandidate& candidate : c.formula_reference_candidates) {
      bytes += candidate.reference.size() + candidate.sheet_name_candidate.value_or("").size();
    }
    with_candidates += c.formula_reference_candidates.empty() ? 0 : 1;
  }
  EXPECT_LE(bytes, f.limits.max_decompressed_bytes);
  EXPECT_EQ(with_candidates, 99u);  // 99 copies of 10,008 bytes fit, the 100th does not
  // Cell 99 is the first cut, and every later follower, such as 999, stays cut.
  EXPECT_EQ(f.at(99).formula_reference_resolution, "shared_formula_reference_candidate_limit_truncated");
  EXPECT_EQ(f.at(999).formula_reference_resolution, "shared_formula_reference_candidate_limit_truncated");
  EXPECT_TRUE(f.at(999).formula_references_truncated);
}

}  // namespace
