/*
 * Tests analyze_workbook_formulas on a small model with sheets Data (index 0) and Sheet2 (index
 * 1). Each test fills in cells, defined names and tables, runs the analysis once, and reads the
 * statuses and reference candidates written back onto each cell and defined name. The checks cover
 * per-formula statuses, candidate order, and how a defined name needs absolute references to get a
 * sheet. They also check how the reference and cell-id limits act as one budget for the whole
 * workbook rather than per formula.
 */
#include "workbook/workbook_formula.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_workbook_formula.h"

namespace {

using namespace test_workbook_formula;
using Lines = std::vector<std::string>;

// Bundles a model with default read limits. Tests tighten the limits before calling run, which
// analyses the model in place.
struct Workbook {
  WorkbookModel model;
  WorkbookReadLimits limits;

  Workbook() { model.sheets = {sheet("Data"), sheet("Sheet2")}; }
  void run() { analyze_workbook_formulas(model, limits); }
};

TEST(AnalyzeWorkbookFormulas, CellFormulasGetSortedCandidatesAndStatuses) {
  Workbook w;
  // OFFSET is also defined as a name, so its call in C1 yields both a name candidate and a
  // function candidate.
  w.model.defined_names = {defined_name("Total", "Data!$A$1:$A$3"), defined_name("OFFSET", "1")};
  // Cell ids are positions in this vector: A1 is 0, A2 is 1 and B1 is 2. Data!A1:A3 therefore
  // matches ids 0 and 1, since no A3 cell exists.
  w.model.cells = {cell(0, "A1"), cell(0, "A2"), cell(0, "B1", "SUM(Data!A1:A3)+Total"), cell(0, "B2", ""),
                   cell(1, "C1", "OFFSET(A1,1,1)")};
  w.run();
  const WorkbookCell& sum = w.model.cells[2];
  // A fully resolved formula still reports partial_formula_reference_scan, and its source cell id
  // is its own position, 2.
  EXPECT_EQ(sum.formula_reference_resolution, "partial_formula_reference_scan");
  EXPECT_EQ(sum.formula_reference_source_cell_id, 2u);
  EXPECT_FALSE(sum.formula_references_truncated);
  EXPECT_EQ(describe_all(sum.formula_reference_candidates),
            (Lines{"4-14 Data!A1:A3 cell_range_reference workbook_worksheet_name_candidate sel=Data sheet=0:Data "
                   "bounds=1,1,3,1 ids=0,1",
                   "16-21 Total defined_name_candidate workbook_scope_candidate name=0:workbook_defined_name_candidate"}));
  // A cell without formula text is no_formula, while empty formula text gets its own status and no
  // source cell id.
  EXPECT_EQ(w.model.cells[0].formula_reference_resolution, "no_formula");
  EXPECT_EQ(w.model.cells[3].formula_reference_resolution, "formula_text_empty_unresolved");
  EXPECT_FALSE(w.model.cells[3].formula_reference_source_cell_id);
  // Equal spans keep the order of the scans: the name before the call.
  EXPECT_EQ(describe_all(w.model.cells[4].formula_reference_candidates),
            (Lines{"0-6 OFFSET defined_name_function_candidate workbook_scope_candidate "
                   "name=1:workbook_defined_name_function_candidate",
                   "0-6 OFFSET dynamic_reference_function_candidate dynamic_formula_target_unresolved "
                   "name=-:dynamic_formula_target_unresolved",
                   "7-9 A1 cell_reference formula_worksheet_candidate sheet=1:Sheet2 bounds=1,1,1,1"}));
  // The defined name is scanned too. Its reference spans the whole text, 0-14, and matches the
  // same two cells.
  EXPECT_EQ(describe_all(w.model.defined_names[0].formula_reference_candidates),
            Lines{"0-14 Data!$A$1:$A$3 cell_range_reference workbook_worksheet_name_candidate sel=Data sheet=0:Data "
                  "bounds=1,1,3,1 ids=0,1"});
}

TEST(AnalyzeWorkbookFormulas, OneCandidateBudgetForTheWorkbook) {
  Workbook none;
  // A limit of zero truncates the first formula that has a reference. 1+2 has none, so it still
  // reads as scanned. The defined name is truncated too, because the budget also covers names.
  none.limits.max_formula_references = 0;
  none.model.cells = {cell(0, "A1", "A1+B1"), cell(0, "A2", "1+2")};
  none.model.defined_names = {defined_name("N", "Data!$A$1")};
  none.run();
  EXPECT_EQ(none.model.cells[0].formula_reference_resolution, "reference_candidate_limit_truncated");
  EXPECT_TRUE(none.model.cells[0].formula_references_truncated);
  EXPECT_TRUE(none.model.cells[0].formula_reference_candidates.empty());
  EXPECT_EQ(none.model.cells[1].formula_reference_resolution, "partial_formula_reference_scan");
  EXPECT_EQ(none.model.defined_names[0].formula_reference_resolution, "reference_candidate_limit_truncated");

  Workbook three;
  // The workbook gets three references in total. C1 takes two, and C2 gets the third and is marked
  // truncated for its second.
  three.limits.max_formula_references = 3;
  three.model.cells = {cell(0, "C1", "A1+B1"), cell(0, "C2", "A1+B1")};
  three.run();
  EXPECT_EQ(three.model.cells[0].formula_reference_candidates.size(), 2u);
  EXPECT_FALSE(three.model.cells[0].formula_references_truncated);
  EXPECT_EQ(three.model.cells[1].formula_reference_candidates.size(), 1u);
  EXPECT_TRUE(three.model.cells[1].formula_references_truncated);
  EXPECT_EQ(three.model.cells[1].formula_reference_resolution, "reference_candidate_limit_truncated");
}

TEST(AnalyzeWorkbookFormulas, DefinedNamesMustBeAnchored) {
  Workbook w;
  // Data holds only A1 (id 0), and Sheet2 holds only B2 (id 1).
  w.model.cells = {cell(0, "A1"), cell(1, "B2")};
  w.model.defined_names = {defined_name("Box", "Data!$A$1:$B$2"), defined_name("Rel", "Data!A1"),
                           defined_name("Half", "Data!$A1"),      defined_name("Col", "Data!A:A"),
                           defined_name("Rows", "Data!$1:$2"),    defined_name("Local", "$B$2", 1, "Sheet2"),
                           defined_name("Global", "$B$2"),        defined_name("Empty", "")};
  w.run();
  const auto& names = w.model.defined_names;
  EXPECT_EQ(describe(names[0].formula_reference_candidates.at(0)),
            "0-14 Data!$A$1:$B$2 cell_range_reference workbook_worksheet_name_candidate sel=Data sheet=0:Data "
            "bounds=1,1,2,2 ids=0");
  // Rel, Half and Col each keep a relative part ($A1 leaves the row relative, A:A the column).
  // None of them gets a sheet, bounds or ids, yet each formula still counts as scanned.
  for (size_t i : {1, 2, 3}) {
    const FormulaReferenceCandidate& c = names[i].formula_reference_candidates.at(0);
    EXPECT_EQ(c.sheet_resolution, "relative_defined_name_formula_reference_unresolved") << names[i].name;
    EXPECT_FALSE(c.sheet_index_candidate || c.sheet_name_candidate || c.cell_range_bounds) << names[i].name;
    EXPECT_TRUE(c.workbook_cell_ids.empty());
    EXPECT_EQ(names[i].formula_reference_resolution, "partial_formula_reference_scan");
  }
  // Whole rows given with absolute row numbers keep their sheet.
  EXPECT_EQ(names[4].formula_reference_candidates.at(0).sheet_resolution, "workbook_worksheet_name_candidate");
  // Local carries sheet 1, Sheet2, so its unqualified $B$2 resolves there and matches cell 1.
  // Global carries no sheet and stays unresolved.
  EXPECT_EQ(describe(names[5].formula_reference_candidates.at(0)),
            "0-4 $B$2 cell_reference formula_worksheet_candidate sheet=1:Sheet2 bounds=2,2,2,2 ids=1");
  EXPECT_EQ(names[6].formula_reference_candidates.at(0).sheet_resolution, "unresolved_formula_worksheet_context");
  EXPECT_EQ(names[7].formula_reference_resolution, "defined_name_formula_empty_unresolved");
}

TEST(AnalyzeWorkbookFormulas, CellIdsGoToTheEarliestCandidates) {
  Workbook w;
  // Only one cell id for the workbook: A1's reference Data!B1 takes cell 1. B1's reference A1 and
  // the defined name's $A$1 then get no ids and are flagged truncated instead.
  w.limits.max_formula_cell_ids = 1;
  w.model.cells = {cell(0, "A1", "Data!B1"), cell(0, "B1", "A1")};
  w.model.defined_names = {defined_name("N", "Data!$A$1")};
  w.run();
  const FormulaReferenceCandidate& first = w.model.cells[0].formula_reference_candidates.at(0);
  EXPECT_EQ(first.workbook_cell_ids, (std::vector<uint64_t>{1}));
  EXPECT_FALSE(first.workbook_cell_matches_truncated);
  const FormulaReferenceCandidate& second = w.model.cells[1].formula_reference_candidates.at(0);
  EXPECT_TRUE(second.workbook_cell_ids.empty());
  EXPECT_TRUE(second.workbook_cell_matches_truncated);
  EXPECT_TRUE(w.model.defined_names[0].formula_reference_candidates.at(0).workbook_cell_matches_truncated);
}

TEST(AnalyzeWorkbookFormulas, NothingStaysUnscanned) {
  Workbook w;
  w.model.tables = {table("Sales", 0, "A1:C10", {"Region", "Amount", "Total"})};
  // D5 is column 4, outside Sales' columns A:C, so [@Amount] finds no enclosing table, and the
  // reversed column range is rejected. E2 combines a quoted sheet name with a doubled apostrophe,
  // an external workbook prefix and a sheet-qualified name.
  w.model.cells = {cell(0, "D5", "[@Amount]*2+Sales[[Total]:[Amount]]"), shared_cell(0, "E1", 9),
                   cell(0, "E2", "'It''s'!A1+[1]Data!A1+Sheet2!Rate")};
  w.model.defined_names = {defined_name("Rate", "1", 1, "Sheet2")};
  w.run();
  // Every cell, including the shared-formula cell, must end with some status other than unscanned.
  for (const WorkbookCell& c : w.model.cells) EXPECT_NE(c.formula_reference_resolution, "unscanned");
  const Lines d5 = describe_all(w.model.cells[0].formula_reference_candidates);
  ASSERT_EQ(d5.size(), 2u);
  EXPECT_EQ(d5[0],
            "0-9 [@Amount] structured_table_reference_candidate unresolved_workbook_table_candidate "
            "table=-:unresolved_current_table_context");
  EXPECT_EQ(d5[1],
            "17-35 [[Total]:[Amount]] structured_table_reference_candidate workbook_table_candidate sheet=0:Sheet1 "
            "table=0:unsupported_table_column_selection");
  // It's matches no sheet, and [1] marks an external workbook. Sheet2!Rate stays unresolved even
  // though Rate is defined for Sheet2, and its span 29-33 covers only Rate.
  EXPECT_EQ(describe_all(w.model.cells[2].formula_reference_candidates),
            (Lines{"0-10 'It''s'!A1 cell_reference unresolved_workbook_worksheet_candidate sel=It's bounds=1,1,1,1",
                   "11-21 [1]Data!A1 cell_reference external_workbook_reference_unresolved sel=Data bounds=1,1,1,1",
                   "29-33 Rate defined_name_candidate qualified_defined_name_unresolved "
                   "name=-:qualified_defined_name_unresolved"}));
}

}  // namespace
