/*
 * Table-driven checks of the A1 grammar. They run classify_a1_reference at position 0 and at one
 * inner position, scan_a1_endpoint on endpoints that ask nothing of what follows, and
 * parse_a1_endpoint for its anchors and out-of-grid mark. They also check format_a1_reference
 * writing parsed texts back, and column_label as bijective base 26 with a round trip through
 * parse_a1_endpoint for every grid column. describe turns each classification into one string, so
 * a failing case shows kind, bounds and end together.
 */
#include "workbook/workbook_a1.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "kind first_row,first_column,last_row,last_column end" or "none".
std::string describe(std::string_view text, size_t position = 0) {
  // Bounds are 1-based first and last row and column; the end is the exclusive byte offset after
  // the reference.
  const auto reference = classify_a1_reference(text, position);
  if (!reference) return "none";
  const CellRangeBounds& b = reference->bounds;
  return std::string(reference->kind) + " " + std::to_string(b.first_row) + "," + std::to_string(b.first_column) +
         "," + std::to_string(b.last_row) + "," + std::to_string(b.last_column) + " " +
         std::to_string(reference->end);
}

TEST(ClassifyA1Reference, ReadsTheFourKindsAndRefusesTheRest) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // The cases cover anchors, leading zeros, the grid edges XFD and 1048576 and one past each,
  // reversed and mixed-kind ranges, and each byte that may or may not end a reference. Non-ASCII
  // bytes end one.
  const Case cases[] = {
      {"a1", "cell_reference 1,1,1,1 2"},
      {"$a$1", "cell_reference 1,1,1,1 4"},
      {"A$1", "cell_reference 1,1,1,1 3"},
      {"A01", "cell_reference 1,1,1,1 3"},
      {"XA1", "cell_reference 1,625,1,625 3"},
      {"XFD1048576", "cell_reference 1048576,16384,1048576,16384 10"},
      {"XFE1", "none"},
      {"A0", "none"},
      {"A1048577", "none"},
      {"ABCD1", "none"},
      {"A12345678901", "none"},
      {"A1:B2", "cell_range_reference 1,1,2,2 5"},
      {"B2:A1", "none"},
      {"A2:B1", "none"},
      {"A:C", "whole_column_reference 1,1,1048576,3 3"},
      {"$A:$C", "whole_column_reference 1,1,1048576,3 5"},
      {"3:5", "whole_row_reference 3,1,5,16384 3"},
      {"$3:$5", "whole_row_reference 3,1,5,16384 5"},
      {"A1:C", "none"},
      {"A:C3", "none"},
      {"1:C", "none"},
      {"A1:", "none"},
      {"A", "none"},
      {"12", "none"},
      {"A1(", "none"},
      {"A1:B2(", "none"},
      {"A1 (", "cell_reference 1,1,1,1 2"},
      {"A1.", "none"},
      {"A1_", "none"},
      {"A1$", "none"},
      {"A1B", "none"},
      {"A1\xC3\xA9", "cell_reference 1,1,1,1 2"},
      {"A1+", "cell_reference 1,1,1,1 2"},
      {"A1)", "cell_reference 1,1,1,1 2"},
      {"A1,", "cell_reference 1,1,1,1 2"},
      {"A1:B2:C3", "cell_range_reference 1,1,2,2 5"},
      {"LOG10(", "none"},
  };
  // Streaming the text names the failing case in the message.
  for (const Case& c : cases) EXPECT_EQ(describe(c.text), c.expected) << c.text;
  // Positions other than the start.
  EXPECT_EQ(describe("=SUM(B2:C3)", 5), "cell_range_reference 2,2,3,3 10");
}

TEST(ScanA1Endpoint, AColumnMayEndAfterItsAnchor) {
  // "A$" followed by "+" is a whole column two bytes long; the endpoint
  // itself asks nothing of what follows.
  const A1Endpoint column = scan_a1_endpoint("A$+", 0);
  EXPECT_EQ(column.kind, A1EndpointKind::whole_column);
  EXPECT_EQ(column.end, 2u);
  // The "x" after the row would refuse a reference, yet the endpoint still ends at 2.
  const A1Endpoint cell = scan_a1_endpoint("B7x", 0);
  EXPECT_EQ(cell.kind, A1EndpointKind::cell);
  EXPECT_EQ(cell.row, 7u);
  EXPECT_EQ(cell.column, 2u);
  EXPECT_EQ(cell.end, 2u);
  // A lone "$" and a leading non-alphanumeric byte both give none.
  EXPECT_EQ(scan_a1_endpoint("$", 0).kind, A1EndpointKind::none);
  EXPECT_EQ(scan_a1_endpoint("+1", 0).kind, A1EndpointKind::none);
}

TEST(ParseA1Endpoint, ReadsAnchorsAndMarksOutOfGrid) {
  struct Case {
    std::string text;
    A1EndpointKind kind;
    bool first_flag;
    bool second_flag;
    uint32_t value;
    uint32_t column;
  };
  using K = A1EndpointKind;
  // For a cell, first_flag is the row's "$" and second_flag the column's, so "C$5" and "$C5"
  // differ only in which flag is set.
  const Case cases[] = {
      {"$C$5", K::cell, true, true, 5, 3},
      {"C$5", K::cell, true, false, 5, 3},
      {"$C5", K::cell, false, true, 5, 3},
      {"c5", K::cell, false, false, 5, 3},
      {"$12", K::whole_row, true, false, 12, 0},
      {"12", K::whole_row, false, false, 12, 0},
      {"C", K::whole_column, false, false, 3, 0},
      {"$C$", K::whole_column, true, false, 3, 0},
      // None without the mark: not an endpoint's shape.
      {"", K::none, false, false, 0, 0},
      {"$", K::none, false, false, 0, 0},
      {"C5x", K::none, false, false, 0, 0},
      {"5C", K::none, false, false, 0, 0},
      {"CCCC5", K::none, false, false, 0, 0},
      // None with the mark: outside the grid.
      {"A0", K::none, true, false, 0, 0},
      {"$A1048577", K::none, true, false, 0, 0},
      {"XFE1", K::none, true, false, 0, 0},
      {"XFE", K::none, true, false, 0, 0},
      {"ZZZ5x", K::none, true, false, 0, 0},
      {"0", K::none, true, false, 0, 0},
      {"12345678901", K::none, true, false, 0, 0},
  };
  for (const Case& c : cases) {
    const AnchoredA1Endpoint e = parse_a1_endpoint(c.text);
    EXPECT_EQ(e.kind, c.kind) << c.text;
    EXPECT_EQ(e.first_flag, c.first_flag) << c.text;
    EXPECT_EQ(e.second_flag, c.second_flag) << c.text;
    EXPECT_EQ(e.value, c.value) << c.text;
    EXPECT_EQ(e.column, c.column) << c.text;
  }
}

TEST(FormatA1Reference, WritesTheAnchorsBack) {
  // Lower case comes back upper case, and "$C$" writes "$C" because a whole column keeps only its
  // leading anchor.
  for (const auto& [text, written] : {std::pair{"$C$5", "$C$5"}, {"c5", "C5"}, {"$12", "$12"}, {"C$5", "C$5"},
                                      {"$xfd", "$XFD"}, {"$C$", "$C"}}) {
    EXPECT_EQ(format_a1_reference(parse_a1_endpoint(text)), written) << text;
  }
  // A default endpoint is none and writes nothing.
  EXPECT_EQ(format_a1_reference(AnchoredA1Endpoint{}), "");
}

TEST(ColumnLabel, IsBijectiveBase26) {
  for (const auto& [column, label] : {std::pair{0u, ""}, {1u, "A"}, {26u, "Z"}, {27u, "AA"}, {702u, "ZZ"},
                                      {703u, "AAA"}, {16384u, "XFD"}}) {
    EXPECT_EQ(column_label(column), label) << column;
  }
  // Every grid column reads back as itself.
  for (uint32_t column = 1; column <= kMaxA1Column; ++column) {
    const AnchoredA1Endpoint e = parse_a1_endpoint(column_label(column));
    ASSERT_EQ(e.kind, A1EndpointKind::whole_column);
    ASSERT_EQ(e.value, column);
  }
}

}  // namespace
