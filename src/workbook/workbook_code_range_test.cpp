/*
 * Tests the A1 cell and range text readers and the Range and Cells accesses found on selected
 * sheets, using helpers from test_workbook_code. Each access case runs a line or module against
 * data_chart_report, a workbook whose expected results show a sheet named Data at position 0 and
 * Chart1 at position 1, and compares candidate fields rendered as text. Reading a single cell,
 * reading range text and resolving calls on Worksheets or Sheets are checked separately, then
 * source positions and With blocks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_workbook_code.h"
#include "workbook/workbook_code.h"

namespace {

using namespace test_workbook_code;

// Renders a parsed cell as "row,column", or "-" when the text is not exactly one cell.
std::string cell_text(std::string_view text) {
  const auto cell = parse_a1_text_cell(text);
  return cell ? std::to_string(cell->row) + "," + std::to_string(cell->column) : "-";
}

// Covers anchors on either part, lowercase letters, leading zeros and the largest cell XFD1048576,
// and rejects a bare column or row, one past either limit, row 0, trailing or inner characters,
// spaces, a sheet prefix and a doubled anchor.
TEST(CodeA1Texts, CellsAreReadWhole) {
  const struct {
    const char* text;
    const char* cell;
  } cases[] = {
      {"B7", "7,2"},      {"$B$7", "7,2"},  {"b$7", "7,2"},        {"$B7", "7,2"},
      {"XFD1048576", "1048576,16384"},       {"A007", "7,1"},       {"B", "-"},
      {"B$", "-"},        {"7", "-"},       {"$B$", "-"},          {"B7x", "-"},
      {"B 7", "-"},       {"B+7", "-"},     {"BBBB7", "-"},        {"XFE1", "-"},
      {"A0", "-"},        {"A1048577", "-"}, {"A99999999999", "-"}, {" B7", "-"},
      {"Data!B7", "-"},   {"", "-"},        {"$$B7", "-"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cell_text(c.text), c.cell) << c.text;
    // is_a1_text_cell must agree with parse_a1_text_cell on every case.
    EXPECT_EQ(is_a1_text_cell(c.text), std::string(c.cell) != "-") << c.text;
  }
}

// Bounds read (first row, first column, last row, last column); whole columns and rows stretch to
// the limits 1048576 and 16384, and reversed ends, mixed kinds, a second colon and anchors after
// column letters give none.
TEST(CodeA1Texts, RangeTexts) {
  const struct {
    const char* text;
    const char* bounds;
  } cases[] = {
      {"A1:B3", "(1,1,3,2)"},  {"$A$1:$B$3", "(1,1,3,2)"}, {"C4", "(4,3,4,3)"},
      {"A:C", "(1,1,1048576,3)"}, {"$A:$C", "(1,1,1048576,3)"}, {"2:4", "(2,1,4,16384)"},
      {"B3:A1", "-"},          {"C:A", "-"},               {"4:2", "-"},
      {"A", "-"},              {"2", "-"},                 {"A1:", "-"},
      {":A1", "-"},            {"A1:B2:C3", "-"},          {"A1:B2:", "-"},
      {" A1", "-"},            {"A1:C", "-"},              {"A:3", "-"},
      {"C$:D$", "-"},          {"A1 :B2", "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(bounds_text(parse_range_text_bounds(c.text)), c.bounds) << c.text;
}

TEST(CodeRangeAccesses, RangeAndCellsOnASelectedSheet) {
  const std::string s = "x = ThisWorkbook.Worksheets(\"Data\").";
  // Expected lines read: access kind | selector kind, selector, zero-based sheet position, sheet
  // name and status | selector text | bounds, with "-" for an absent value.
  const std::string sheet = "range | name Data 0 Data workbook_worksheet_name_candidate | ";
  const std::string cells = "cells | name Data 0 Data workbook_worksheet_name_candidate | ";
  // A dynamic sheet selector still yields Range bounds, and Sheets(2) lands on Chart1 at position
  // 1, so its status reports a non-worksheet; Cells keeps its selector text even when its bounds
  // are rejected.
  const struct {
    std::string line;
    std::string expected;
  } cases[] = {
      {s + "Range(\"A1:B3\")", sheet + "A1:B3 | (1,1,3,2)"},
      {s + "range(\"B3:A1\")", sheet + "B3:A1 | -"},
      {s + "Range(\"A:C\")", sheet + "A:C | (1,1,1048576,3)"},
      {s + "Range(\"2:4\")", sheet + "2:4 | (2,1,4,16384)"},
      {s + "Range(\"A1\", \"C3\")", sheet + "A1,C3 | (1,1,3,3)"},
      {s + "Range(Cell1:=\"A1\", Cell2:=\"C3\")", sheet + "A1,C3 | (1,1,3,3)"},
      {s + "Range(\"C3\", \"A1\")", sheet + "C3,A1 | -"},
      {s + "Range(\"A:A\", \"C:C\")", sheet + "A:A,C:C | -"},
      {s + "Range(\"MyTotal\")", sheet + "MyTotal | -"},
      {s + "Range(addr)", sheet + "- | -"},
      {s + "Range()", sheet + "- | -"},
      {s + "Range(\"A1\", \"B2\", \"C3\")", sheet + "- | -"},
      {s + "Cells(2, 3)", cells + "row=2,column=3 | (2,3,2,3)"},
      {s + "Cells(1048576, 16384)", cells + "row=1048576,column=16384 | (1048576,16384,1048576,16384)"},
      {s + "Cells(0, 3)", cells + "row=0,column=3 | -"},
      {s + "Cells(2, 16385)", cells + "row=2,column=16385 | -"},
      {s + "Cells(5)", cells + "index=5 | -"},
      {s + "Cells(r, 3)", cells + "- | -"},
      {"x = ThisWorkbook.Worksheets(i).Range(\"A1\")",
       "range | dynamic - - - dynamic_workbook_sheet_selector_unresolved | A1 | (1,1,1,1)"},
      {"x = ThisWorkbook.Sheets(2).Range(\"A1\")",
       "range | index 2 1 Chart1 known_nonworksheet_sheet_candidate | A1 | (1,1,1,1)"},
  };
  // Each line must yield exactly one candidate.
  for (const auto& c : cases) {
    EXPECT_EQ(views(data_chart_report(), c.line, sheet_view),
              std::vector<std::string>{c.expected})
        << c.line;
  }
}

// Each line must yield no candidate: Range or Cells without an argument list, bang access, a
// workbook other than ThisWorkbook, and a member other than Range or Cells.
TEST(CodeRangeAccesses, FormsThatAreNotLinked) {
  for (const char* line : {
           "Set r = ThisWorkbook.Worksheets(\"Data\").Range",
           "Set r = ThisWorkbook.Worksheets(\"Data\").Cells",
           "x = ThisWorkbook.Worksheets(\"Data\")!Range(\"A1\")",
           "x = ThisWorkbook.Worksheets(\"Data\").Range(\"A1\")!Value",
           "x = ActiveWorkbook.Worksheets(\"Data\").Range(\"A1\")",
           "x = ThisWorkbook.Worksheets(\"Data\").UsedRange",
       }) {
    EXPECT_TRUE(statement_candidates(data_chart_report(), line).empty()) << line;
  }
}

// The span is the Range name: the line starts 8 characters into the file, and Range covers line
// offsets 38 to 43, column 39 counting from 1.
TEST(CodeRangeAccesses, PositionIsTheMemberToken) {
  const auto found = statement_candidates(
      data_chart_report(), "  Foo(ThisWorkbook.Worksheets(\"Data\").Range(\"A1\"))");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].module, "M");
  EXPECT_EQ(found[0].procedure, "P");
  EXPECT_EQ(found[0].span.line, 2u);
  EXPECT_EQ(found[0].span.column, 39u);
  EXPECT_EQ(found[0].span.start, 8u + 38u);
  EXPECT_EQ(found[0].span.end, 8u + 43u);
}

// Columns 6 and 11 are the first letter after each member's leading dot, so members reached
// through a With object are placed like explicit ones.
TEST(CodeRangeAccesses, WithBlockMembersAreLinkedAtTheirOwnTokens) {
  const std::string code =
      "Sub P()\n"
      "  With ThisWorkbook.Worksheets(\"Data\")\n"
      "    .Range(\"A1\").Value = 1\n"
      "    .Cells(2, 3).Value = 2\n"
      "    With .Range(\"B1:B4\")\n"
      "      .Value = 3\n"
      "      .Font.Bold = True\n"
      "    End With\n"
      "  End With\n"
      "End Sub\n";
  std::vector<std::string> found;
  for (const auto& c : access_candidates(data_chart_report(), {{"M.bas", code}})) {
    found.push_back(optional_text(c.member_selector_candidate) + "@" +
                    std::to_string(c.span.line) + ":" + std::to_string(c.span.column));
  }
  // The inner With object is reached from its statement and from both of
  // its members; it is listed once.
  EXPECT_EQ(found, (std::vector<std::string>{"A1@3:6", "row=2,column=3@4:6", "B1:B4@5:11"}));
}

}  // namespace
