/*
 * Tests how reference candidates are matched to stored cells. Small hand-built workbooks pin down
 * the order of ids, which statuses take part, and how the shared budget and truncation flag
 * behave. A seeded random test compares the matcher with a plain filter over all cells, and a
 * large test runs 200,000 references to an empty column. The helpers build the index from a cell
 * list, and each call gets a fresh budget.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "testing/test_workbook_formula.h"
#include "workbook/workbook_formula.h"

namespace {

using namespace test_workbook_formula;

// Builds a candidate for the range text on the given sheet; the default status is one that takes
// part in matching.
FormulaReferenceCandidate area(uint64_t sheet, std::string_view range,
                               std::string status = "formula_worksheet_candidate") {
  FormulaReferenceCandidate c;
  c.reference = std::string(range);
  c.sheet_index_candidate = sheet;
  c.sheet_resolution = std::move(status);
  c.cell_range_bounds = bounds_of(range);
  return c;
}

std::vector<WorkbookCell> cells_at(std::initializer_list<std::pair<uint64_t, const char*>> refs) {
  std::vector<WorkbookCell> cells;
  for (const auto& [sheet_index, ref] : refs) cells.push_back(cell(sheet_index, ref));
  return cells;
}

// Builds a fresh index and budget for each call and passes cells_truncated as false, returning
// only the first candidate's ids.
std::vector<uint64_t> ids_of(std::vector<FormulaReferenceCandidate> candidates, const std::vector<WorkbookCell>& cells,
                             uint64_t limit = UINT64_MAX) {
  const CellPositionIndex index = build_cell_position_index(cells);
  CellIdBudget budget{limit};
  match_reference_cells(candidates, index, budget, false);
  return candidates.at(0).workbook_cell_ids;
}

// Ids are list positions: 0 C2, 1 B1, 2 A1, 3 A3, 4 sheet 1 A1, 5 B3, 6 A3, 7 XFD3.
TEST(MatchReferenceCells, RowsThenColumnsThenIds) {
  const std::vector<WorkbookCell> cells =
      cells_at({{0, "C2"}, {0, "B1"}, {0, "A1"}, {0, "A3"}, {1, "A1"}, {0, "B3"}, {0, "A3"}, {0, "XFD3"}});
  // A1:B2 yields A1 (id 2) before B1 (id 1) because row 1 is read column by column.
  EXPECT_EQ(ids_of({area(0, "A1:B2")}, cells), (std::vector<uint64_t>{2, 1}));
  // Row 3 gives both A3 cells by id, 3 then 6, then B3 (5) and XFD3 (7).
  EXPECT_EQ(ids_of({area(0, "3:3")}, cells), (std::vector<uint64_t>{3, 6, 5, 7}));
  EXPECT_EQ(ids_of({area(0, "A:A")}, cells), (std::vector<uint64_t>{2, 3, 6}));
  // Sheet 1's A1 is the only cell on that sheet, so the sheet index alone separates it from id 2.
  EXPECT_EQ(ids_of({area(1, "A:A")}, cells), (std::vector<uint64_t>{4}));
  EXPECT_EQ(ids_of({area(0, "D1:D9")}, cells), (std::vector<uint64_t>{}));
  EXPECT_EQ(ids_of({area(0, "A1", "workbook_worksheet_name_candidate")}, cells), (std::vector<uint64_t>{2}));
  EXPECT_EQ(ids_of({area(0, "A1", "workbook_table_candidate")}, cells), (std::vector<uint64_t>{2}));
}

TEST(MatchReferenceCells, OnlyResolvedAreasTakePart) {
  const std::vector<WorkbookCell> cells = cells_at({{0, "A1"}});
  const CellPositionIndex index = build_cell_position_index(cells);
  // The first three statuses are outside the set that takes part and the fourth candidate loses
  // its sheet index, so none is searched or flagged, even with cells_truncated set.
  std::vector<FormulaReferenceCandidate> candidates = {
      area(0, "A1", "unresolved_workbook_worksheet_candidate"), area(0, "A1", "external_workbook_reference_unresolved"),
      area(0, "A1", "known_nonworksheet_sheet_candidate"), area(0, "A1")};
  candidates[3].sheet_index_candidate.reset();
  CellIdBudget budget{0, 0, true};  // even an exhausted budget leaves them alone
  match_reference_cells(candidates, index, budget, true);
  for (const FormulaReferenceCandidate& c : candidates) {
    EXPECT_TRUE(c.workbook_cell_ids.empty());
    EXPECT_FALSE(c.workbook_cell_matches_truncated);
  }
}

TEST(MatchReferenceCells, BudgetAndTruncatedCells) {
  const std::vector<WorkbookCell> cells = cells_at({{0, "A1"}, {0, "A2"}, {0, "A3"}, {0, "B1"}});
  const CellPositionIndex index = build_cell_position_index(cells);
  // With a limit of 2, first[0] attaches ids 0 and 1 and is flagged on meeting A3; every later
  // candidate, here and in the next call, is flagged without a search, even Z9, which holds no
  // cell.
  std::vector<FormulaReferenceCandidate> first = {area(0, "A1:A3"), area(0, "A1:A3")};
  std::vector<FormulaReferenceCandidate> later = {area(0, "B1"), area(0, "Z9")};
  CellIdBudget budget{2};
  match_reference_cells(first, index, budget, false);
  match_reference_cells(later, index, budget, false);
  EXPECT_EQ(describe(first[0]), "0-0 A1:A3  formula_worksheet_candidate sheet=0:- bounds=1,1,3,1 ids=0,1 truncated");
  EXPECT_EQ(describe(first[1]), "0-0 A1:A3  formula_worksheet_candidate sheet=0:- bounds=1,1,3,1 truncated");
  EXPECT_TRUE(later[0].workbook_cell_matches_truncated);
  EXPECT_TRUE(later[1].workbook_cell_matches_truncated);
  EXPECT_TRUE(budget.exhausted);

  // Exactly the budget: no flag until a further cell is met.
  std::vector<FormulaReferenceCandidate> exact = {area(0, "A1:A2"), area(0, "Z9")};
  CellIdBudget two{2};
  match_reference_cells(exact, index, two, false);
  EXPECT_FALSE(exact[0].workbook_cell_matches_truncated);
  // Z9 holds no stored cell, so the limit is never tested again and the budget stays unexhausted.
  EXPECT_FALSE(two.exhausted);

  // Cells left unread make every taking part candidate incomplete.
  std::vector<FormulaReferenceCandidate> all = {area(0, "A1"), area(0, "Z9", "unresolved_formula_worksheet_context")};
  CellIdBudget plenty{100};
  match_reference_cells(all, index, plenty, true);
  EXPECT_EQ(all[0].workbook_cell_ids, (std::vector<uint64_t>{0}));
  EXPECT_TRUE(all[0].workbook_cell_matches_truncated);
  // The second candidate's status is outside the taking-part set, so cells_truncated does not
  // reach it.
  EXPECT_FALSE(all[1].workbook_cell_matches_truncated);
}

// The merge-sort tree gives exactly what a filter of all cells gives, in the
// same order, for random cells and rectangles.
TEST(MatchReferenceCells, AgreesWithAFilterOfAllCells) {
  std::mt19937 random(38);
  auto pick = [&](uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(random); };
  for (int round = 0; round < 20; ++round) {
    std::vector<WorkbookCell> cells;
    // The count may be 0, which gives an index with no levels beyond 0.
    const uint32_t count = pick(0, 300);
    for (uint32_t i = 0; i < count; ++i) {
      WorkbookCell c = cell(pick(0, 2), "A" + std::to_string(pick(1, 40)));
      c.column = pick(1, 12);
      // About one cell in 21 loses its row; the index leaves such cells out, just as the filter's
      // row test does.
      if (pick(0, 20) == 0) c.row.reset();
      cells.push_back(c);
    }
    const CellPositionIndex index = build_cell_position_index(cells);
    for (int query = 0; query < 200; ++query) {
      // Bounds may reach row 41 and column 13, one past any stored value, and a low bound may
      // equal its high bound to query a single row or column.
      const uint32_t r1 = pick(1, 40), r2 = pick(r1, 41), c1 = pick(1, 12), c2 = pick(c1, 13);
      const uint64_t sheet = pick(0, 2);
      std::vector<std::tuple<uint32_t, uint32_t, uint64_t>> expected;
      for (uint64_t id = 0; id < cells.size(); ++id) {
        const WorkbookCell& c = cells[id];
        if (c.sheet_index == sheet && c.row && *c.row >= r1 && *c.row <= r2 && *c.column >= c1 && *c.column <= c2) {
          expected.push_back({*c.row, *c.column, id});
        }
      }
      // Tuples of row, column and id sort as cell_before does within one sheet, which is the order
      // the matcher must produce.
      std::sort(expected.begin(), expected.end());
      std::vector<FormulaReferenceCandidate> candidates(1);
      candidates[0].sheet_resolution = "formula_worksheet_candidate";
      candidates[0].sheet_index_candidate = sheet;
      candidates[0].cell_range_bounds = CellRangeBounds{r1, c1, r2, c2};
      // About one query in four gets a limit of 0 to 5, so stopping at the limit is covered; a
      // limit of 0 flags the candidate as soon as one matching cell exists.
      const uint64_t limit = pick(0, 3) == 0 ? pick(0, 5) : UINT64_MAX;
      CellIdBudget budget{limit};
      match_reference_cells(candidates, index, budget, false);
      std::vector<uint64_t> expected_ids;
      for (const auto& item : expected) expected_ids.push_back(std::get<2>(item));
      if (expected_ids.size() > limit) expected_ids.resize(limit);
      ASSERT_EQ(candidates[0].workbook_cell_ids, expected_ids) << r1 << ":" << r2 << " " << c1 << ":" << c2;
      // The flag must be raised exactly when more cells match than the limit allows.
      ASSERT_EQ(candidates[0].workbook_cell_matches_truncated, expected.size() > limit);
    }
  }
}

// 200,000 whole-column references to an empty column beside 100,000 cells:
// walking the rows of each would take 2 * 10^10 steps and attach nothing.
TEST(MatchReferenceCells, EmptyColumnBesideManyRowsIsAnsweredFromTheIndex) {
  std::vector<WorkbookCell> cells;
  for (uint32_t row = 1; row <= 100'000; ++row) cells.push_back(cell(0, "A" + std::to_string(row)));
  const CellPositionIndex index = build_cell_position_index(cells);
  // Each B:B reference spans the run of all 100,000 cells, which splits into six aligned blocks of
  // 65,536, 32,768, 1,024, 512, 128 and 32 cells, each searched by binary search.
  std::vector<FormulaReferenceCandidate> candidates(200'000, area(0, "B:B"));
  candidates.push_back(area(0, "A99999:B100000"));
  // Only the final candidate's two cells draw on the budget of 200,000, so it is never exhausted.
  CellIdBudget budget{200'000};
  match_reference_cells(candidates, index, budget, false);
  for (size_t i = 0; i < 200'000; ++i) ASSERT_TRUE(candidates[i].workbook_cell_ids.empty());
  // Row r holds id r - 1, so rows 99,999 and 100,000 give ids 99,998 and 99,999, and column B adds
  // nothing.
  EXPECT_EQ(candidates.back().workbook_cell_ids, (std::vector<uint64_t>{99'998, 99'999}));
  EXPECT_FALSE(budget.exhausted);
}

}  // namespace
