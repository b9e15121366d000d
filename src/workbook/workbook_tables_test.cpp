/*
 * Exercises table-part parsing, the A1 reference grammar and read_worksheet_tables. RootAndColumns
 * and ColumnCap parse table XML and pass the result through build_workbook_table. table_outcome
 * flattens each outcome so one string holds names, row counts, columns, bounds and resolution.
 * A1References checks single cells and ranges. WorksheetTables packs a worksheet, its
 * relationships part and table parts into a zip, opens it as a workbook package, and reads the
 * tables and notes for one list of relationship ids.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_workbook_package.h"
#include "workbook/workbook.h"

namespace {

using namespace test_workbook;

// Builds a root in the main namespace, with root_attributes pasted in as written.
std::string table_xml(std::string_view root_attributes, std::string_view body = "") {
  return "<table xmlns='" + kMain + "' " + std::string(root_attributes) + ">" + std::string(body) + "</table>";
}

// Columns named C1 to Cn, with ids 1 to n.
std::string columns_xml(int count) {
  std::string out = "<tableColumns>";
  for (int i = 0; i < count; ++i) out += "<tableColumn id='" + std::to_string(i + 1) + "' name='C" + std::to_string(i + 1) + "'/>";
  return out + "</tableColumns>";
}

// Formats the bounds as first_row,first_column:last_row,last_column, or - when there are none.
std::string bounds_text(const std::optional<CellRangeBounds>& b) {
  if (!b) return "-";
  return std::to_string(b->first_row) + "," + std::to_string(b->first_column) + ":" + std::to_string(b->last_row) +
         "," + std::to_string(b->last_column);
}

// name|display|header|totals|columns|status, or the error.
std::string table_outcome(std::string_view text) {
  auto r = parse_table_part(text);
  if (!r) return r.error();
  // The sheet index, sheet name and part name are fixed, since only the parsed content varies
  // here.
  const WorkbookTable t = build_workbook_table(r.take(), 0, "S", "xl/tables/table1.xml");
  std::string columns;
  for (const std::string& c : t.columns) columns += (columns.empty() ? "" : ";") + c;
  return t.name + "|" + t.display_name + "|" + std::to_string(t.header_row_count) + "|" +
         std::to_string(t.totals_row_count) + "|" + columns + "|" + bounds_text(t.cell_range_bounds) + "|" +
         t.resolution;
}

TEST(TableParts, RootAndColumns) {
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
  };
  const std::string named = "name='T' displayName='Sales' ";
  // An empty display name is not replaced by the name, and an explicit totalsRowCount overrides
  // totalsRowShown. +1 parses as a count but -0 does not. Missing names outrank a missing range,
  // and a tableColumn with no name still counts. Only column a is taken, since b is in another
  // namespace and c sits one level deeper. Names of 1,025 bytes are past the limit.
  const std::vector<Case> cases = {
      {"resolved", table_xml(named + "ref='A1:C10'", columns_xml(3)), "T|Sales|1|0|C1;C2;C3|1,1:10,3|resolved_internal"},
      {"column count mismatch", table_xml(named + "ref='A1:C10'", columns_xml(4)),
       "T|Sales|1|0|C1;C2;C3;C4|1,1:10,3|table_column_count_mismatch"},
      {"nothing named", table_xml(""), "||1|0||-|table_name_metadata_unresolved"},
      {"display name defaults to the name", table_xml("name='T' ref='B2'", columns_xml(1)), "T|T|1|0|C1|2,2:2,2|resolved_internal"},
      {"empty display name", table_xml("name='T' displayName='' ref='B2'", columns_xml(1)),
       "T||1|0|C1|2,2:2,2|table_name_metadata_unresolved"},
      {"reversed range", table_xml(named + "ref='C10:A1'"), "T|Sales|1|0||-|table_range_unresolved"},
      {"two colons", table_xml(named + "ref='A1:B2:C3'"), "T|Sales|1|0||-|table_range_unresolved"},
      {"header 0, totals shown", table_xml(named + "headerRowCount='0' totalsRowShown='1'"),
       "T|Sales|0|1||-|table_range_unresolved"},
      {"totals shown false", table_xml(named + "totalsRowShown='false'"), "T|Sales|1|0||-|table_range_unresolved"},
      {"totals count beats shown", table_xml(named + "totalsRowCount='0' totalsRowShown='true'"),
       "T|Sales|1|0||-|table_range_unresolved"},
      {"header +1", table_xml(named + "headerRowCount='+1'"), "T|Sales|1|0||-|table_range_unresolved"},
      {"header 2", table_xml(named + "headerRowCount='2'"), "unsupported table header/totals row count"},
      {"totals 2", table_xml(named + "totalsRowCount='2'"), "unsupported table header/totals row count"},
      {"header a letter", table_xml(named + "headerRowCount='x'"), "invalid table headerRowCount"},
      {"header -0", table_xml(named + "headerRowCount='-0'"), "invalid table headerRowCount"},
      {"totals a letter", table_xml(named + "totalsRowCount='y'"), "invalid table totalsRowCount"},
      {"column without a name", table_xml(named, "<tableColumns><tableColumn/></tableColumns>"),
       "T|Sales|1|0||-|table_range_unresolved"},
      {"columns under any tableColumns, not deeper",
       table_xml(named, "<x:tableColumns xmlns:x='urn:x'><tableColumn name='a'/><tableColumn xmlns='urn:y' name='b'/>"
                        "<g><tableColumn name='c'/></g></x:tableColumns>"),
       "T|Sales|1|0|a|-|table_range_unresolved"},
      {"comment before, whitespace after", "<!-- c -->" + table_xml(named) + "\n ", "T|Sales|1|0||-|table_range_unresolved"},
      {"text before the root", "x" + table_xml(named), "unexpected text outside table XML root"},
      {"text after the root", table_xml(named) + "x", "non-whitespace text outside table XML root"},
      {"CDATA outside the root", "<![CDATA[x]]>" + table_xml(named), "unexpected CDATA outside table XML root"},
      {"document type", "<!DOCTYPE t>" + table_xml(named), "DTD and XML declarations are not supported in table XML"},
      {"root in another namespace", "<table xmlns='urn:x'/>", "invalid SpreadsheetML table root or namespace"},
      {"unfinished", "<table xmlns='" + kMain + "'>", "incomplete SpreadsheetML table XML"},
      {"mismatched", table_xml(named, "<a></b>"), "mismatched closing tag in table XML"},
      {"table name of 1,025 bytes", table_xml("name='" + std::string(1025, 'n') + "'"),
       "table name exceeds configured limit"},
      {"display name of 1,025 bytes", table_xml("name='T' displayName='" + std::string(1025, 'n') + "'"),
       "table name exceeds configured limit"},
      {"column name of 1,025 bytes",
       table_xml(named, "<tableColumns><tableColumn name='" + std::string(1025, 'n') + "'/></tableColumns>"),
       "table name exceeds configured limit"},
  };
  for (const Case& c : cases) EXPECT_EQ(table_outcome(c.text), c.expected) << c.what;
}

TEST(TableParts, ColumnCap) {
  // 16,385 columns, then malformed XML that is never looked at.
  std::string text = "<table xmlns='" + kMain + "' name='T' ref='A1:XFD2'><tableColumns>";
  // Of these 16,385 columns, the assertions below expect 16,384 to be kept.
  for (int i = 0; i < 16'385; ++i) text += "<tableColumn name='c'/>";
  text += "<broken";
  auto r = parse_table_part(text);
  // The stop keeps the unfinished tag at the end from causing an error.
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r.value().columns_truncated);
  EXPECT_EQ(r.value().columns.size(), 16'384u);
  // Truncation outranks the count check, even though A1:XFD2 spans exactly the 16,384 kept
  // columns.
  EXPECT_EQ(build_workbook_table(r.take(), 0, "S", "p").resolution, "table_column_inventory_truncated");
}

TEST(A1References, Cells) {
  struct Case {
    std::string_view text;
    std::string expected;  // "row,column" or "-"
  };
  // Lower case and leading zeros are accepted, and so is A+7, since the row parser takes a plus
  // sign. ABCD1 has four letters, XFE1 a column past the last one, and A1048577 a row past the
  // last one. A4294967296 has a row too large, and $$A1 has a second dollar before the letters.
  const std::vector<Case> cases = {
      {"$a$1", "1,1"}, {"A1", "1,1"},        {"XFD1048576", "1048576,16384"}, {"$B$7", "7,2"}, {"A+7", "7,1"},
      {"A007", "7,1"}, {"AA10", "10,27"},    {"XFE1", "-"},  {"A0", "-"},  {"A1048577", "-"}, {"ABCD1", "-"},
      {"A", "-"},      {"1", "-"},           {"A1B", "-"},   {"", "-"},    {"A-1", "-"},       {"$$A1", "-"},
      {"A$", "-"},     {"A4294967296", "-"}, {"B0", "-"},    {"7B", "-"},
  };
  for (const Case& c : cases) {
    auto r = parse_a1_cell_reference(c.text);
    EXPECT_EQ(r ? std::to_string(r->first) + "," + std::to_string(r->second) : "-", c.expected) << c.text;
  }
  // A single cell is a one-cell range; reversed, half-empty and empty ranges give no bounds.
  EXPECT_EQ(bounds_text(parse_a1_range_reference("B2")), "2,2:2,2");
  EXPECT_EQ(bounds_text(parse_a1_range_reference("$A$1:$C$3")), "1,1:3,3");
  EXPECT_EQ(bounds_text(parse_a1_range_reference("A3:C1")), "-");
  EXPECT_EQ(bounds_text(parse_a1_range_reference("A1:")), "-");
  EXPECT_EQ(bounds_text(parse_a1_range_reference("")), "-");
}

// A worksheet part with its relationships part and table parts.
struct TablesFixture {
  // sheet_relationships becomes xl/worksheets/_rels/sheet1.xml.rels unless relationships_part is
  // false; parts lists extra package parts as name and content.
  std::string sheet_relationships;
  std::vector<std::pair<std::string, std::string>> parts;
  bool relationships_part = true;
};

// Tables print as [name@index:sheet:part] and notes as {note}, with all tables before all notes,
// so the output does not show the order in which the ids were handled.
std::string tables_outcome(const TablesFixture& f, const std::vector<std::string>& ids) {
  Package package;
  package.add("xl/worksheets/sheet1.xml", worksheet_xml(""));
  if (f.relationships_part) package.add("xl/worksheets/_rels/sheet1.xml.rels", f.sheet_relationships);
  for (const auto& [name, text] : f.parts) package.add(name, text);
  const std::vector<uint8_t> zip = package.bytes();
  auto archive = open_zip_archive(zip, {});
  if (!archive) return archive.error();
  WorkbookPackage workbook = open_workbook_package(archive.value(), 1'000'000);
  // Each table and note must carry sheet index 2 and the name Data, and at most 100 relationships
  // are read.
  auto r = read_worksheet_tables(workbook, 2, "Data", "xl/worksheets/sheet1.xml", ids, 100);
  if (!r) return r.error();
  std::string out;
  for (const WorkbookTable& t : r.value().tables) {
    out += "[" + t.name + "@" + std::to_string(t.sheet_index) + ":" + t.sheet_name + ":" + t.part_name + "]";
  }
  for (const std::string& note : r.value().notes) out += "{" + note + "}";
  return out;
}

TEST(TableParts, WorksheetTables) {
  const std::string good = table_xml("name='T1' ref='A1'", columns_xml(1));
  TablesFixture f;
  f.sheet_relationships = rels(relationship("t1", kTableType, "../tables/table1.xml") +
                               relationship("t2", "urn:other", "../tables/table1.xml") +
                               relationship("t3", kTableType, "http://x/t.xml", " TargetMode='External'") +
                               relationship("t4", kTableType, "../tables/absent.xml") +
                               relationship("t5", kTableType, "../tables/bad.xml") +
                               relationship("t6", std::string(kTableRelationshipTypeStrict), "/xl/tables/table1.xml"));
  // bad.xml has a table root with no namespace, so it fails to parse and becomes a note.
  f.parts = {{"xl/tables/table1.xml", good}, {"xl/tables/bad.xml", "<table/>"}};
  // Repeated t1, unknown t9, t2 of another type, external t3, t4 with no part and invalid t5 each
  // give one note. t1 and t6 (strict type, absolute target) both reach table1.xml, so two tables
  // are returned.
  EXPECT_EQ(tables_outcome(f, {"t1", "t1", "t9", "t2", "t3", "t4", "t5", "t6"}),
            "[T1@2:Data:xl/tables/table1.xml][T1@2:Data:xl/tables/table1.xml]"
            "{worksheet 'Data' repeats table relationship id 't1'}"
            "{worksheet 'Data' table relationship 't9' is missing}"
            "{worksheet 'Data' tablePart 't2' does not target a table relationship}"
            "{worksheet 'Data' table relationship 't3' targets an external part}"
            "{worksheet 'Data' table relationship 't4' target is missing}"
            "{worksheet 'Data' table part 'xl/tables/bad.xml' is invalid: invalid SpreadsheetML table root or namespace}");

  // t1 alone would succeed, but t2's target climbs above the package root, and that error replaces
  // the whole result, t1's table included.
  TablesFixture escaping = f;
  escaping.sheet_relationships = rels(relationship("t1", kTableType, "../tables/table1.xml") +
                                      relationship("t2", kTableType, "../../../outside.xml"));
  EXPECT_EQ(tables_outcome(escaping, {"t1", "t2"}), "OPC relationship target escapes the package root")
      << "a target outside the package fails the whole sheet";

  TablesFixture missing = f;
  missing.relationships_part = false;
  // Without the sheet's relationships part, no id is looked at and the call fails.
  EXPECT_EQ(tables_outcome(missing, {"t1"}),
            "missing worksheet relationships part: xl/worksheets/_rels/sheet1.xml.rels");
}

}  // namespace
