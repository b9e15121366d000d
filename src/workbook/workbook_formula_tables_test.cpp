/*
 * Tests how structured table references such as Sales[Amount] resolve against a fixed set of
 * workbook tables. Each check indexes the tables with index_formula_tables, resolves the text from
 * the position of the formula that owns it, and compares the describe_all lines of the candidates.
 * Each line starts with the half-open span of the bracket group alone: in Sales[Amount] the span
 * 5-13 runs from the opening bracket at 5 to just past the closing one. Bounds read first row,
 * first column, last row, last column, 1-based, so A1 is 1,1. The last test calls the item, escape
 * and section parsers directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_workbook_formula.h"
#include "workbook/workbook_formula.h"

namespace {

using namespace test_workbook_formula;
using Lines = std::vector<std::string>;

// Sales on Sheet1 A1:C10 (header row, no totals row), Totals on Sheet1
// E1:F6 (header and totals rows), and two tables Orders / ORDERS.
std::vector<WorkbookTable> workbook_tables() {
  // Table ids are positions in this vector, as the table= field shows (Sales is 0, Price is 5).
  // Orders and ORDERS differ only in case, so either name is ambiguous. Odd spans E:F but names
  // one column. Price's column name needs escaping inside a formula.
  std::vector<WorkbookTable> tables = {
      table("Sales", 0, "A1:C10", {"Region", "Amount", "Total"}),
      table("Totals", 0, "E1:F6", {"Item", "#Qty"}, 1, 1),
      table("Orders", 1, "A1:A3", {"Id"}),
      table("ORDERS", 1, "C1:C3", {"Id"}),
      table("Odd", 1, "E1:F3", {"A"}),
      table("Price", 1, "H1:H3", {"Price 'in [EUR]"}),
  };
  tables[1].display_name = "TotalsView";  // reachable by name and display name
  return tables;
}

// Position of the formula holding the reference: a sheet index plus a 1-based row and column. A
// default Own is on sheet 0 with no row or column, so this-row forms cannot resolve. Leaving all
// three unset models a defined-name formula.
struct Own {
  std::optional<uint64_t> sheet = 0;
  std::optional<uint32_t> row;
  std::optional<uint32_t> column;
};

// Rebuilds the table index on every call, so each check starts from the same tables. The unlimited
// budget means no result is cut short.
Lines scan_tables(std::string_view text, Own own = {}) {
  const std::vector<WorkbookTable> list = workbook_tables();
  FormulaTables tables = index_formula_tables(list);
  FormulaCandidateBudget budget = unlimited_budget();
  return describe_all(
      resolve_structured_table_reference(text, own.sheet, own.row, own.column, tables, budget).candidates);
}

// Returns the single candidate line, or "count N" when there are zero or several. A wrong count
// then shows in the failure message instead of causing an index error.
std::string one(std::string_view text, Own own = {}) {
  const Lines lines = scan_tables(text, own);
  return lines.size() == 1 ? lines[0] : "count " + std::to_string(lines.size());
}

// Prefix shared by every line that resolves to Sales, table 0 on sheet 0; the case-specific result
// follows "table=0:".
const std::string kSales = " structured_table_reference_candidate workbook_table_candidate sheet=0:Sheet1 table=0:";

TEST(ResolveStructuredTableReference, SectionsAndColumnsOfANamedTable) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Sales covers A1:C10 with a header row, so its data is rows 2-10, and Amount (column index 1)
  // is sheet column 2, giving bounds 2,2,10,2. Accepted forms are a single item, or one section
  // plus a left-to-right column range, with a trailing comma allowed. Two sections, two listed
  // columns, three-part ranges, empty brackets and space-separated items are unsupported. Totals
  // (E1:F6) has a header and a totals row, so its data is rows 2-5 in columns 5-6 and its totals
  // row is 6. An apostrophe escapes the next character, as in ['#Qty] and '[EUR'].
  const Case cases[] = {
      {"Sales[Amount]", "5-13 [Amount]" + kSales + "structured_table_data_candidate col=1 section=data bounds=2,2,10,2"},
      {"Sales[#All]", "5-11 [#All]" + kSales + "structured_table_all_candidate section=all bounds=1,1,10,3"},
      {"Sales[[#All]]", "5-13 [[#All]]" + kSales + "structured_table_all_candidate section=all bounds=1,1,10,3"},
      {"sales[#ALL]", "5-11 [#ALL]" + kSales + "structured_table_all_candidate section=all bounds=1,1,10,3"},
      {"Sales[#Headers]",
       "5-15 [#Headers]" + kSales + "structured_table_headers_candidate section=headers bounds=1,1,1,3"},
      {"Sales[#Totals]", "5-14 [#Totals]" + kSales + "table_has_no_totals_row"},
      {"Sales[[#Data],[#Totals]]", "5-24 [[#Data],[#Totals]]" + kSales + "unsupported_structured_table_specifier"},
      {"Sales[[#Foo]]", "5-13 [[#Foo]]" + kSales + "unsupported_structured_table_specifier"},
      {"Sales[]", "5-7 []" + kSales + "unsupported_structured_table_specifier"},
      {"Sales[[Amount]:[Total]]",
       "5-23 [[Amount]:[Total]]" + kSales + "structured_table_data_candidate section=data bounds=2,2,10,3"},
      {"Sales[[Total]:[Amount]]", "5-23 [[Total]:[Amount]]" + kSales + "unsupported_table_column_selection"},
      {"Sales[[Amount],[Total]]", "5-23 [[Amount],[Total]]" + kSales + "unsupported_structured_table_specifier"},
      {"Sales[[A]:[B]:[C]]", "5-18 [[A]:[B]:[C]]" + kSales + "unsupported_structured_table_specifier"},
      {"Sales[[#Headers],[Region]:[Amount],]",
       "5-36 [[#Headers],[Region]:[Amount],]" + kSales +
           "structured_table_headers_candidate section=headers bounds=1,1,1,2"},
      {"Sales[[#Data] [Amount]]", "5-23 [[#Data] [Amount]]" + kSales + "unsupported_structured_table_specifier"},
      {"Sales[Nope]", "5-11 [Nope]" + kSales + "unresolved_table_column_name"},
      {"Sales[@Amount]", "5-14 [@Amount]" + kSales + "current_table_row_unresolved"},
      {"TotalsView['#Qty]",
       "10-17 ['#Qty] structured_table_reference_candidate workbook_table_candidate sheet=0:Sheet1 "
       "table=1:structured_table_data_candidate col=1 section=data bounds=2,6,5,6"},
      {"totals[#Totals]",
       "6-15 [#Totals] structured_table_reference_candidate workbook_table_candidate sheet=0:Sheet1 "
       "table=1:structured_table_totals_candidate section=totals bounds=6,5,6,6"},
      {"Price[Price 'in '[EUR']]",
       "5-24 [Price 'in '[EUR']] structured_table_reference_candidate workbook_table_candidate sheet=1:Sheet2 "
       "table=5:structured_table_data_candidate col=0 section=data bounds=2,8,3,8"},
      {"Orders[x]",
       "6-9 [x] structured_table_reference_candidate ambiguous_workbook_table_candidate "
       "table=-:ambiguous_workbook_table_name"},
      {"Odd[A]",
       "3-6 [A] structured_table_reference_candidate workbook_table_candidate sheet=1:Sheet2 "
       "table=4:table_column_metadata_unresolved"},
      {"Nowhere[x]",
       "7-10 [x] structured_table_reference_candidate unresolved_workbook_table_candidate "
       "table=-:unresolved_workbook_table_name"},
  };
  // The case text is streamed after each failure so the failing entry is named.
  for (const Case& c : cases) EXPECT_EQ(one(c.text), c.expected) << c.text;
}

TEST(ResolveStructuredTableReference, CurrentRowForms) {
  // Sheet 0, row 5, column 2 is B5, inside Sales' data rows. A reference without a table name
  // therefore takes Sales as its table and row 5 as the row.
  const Own in_row_5{0, 5, 2};
  const std::string row5 = kSales + "structured_table_current_row_candidate col=1 section=this_row bounds=5,2,5,2";
  EXPECT_EQ(one("[@Amount]", in_row_5), "0-9 [@Amount]" + row5);
  EXPECT_EQ(one("Sales[@Amount]", in_row_5), "5-14 [@Amount]" + row5);
  EXPECT_EQ(one("Sales[@[Amount]]", in_row_5), "5-16 [@[Amount]]" + row5);
  EXPECT_EQ(one("Sales[[#This Row],[Amount]]", in_row_5), "5-27 [[#This Row],[Amount]]" + row5);
  // Inside the table, a bare column group is read as this row, just like [@Amount].
  EXPECT_EQ(one("[Amount]*2", in_row_5), "0-8 [Amount]" + row5);
  // An @ with no column selects the whole row across Sales' columns 1-3.
  EXPECT_EQ(one("Sales[@]", in_row_5),
            "5-8 [@]" + kSales + "structured_table_current_row_candidate section=this_row bounds=5,1,5,3");

  // Row 12 is below Sales' last row 10. The named form still finds the table but rejects the row,
  // while the unnamed form finds no enclosing table at all.
  const Own outside{0, 12, 2};
  EXPECT_EQ(one("Sales[@Amount]", outside), "5-14 [@Amount]" + kSales + "current_row_outside_table_data");
  EXPECT_EQ(one("[@Amount]", outside),
            "0-9 [@Amount] structured_table_reference_candidate unresolved_workbook_table_candidate "
            "table=-:unresolved_current_table_context");

  // A defined-name formula has no row: only the this-row forms are read.
  const Own name_formula{std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(one("Sales[@Amount]", name_formula), "5-14 [@Amount]" + kSales + "current_table_row_unresolved");
  EXPECT_EQ(one("[@Amount]", name_formula),
            "0-9 [@Amount] structured_table_reference_candidate unresolved_workbook_table_candidate "
            "table=-:unresolved_current_table_context");
  // Unlike [@Amount], the bare group gives no candidate at all rather than an unresolved one.
  EXPECT_EQ(scan_tables("[Amount]", name_formula), Lines{});
}

TEST(ResolveStructuredTableReference, GroupsThatAreNoReferences) {
  const Own in_row_5{0, 5, 2};
  // External workbook prefixes ([1] and [Book]), brackets inside a string literal and brackets
  // inside a quoted sheet name all produce no candidate.
  EXPECT_EQ(scan_tables("[1]Sheet1!A1+[Book]Name+\"Sales[x]\"+'a[b'!A1", in_row_5), Lines{});
  // What follows a group decides for a group without a table name.
  EXPECT_EQ(scan_tables("[Amount].5", in_row_5).size(), 1u);
  EXPECT_EQ(scan_tables("[Amount]x.y", in_row_5).size(), 1u);
  // When a sheet-qualified cell reference follows, the group is not read as a table reference at
  // all.
  EXPECT_EQ(scan_tables("[Amount]x.y!A1", in_row_5), Lines{});
  // A table name that reads as a cell is a table name here too.
  EXPECT_EQ(scan_tables("Tbl1[Amount]", in_row_5),
            Lines{"4-12 [Amount] structured_table_reference_candidate unresolved_workbook_table_candidate "
                  "table=-:unresolved_workbook_table_name"});
}

TEST(ResolveStructuredTableReference, OverlappingTablesAreAmbiguousWithoutAName) {
  // Wide (A1:Z100) contains Inner (B2:C5), and Far lies below Wide. Other repeats Wide's range on
  // sheet 1 and is never picked by the sheet-0 formulas here.
  std::vector<WorkbookTable> list = {table("Wide", 0, "A1:Z100", {}), table("Inner", 0, "B2:C5", {"x", "y"}),
                                     table("Far", 0, "A200:B300", {"x", "q"}), table("Other", 1, "A1:Z100", {})};
  list[0].columns.assign(26, "c");
  list[3].columns.assign(26, "c");
  // Wide's columns become c0 through c25, so none is named x; any hit on Wide ends as
  // unresolved_table_column_name with table id 0.
  for (size_t k = 0; k < 26; ++k) list[0].columns[k] += std::to_string(k);
  FormulaTables tables = index_formula_tables(list);
  // Resolves [@x] from the given row and column on sheet 0. Reports the first candidate's table
  // status and table id, or 99 when no table was chosen. at() throws if there is no candidate at
  // all.
  auto status = [&](uint32_t row, uint32_t column) {
    FormulaCandidateBudget budget = unlimited_budget();
    const auto result = resolve_structured_table_reference("[@x]", 0, row, column, tables, budget);
    return result.candidates.at(0).table_resolution.value_or("") + " " +
           std::to_string(result.candidates.at(0).table_id_candidate.value_or(99));
  };
  // B4 lies in the data rows of both Wide and Inner, so no single table is chosen.
  EXPECT_EQ(status(4, 2), "ambiguous_workbook_table_name 99");
  EXPECT_EQ(status(2, 2), "unresolved_table_column_name 0");  // B2 is Inner's header row
  // T4 is only inside Wide, which has no column x.
  EXPECT_EQ(status(4, 20), "unresolved_table_column_name 0");
  // B250 is in Far's data rows, and Far has a column x.
  EXPECT_EQ(status(250, 2), "structured_table_current_row_candidate 2");
  // C250 is right of Far's columns A:B and below Wide, so it is inside no table.
  EXPECT_EQ(status(250, 3), "unresolved_current_table_context 99");
  // A1 is Wide's header row, which does not count as a current-row context.
  EXPECT_EQ(status(1, 1), "unresolved_current_table_context 99");
}

TEST(StructuredReferenceParts, ItemsSectionsAndNames) {
  using Kind = StructuredReferenceItem::Kind;
  // Surrounding spaces are trimmed, leading # marks dropped and the section name lowercased.
  const StructuredReferenceItem section = parse_structured_reference_item(" ##This Row ");
  EXPECT_EQ(section.kind, Kind::section);
  EXPECT_EQ(section.text, "this row");
  const StructuredReferenceItem here = parse_structured_reference_item("@ ");
  EXPECT_EQ(here.kind, Kind::this_row);
  EXPECT_FALSE(here.has_column);
  // The apostrophe escapes the #, so '#Qty is a column named #Qty rather than a section.
  EXPECT_EQ(parse_structured_reference_item("'#Qty").text, "#Qty");
  EXPECT_EQ(parse_structured_reference_item("'#Qty").kind, Kind::column);
  EXPECT_EQ(parse_structured_reference_item("  ").kind, Kind::invalid);

  // An apostrophe before an ordinary letter stays, as in 'in. Before [, ], @ or a second
  // apostrophe it is dropped and the next character kept.
  EXPECT_EQ(unescape_structured_column_name("Price 'in '[EUR']"), "Price 'in [EUR]");
  EXPECT_EQ(unescape_structured_column_name(" a''b'@ "), "a'b@");
  EXPECT_EQ(unescape_structured_column_name(" \xE3\x80\x80 "), std::nullopt);

  // The same parse object is reused for both calls. After data is set, naming this row replaces
  // the section with this_row, sets the this_row flag and marks the parse unsupported, so two
  // sections in one reference end unsupported.
  StructuredReferenceParse parse;
  parse_structured_section(parse, " DATA ");
  EXPECT_EQ(parse.section, "data");
  EXPECT_FALSE(parse.unsupported);
  parse_structured_section(parse, "this row");
  EXPECT_EQ(parse.section, "this_row");
  EXPECT_TRUE(parse.this_row);
  EXPECT_TRUE(parse.unsupported);
  StructuredReferenceParse unknown;
  // An empty section name marks the parse unsupported and leaves the section unset.
  parse_structured_section(unknown, "");
  EXPECT_TRUE(unknown.unsupported);
  EXPECT_FALSE(unknown.section);
}

}  // namespace
