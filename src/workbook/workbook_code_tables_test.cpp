/*
 * Checks how lines that reach tables through ThisWorkbook.Worksheets("Data").ListObjects are
 * turned into table access views against the data_chart_report fixture. Each case builds a source
 * line, renders every candidate it yields with table_view and compares the resulting strings. A
 * view reads: access kind; zero-based table index, table name, resolution status and section;
 * zero-based column index and name; row; label; bounds as (first row, first column, last row, last
 * column). The last test calls table_section_bounds directly to pin how row and column offsets are
 * added without wrapping.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_workbook_code.h"
#include "workbook/workbook_code.h"

namespace {

using namespace test_workbook_code;

// Receiver prefix shared by every line below; only the selector and member after it change from
// case to case.
const std::string kL = "ThisWorkbook.Worksheets(\"Data\").ListObjects";

// Passes table_view to the shared views helper, so each case compares the table rendering of every
// candidate the line produces, in the order they are found.
std::vector<std::string> table_views(const Workbook& workbook, const std::string& line) {
  return views(workbook, line, table_view);
}

// In the fixture, Sales spans (1,1,5,3): header row 1, data rows 2 to 4, totals row 5. So
// ListRows(2) maps to row 1 + 2 = 3, and ListRows(4) is out of range because there are only three
// data rows. ListColumns(2) shows as "1 Month" because view column indexes are zero-based.
TEST(CodeTableAccesses, SectionsColumnsAndRows) {
  // Prefix of each case whose table resolves: zero-based index 0, name Sales, status
  // resolved_table_candidate.
  const std::string sales = "0 Sales resolved_table_candidate ";
  const struct {
    std::string line;
    std::string expected;
  } cases[] = {
      {"Set r = " + kL + "(\"sales\").DataBodyRange",
       "listobject_databodyrange | " + sales + "data | - - | - | Sales | (2,1,4,3)"},
      {"Set r = " + kL + "(\"Sales\").HeaderRowRange",
       "listobject_headerrowrange | " + sales + "headers | - - | - | Sales | (1,1,1,3)"},
      {"Set r = " + kL + "(\"Sales\").TotalsRowRange",
       "listobject_totalsrowrange | " + sales + "totals | - - | - | Sales | (5,1,5,3)"},
      {"Set r = " + kL + "(\"Sales\").Range",
       "listobject_range | " + sales + "all | - - | - | Sales | (1,1,5,3)"},
      {"Set r = " + kL + ".Item(1).ListColumns(\"Amount\").DataBodyRange",
       "listcolumn_databodyrange | " + sales + "data | 2 Amount | - | Sales[Amount] | (2,3,4,3)"},
      {"Set r = " + kL + "(1).ListColumns(2).Range",
       "listcolumn_range | " + sales + "all | 1 Month | - | Sales[Month] | (1,2,5,2)"},
      {"Set r = " + kL + "(1).ListColumns(4).Range",
       "listcolumn_range | 0 Sales unresolved_table_column_index all | - - | - | Sales | -"},
      {"Set r = " + kL + "(1).ListColumns(0).Range",
       "listcolumn_range | 0 Sales invalid_table_column_index all | - - | - | Sales | -"},
      {"Set r = " + kL + "(1).ListColumns(\"Nope\").Range",
       "listcolumn_range | 0 Sales unresolved_table_column all | - Nope | - | Sales[Nope] | -"},
      {"Set r = " + kL + "(1).ListColumns(c).Range",
       "listcolumn_range | 0 Sales dynamic_table_column_selector_unresolved all | - - | - | Sales | -"},
      {"Set r = " + kL + "(1).ListColumns(\"Amount\").HeaderRowRange",
       "listcolumn_headerrowrange | 0 Sales listcolumn_member_not_supported headers | 2 Amount | - "
       "| Sales[Amount] | -"},
      {"Set r = " + kL + "(\"Sales\").ListRows(2).Range",
       "listrow_range | " + sales + "row | - - | 2 | Sales[data row 2] | (3,1,3,3)"},
      {"Set r = " + kL + "(\"Sales\").ListRows(4).Range",
       "listrow_range | 0 Sales table_row_index_out_of_range row | - - | 4 | Sales[data row 4] | -"},
      {"Set r = " + kL + "(\"Sales\").ListRows(18446744073709551615).Range",
       "listrow_range | 0 Sales table_row_index_out_of_range row | - - | 18446744073709551615 | "
       "Sales[data row 18446744073709551615] | -"},
      {"Set r = " + kL + "(\"Sales\").ListRows(0).Range",
       "listrow_range | 0 Sales invalid_table_row_index row | - - | - | Sales[data row 0] | -"},
      {"Set r = " + kL + "(\"Sales\").ListRows(n).Range",
       "listrow_range | 0 Sales dynamic_table_row_selector_unresolved row | - - | - | "
       "Sales[data row 0] | -"},
      {"Set r = " + kL + "(\"Sales\").ListRows(2).DataBodyRange",
       "listrow_range | 0 Sales listcolumn_member_not_supported row | - - | 2 | Sales[data row 2] | -"},
      {"Set r = " + kL + "(\"Nope\").Range",
       "listobject_range | - Nope unresolved_table_name all | - - | - | Nope | -"},
      {"Set r = " + kL + "(i).Range",
       "listobject_range | - - dynamic_table_selector_unresolved all | - - | - | "
       "unresolved_table_selector | -"},
      {"Set r = " + kL + "(2).Range",
       "listobject_range | - - unresolved_table_index all | - - | - | unresolved_table_selector | -"},
      {"Set r = " + kL + "(0).Range",
       "listobject_range | - - invalid_table_index all | - - | - | unresolved_table_selector | -"},
      {"Set r = " + kL + "(\"Nope\").ListColumns(1).Range",
       "listcolumn_range | - Nope table_metadata_unresolved all | - - | - | Nope | -"},
      {"Set r = ThisWorkbook.Worksheets(w).ListObjects(\"Sales\").Range",
       "listobject_range | - Sales worksheet_selector_unresolved all | - - | - | Sales | -"},
      {"Set r = ThisWorkbook.Sheets(\"Chart1\").ListObjects(\"Sales\").Range",
       "listobject_range | - Sales unresolved_table_name all | - - | - | Sales | -"},
  };
  // Each line must yield exactly one view. The line is printed on failure so the failing case can
  // be found.
  for (const auto& c : cases) {
    EXPECT_EQ(table_views(data_chart_report(), c.line), std::vector<std::string>{c.expected})
        << c.line;
  }
}

// Appends tables after Sales, so ListObjects(4) selects the fourth table, twin, which shows as
// zero-based index 3.
TEST(CodeTableAccesses, TableStatusesAndNames) {
  Workbook workbook = data_chart_report();
  // Its bounds span two columns while only one column name is given, and its resolution is set
  // directly; the views below show that stored status rather than a resolved one.
  WorkbookTable mismatch = table("Odd", 0, {10, 1, 12, 2}, {"a"});
  // Lookups by either the name ("odd") or the display name ("ODDDISPLAY") find this table
  // regardless of letter case, and the view reports the display name.
  mismatch.display_name = "OddDisplay";
  mismatch.resolution = "table_column_count_mismatch";
  workbook.tables.push_back(mismatch);
  // Twin and twin differ only in case, so the selector "TWIN" matches both and is reported as
  // ambiguous_table_name with no index.
  workbook.tables.push_back(table("Twin", 0, {20, 1, 22, 1}, {"x"}));
  workbook.tables.push_back(table("twin", 0, {30, 1, 32, 1}, {"x"}));
  // A two-row table whose DataBodyRange is expected to report table_data_rows_empty and no bounds.
  workbook.tables.push_back(table("Empty", 0, {40, 1, 41, 1}, {"x"}));
  const struct {
    std::string selector;
    std::string expected;
  } cases[] = {
      {"(\"odd\")", "1 OddDisplay table_column_count_mismatch all | - - | - | OddDisplay | -"},
      {"(\"ODDDISPLAY\")", "1 OddDisplay table_column_count_mismatch all | - - | - | OddDisplay | -"},
      {"(\"TWIN\")", "- TWIN ambiguous_table_name all | - - | - | TWIN | -"},
      {"(4)", "3 twin resolved_table_candidate all | - - | - | twin | (30,1,32,1)"},
  };
  // Every selector is tried with .Range, so each expected view carries the "all" section.
  for (const auto& c : cases) {
    EXPECT_EQ(table_views(workbook, "Set r = " + kL + c.selector + ".Range"),
              std::vector<std::string>{"listobject_range | " + c.expected})
        << c.selector;
  }
  EXPECT_EQ(table_views(workbook, "Set r = " + kL + "(\"Empty\").DataBodyRange"),
            std::vector<std::string>{"listobject_databodyrange | 4 Empty table_data_rows_empty "
                                     "data | - - | - | Empty | -"});
}

// Sales has three data rows, so Add accepts positions 1 to 4 (4 inserts after the last row).
// Position 5 is out of range and 0 is invalid; both fall back to the plain Sales[add] label. A
// Resize yields bounds only when its single positional or Range:= argument is a literal Range on
// the Data sheet. For example, A1:D9 gives (1,1,9,4). Another sheet, an unqualified Range, a
// variable address, a ws receiver or two arguments give none.
TEST(CodeTableAccesses, RowsAddedDeletedAndResized) {
  // Prefixes of Add and Resize views on the resolved Sales table, index 0.
  const std::string add = "listrows_add | 0 Sales ";
  const std::string resize = "listobject_resize | 0 Sales ";
  // Qualified receiver for the Range arguments passed to Resize.
  const std::string data = "ThisWorkbook.Worksheets(\"Data\")";
  const struct {
    std::string line;
    std::string expected;
  } cases[] = {
      {kL + "(\"Sales\").ListRows.Add", add + "table_append_row_candidate insert_row | - - | - | Sales[add] | -"},
      {kL + "(\"Sales\").ListRows.Add(1)",
       add + "table_insert_row_candidate insert_row | - - | 1 | Sales[insert row 1] | -"},
      {kL + "(\"Sales\").ListRows.Add(Position:=4)",
       add + "table_insert_row_candidate insert_row | - - | 4 | Sales[insert row 4] | -"},
      {kL + "(\"Sales\").ListRows.Add(5)",
       add + "table_insert_position_out_of_range insert_row | - - | - | Sales[add] | -"},
      {kL + "(\"Sales\").ListRows.Add(0)",
       add + "invalid_table_insert_position insert_row | - - | - | Sales[add] | -"},
      {"Set r = " + kL + "(\"Sales\").ListRows.Add(2, AlwaysInsert:=True)",
       add + "table_append_row_candidate insert_row | - - | - | Sales[add] | -"},
      // A call statement: the arguments need no parentheses.
      {kL + "(\"Sales\").ListRows.Add 2, AlwaysInsert:=True",
       add + "table_append_row_candidate insert_row | - - | - | Sales[add] | -"},
      {kL + "(\"Sales\").ListRows.Add 3",
       add + "table_insert_row_candidate insert_row | - - | 3 | Sales[insert row 3] | -"},
      {kL + "(\"Sales\").ListRows.Add(Position:=2, AlwaysInsert:=True)",
       add + "table_insert_row_candidate insert_row | - - | 2 | Sales[insert row 2] | -"},
      {kL + "(\"Sales\").ListRows.Add(AlwaysInsert:=True)",
       add + "table_append_row_candidate insert_row | - - | - | Sales[add] | -"},
      {kL + "(\"Sales\").ListRows.Add(, True)",
       add + "dynamic_table_insert_position_unresolved insert_row | - - | - | Sales[add] | -"},
      {kL + "(\"Sales\").ListRows.Add(1, True, 3)",
       add + "invalid_listrows_add_argument_count insert_row | - - | - | Sales[add] | -"},
      {kL + "(\"Nope\").ListRows.Add(1)",
       "listrows_add | - Nope unresolved_table_name insert_row | - - | - | Nope[add] | -"},
      {kL + "(i).ListRows.Add",
       "listrows_add | - - dynamic_table_selector_unresolved insert_row | - - | - | - | -"},
      {kL + "(\"Sales\").Delete",
       "listobject_delete | 0 Sales resolved_table_candidate delete_table | - - | - | Sales | (1,1,5,3)"},
      {kL + "(\"Sales\").ListRows(1).Delete",
       "listrow_delete | 0 Sales resolved_table_candidate delete_row | - - | 1 | Sales[data row 1] | "
       "(2,1,2,3)"},
      {"Call " + kL + "(\"Sales\").ListRows(1).Delete(1)",
       "listrow_delete | 0 Sales resolved_table_candidate delete_row | - - | 1 | Sales[data row 1] | "
       "(2,1,2,3)"},
      {kL + "(\"Sales\").Resize(" + data + ".Range(\"A1:D9\"))",
       resize + "table_resize_target_candidate resize_target | - - | - | Sales resize to A1:D9 | "
                "(1,1,9,4)"},
      {"Call " + kL + "(\"Sales\").Resize(Range:=(" + data + ".Range(\"A1\", \"D9\")))",
       resize + "table_resize_target_candidate resize_target | - - | - | Sales resize to A1,D9 | "
                "(1,1,9,4)"},
      {kL + "(\"Sales\").Resize(ThisWorkbook.Worksheets(\"Report\").Range(\"A1:D9\"))",
       resize + "resize_range_sheet_mismatch_unresolved resize_target | - - | - | Sales | -"},
      {kL + "(\"Sales\").Resize(Range(\"A1:D9\"))",
       resize + "dynamic_resize_target_unresolved resize_target | - - | - | Sales | -"},
      {kL + "(\"Sales\").Resize(target)",
       resize + "dynamic_resize_target_unresolved resize_target | - - | - | Sales | -"},
      {kL + "(\"Sales\").Resize(Target:=" + data + ".Range(\"A1:D9\"))",
       resize + "dynamic_resize_target_unresolved resize_target | - - | - | Sales | -"},
      {kL + "(\"Sales\").Resize(" + data + ".Range(addr))",
       resize + "dynamic_resize_target_unresolved resize_target | - - | - | Sales | -"},
      {kL + "(\"Sales\").Resize(ws.Range(\"A1:D9\"))",
       resize + "resize_range_worksheet_unresolved resize_target | - - | - | Sales | -"},
      {kL + "(\"Sales\").Resize(a, b)",
       resize + "invalid_listobject_resize_argument_count resize_target | - - | - | Sales | -"},
  };
  for (const auto& c : cases) {
    // Holds the non-range views in the order table_views returns them, so the comparison sees only
    // the table access.
    std::vector<std::string> found;
    // The Range inside a Resize is a candidate of its own.
    for (std::string& view : table_views(data_chart_report(), c.line)) {
      if (!view.starts_with("range |")) found.push_back(std::move(view));
    }
    // After filtering, each line must leave exactly one table view; a second table view, or none,
    // fails the case.
    EXPECT_EQ(found, std::vector<std::string>{c.expected}) << c.line;
  }
  // The Delete of a column is not linked.
  EXPECT_TRUE(table_views(data_chart_report(), kL + "(\"Sales\").ListColumns(1).Delete").empty());
}

TEST(CodeTableAccesses, CalledAddKeepsItsArguments) {
  // The call and its member are both reached at the Add token; the call's
  // candidate comes first and is the one kept.
  const auto found = statement_candidates(data_chart_report(), kL + "(\"Sales\").ListRows.Add(2)");
  // Only one candidate survives, even though two constructs are reached at the same token.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].table_resolution, "table_insert_row_candidate");
  // kL is 43 characters and ("Sales").ListRows. adds 19 more, so the one-based column of Add is
  // 63.
  EXPECT_EQ(found[0].span.column, 63u);
}

// Sales uses the same (1,1,5,3) shape as the fixture, with three column names.
TEST(CodeTableAccesses, SectionBoundsNeverWrap) {
  const WorkbookTable sales = table("Sales", 0, {1, 1, 5, 3}, {"a", "b", "c"});
  // An index of UINT64_MAX must be reported as out of range instead of wrapping when added to the
  // table's first row.
  EXPECT_EQ(table_section_bounds(sales, "row", std::nullopt, UINT64_MAX).status,
            "table_row_index_out_of_range");
  // Data row 3 lies at first row 1 + 3 = row 4, across all three columns.
  EXPECT_EQ(table_section_bounds(sales, "row", std::nullopt, 3).bounds,
            (CellRangeBounds{4, 1, 4, 3}));
  EXPECT_EQ(table_section_bounds(sales, "all", UINT64_MAX, std::nullopt).status,
            "table_column_index_out_of_range");
  // 2^32 still reports out of range, so the column index is not narrowed to 32 bits, where it
  // would become 0.
  EXPECT_EQ(table_section_bounds(sales, "all", uint64_t(1) << 32, std::nullopt).status,
            "table_column_index_out_of_range");
  // Zero-based column 2 of the totals row is cell row 5, column 1 + 2 = 3.
  EXPECT_EQ(table_section_bounds(sales, "totals", 2, std::nullopt).bounds,
            (CellRangeBounds{5, 3, 5, 3}));
  // A one-row table on the last A1 row, built with 0 as its final argument; it has no data rows,
  // no row 1 and no totals row to return.
  WorkbookTable at_bottom = table("Low", 0, {kMaxA1Row, 1, kMaxA1Row, 1}, {"a"}, 0);
  EXPECT_EQ(table_section_bounds(at_bottom, "data", std::nullopt, std::nullopt).status,
            "table_data_rows_empty");
  EXPECT_EQ(table_section_bounds(at_bottom, "row", std::nullopt, 1).status,
            "table_row_index_out_of_range");
  EXPECT_EQ(table_section_bounds(at_bottom, "totals", std::nullopt, std::nullopt).status,
            "table_has_no_totals_row");
}

}  // namespace
