/*
 * Builds small workbook packages in memory and reads them through read_workbook_model. The checks
 * cover how shared strings are read, how the cell, table and decompressed-byte budgets are shared
 * across sheets, and how failed parts become notes. Each test fills an AssemblyFixture with
 * sheets, extra workbook relationships, extra parts and limits. assemble writes one part per sheet
 * that has text plus the workbook part naming sheet i as "rId" i+1, and passes the parsed
 * relationships straight into the call. values_of and cells_xml keep the expectations and inputs
 * short.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_workbook_package.h"
#include "workbook/workbook.h"

namespace {

using namespace test_workbook;

struct SheetSpec {
  // The relationship type defaults to a worksheet, so most sheets need only a name and text.
  SheetSpec(std::string sheet_name, std::string part_text, std::string relationship_type = kWorksheetType,
            std::string relationship_target = "")
      : name(std::move(sheet_name)),
        text(std::move(part_text)),
        type(std::move(relationship_type)),
        target(std::move(relationship_target)) {}

  std::string name;
  std::string text;  // the part's text; empty: no part in the package
  std::string type;
  std::string target;  // the relationship's target; empty: its own part
};

// A workbook of the given sheets, with extra relationships and parts.
struct AssemblyFixture {
  std::vector<SheetSpec> sheets;
  std::string extra_relationships;
  std::vector<std::pair<std::string, std::string>> parts;
  WorkbookReadLimits limits;
  ContainerLimits archive_limits;
};

// Sheet i's part is numbered i + 1 and is relative to "xl/".
std::string sheet_part(size_t i) { return "worksheets/sheet" + std::to_string(i + 1) + ".xml"; }

std::string workbook_text(const AssemblyFixture& f) {
  std::string sheets;
  // The ids match those assemble gives the relationships, so sheet order follows f.sheets.
  for (size_t i = 0; i < f.sheets.size(); ++i) sheets += sheet_element(f.sheets[i].name, "rId" + std::to_string(i + 1));
  return workbook_xml("<sheets>" + sheets + "</sheets>");
}

Result<WorkbookModel> assemble(const AssemblyFixture& f) {
  Package package;
  std::string relationships = f.extra_relationships;
  for (size_t i = 0; i < f.sheets.size(); ++i) {
    const SheetSpec& sheet = f.sheets[i];
    relationships += relationship("rId" + std::to_string(i + 1), sheet.type,
                                  sheet.target.empty() ? sheet_part(i) : sheet.target);
    // A sheet with empty text still gets a relationship but no part.
    if (!sheet.text.empty()) package.add("xl/" + sheet_part(i), sheet.text);
  }
  package.add("xl/workbook.xml", workbook_text(f));
  for (const auto& [name, text] : f.parts) package.add(name, text);
  const std::vector<uint8_t> zip = package.bytes();
  auto archive = open_zip_archive(zip, f.archive_limits);
  if (!archive) return Error{archive.error()};
  // The relationships are parsed from the built text and passed to the read directly; assemble
  // adds no workbook relationships part of its own.
  auto parsed = parse_relationships_xml(rels(relationships), 1'000);
  if (!parsed) return Error{parsed.error()};
  // Archive, relationship and workbook part failures all come back as the Result's error.
  return read_workbook_model(archive.value(), "xl/workbook.xml", parsed.value(), f.limits);
}

std::string values_of(const WorkbookModel& model) {
  std::string out;
  for (const WorkbookCell& c : model.cells) {
    // A cell without a value shows "-", e.g. "[0:A1=-]".
    out += "[" + std::to_string(c.sheet_index) + ":" + c.cell_ref + "=" + c.value.value_or("-") + "]";
  }
  return out;
}

// Writes count cells named A1 to A<count> inside one row element, each holding value and, when
// type is given, that type.
std::string cells_xml(int count, std::string_view type = "", std::string_view value = "1") {
  std::string row = "<row r='1'>";
  for (int i = 0; i < count; ++i) {
    row += "<c r='A" + std::to_string(i + 1) + "'" + (type.empty() ? "" : " t='" + std::string(type) + "'") + "><v>" +
           std::string(value) + "</v></c>";
  }
  return row + "</row>";
}

std::string sst_xml(std::string_view items) {
  return "<sst xmlns='" + kMain + "'>" + std::string(items) + "</sst>";
}

// Without a shared string table, index 1 stays unresolved and no note is written; with items
// "zero" and "one", index 1 reads "one".
TEST(WorkbookAssembly, SharedStrings) {
  AssemblyFixture f;
  f.sheets = {{"S", worksheet_xml("<row><c r='A1' t='s'><v>1</v></c></row>")}};
  auto r = assemble(f);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(values_of(r.value()), "[0:A1=-]");
  EXPECT_EQ(r.value().cells[0].resolution, "unresolved_shared_string_index");
  EXPECT_TRUE(r.value().notes.empty());

  f.parts = {{"xl/sharedStrings.xml", sst_xml("<si><t>zero</t></si><si><t>one</t></si>")}};
  f.extra_relationships = relationship("s1", kSharedStringsType, "sharedStrings.xml");
  r = assemble(f);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(values_of(r.value()), "[0:A1=one]");

  struct Case {
    const char* what;
    std::string relationships;
    std::string note;
  };
  // Each case must give exactly one note with the common prefix while the cell is still read.
  const std::vector<Case> cases = {
      {"two relationships", relationship("s1", kSharedStringsType, "sharedStrings.xml") +
                                relationship("s2", std::string(kSharedStringsRelationshipTypeStrict), "sharedStrings.xml"),
       "multiple shared string table relationships"},
      {"external", relationship("s1", kSharedStringsType, "http://x/s.xml", " TargetMode='External'"),
       "shared string table relationship targets an external resource"},
      {"escaping target", relationship("s1", kSharedStringsType, "../../s.xml"),
       "OPC relationship target escapes the package root"},
      {"missing part", relationship("s1", kSharedStringsType, "strings.xml"),
       "shared string table relationship target is missing: xl/strings.xml"},
      {"broken part", relationship("s1", kSharedStringsType, "broken.xml"),
       "invalid SpreadsheetML shared string table root or namespace"},
  };
  // The broken part lacks the namespace and is named only by the last case.
  f.parts.push_back({"xl/broken.xml", "<sst/>"});
  for (const Case& c : cases) {
    f.extra_relationships = c.relationships;
    r = assemble(f);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r.value().notes, std::vector<std::string>{"shared string table unavailable: " + c.note}) << c.what;
    EXPECT_EQ(values_of(r.value()), "[0:A1=-]") << c.what;
  }

  // Items beyond the cell limit are not read, and the model says so.
  f.extra_relationships = relationship("s1", kSharedStringsType, "sharedStrings.xml");
  // With a limit of 1 only item 0 is kept, so index 1 stays unresolved and truncation is reported.
  f.limits.max_workbook_cells = 1;
  r = assemble(f);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r.value().cells_truncated);
  EXPECT_EQ(values_of(r.value()), "[0:A1=-]");
}

TEST(WorkbookAssembly, CellBudgetSpansTheSheets) {
  AssemblyFixture f;
  // Sheet A gives 8 cells and B the remaining 2 of the 10 allowed; C gets none, so cells[9]
  // belongs to sheet index 1.
  f.sheets = {{"A", worksheet_xml(cells_xml(8))}, {"B", worksheet_xml(cells_xml(8))}, {"C", worksheet_xml(cells_xml(8))}};
  f.limits.max_workbook_cells = 10;
  auto r = assemble(f);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r.value().cells.size(), 10u);
  EXPECT_EQ(r.value().cells[9].sheet_index, 1u);
  EXPECT_TRUE(r.value().cells_truncated);
}

TEST(WorkbookAssembly, TablesAndCodeNames) {
  const std::string table_parts = "<tableParts><tablePart r:id='t1'/><tablePart r:id='t2'/></tableParts>";
  const std::string sheet_rels = rels(relationship("t1", kTableType, "../tables/table1.xml") +
                                      relationship("t2", kTableType, "../tables/table2.xml"));
  auto table = [](std::string_view name) {
    return "<table xmlns='" + kMain + "' name='" + std::string(name) + "' ref='A1'><tableColumns><tableColumn name='c'/>"
           "</tableColumns></table>";
  };
  AssemblyFixture f;
  // One lists two tables and a code name, Two names only t1, Chart's relationship type makes it a
  // chart sheet, and Gone has no part.
  f.sheets = {{"One", worksheet_xml("", table_parts, "<sheetPr codeName='Code1'/>")},
              {"Two", worksheet_xml("", "<tableParts><tablePart r:id='t1'/></tableParts>")},
              {"Chart", "<chartsheet xmlns='" + kMain + "'><sheetPr codeName='C'/></chartsheet>",
               "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet"},
              {"Gone", ""}};
  f.parts = {{"xl/worksheets/_rels/sheet1.xml.rels", sheet_rels},
             {"xl/worksheets/_rels/sheet2.xml.rels", sheet_rels},
             {"xl/tables/table1.xml", table("T1")},
             {"xl/tables/table2.xml", table("T2")}};
  auto r = assemble(f);
  ASSERT_TRUE(r) << r.error();
  const WorkbookModel& m = r.value();
  ASSERT_EQ(m.tables.size(), 3u);
  // Tables follow sheet order, then table order, so Two's T1 comes third.
  EXPECT_EQ(m.tables[0].name + m.tables[1].name + m.tables[2].name, "T1T2T1");
  EXPECT_EQ(m.tables[2].sheet_index, 1u);
  EXPECT_FALSE(m.tables_truncated);
  EXPECT_EQ(m.sheets[0].code_name, "Code1");
  // Two has no sheetPr, so it has no code name.
  EXPECT_FALSE(m.sheets[1].code_name);
  EXPECT_FALSE(m.sheets[2].code_name) << "a chart sheet's part is not read";
  EXPECT_EQ(m.sheets[3].resolution, "missing_part");
  // missing_part is a sheet resolution, not a note; the message shows the first note if any
  // appears.
  EXPECT_TRUE(m.notes.empty()) << m.notes.front();

  // With room for one table, One's first table is kept; its second table and Two's are dropped.
  f.limits.max_workbook_tables = 1;
  r = assemble(f);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r.value().tables.size(), 1u);
  EXPECT_EQ(r.value().tables[0].name, "T1");
  EXPECT_TRUE(r.value().tables_truncated);

  // A sheet whose table relationship escapes the package loses all its tables.
  f.limits.max_workbook_tables = 10;
  // Only sheet One remains, and its second table relationship escapes the package root.
  f.parts[0].second = rels(relationship("t1", kTableType, "../tables/table1.xml") +
                           relationship("t2", kTableType, "../../../x.xml"));
  f.parts.erase(f.parts.begin() + 1);
  f.sheets.erase(f.sheets.begin() + 1, f.sheets.end());
  r = assemble(f);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r.value().tables.empty());
  EXPECT_EQ(r.value().notes, std::vector<std::string>{"worksheet 'One' table metadata unavailable: OPC relationship "
                                                      "target escapes the package root"});
  EXPECT_EQ(r.value().sheets[0].code_name, "Code1") << "the sheet's own part was read";
}

TEST(WorkbookAssembly, ManySheetsOnOnePartStopAtTheTotal) {
  // Three sheets whose relationships all name one part: every read of the
  // part counts, so the third read passes a total that holds two.
  const std::string sheet = worksheet_xml(cells_xml(3));
  AssemblyFixture f;
  f.sheets = {{"S1", sheet},
              {"S2", "", kWorksheetType, "worksheets/sheet1.xml"},
              {"S3", "", kWorksheetType, "worksheets/sheet1.xml"}};
  auto full = assemble(f);
  ASSERT_TRUE(full) << full.error();
  // Each of the three reads of the 3-cell part keeps its cells, 9 in all.
  EXPECT_EQ(full.value().cells.size(), 9u);
  EXPECT_TRUE(full.value().notes.empty());

  const uint64_t workbook_bytes = workbook_text(f).size();
  // S3's read is the one that crosses this total, losing its 3 cells and adding one note.
  f.limits.max_decompressed_bytes = workbook_bytes + 2 * sheet.size();
  auto cut = assemble(f);
  ASSERT_TRUE(cut) << cut.error();
  EXPECT_EQ(cut.value().cells.size(), 6u);
  EXPECT_EQ(cut.value().notes, std::vector<std::string>{"worksheet 'S3' cell metadata unavailable: total decompressed "
                                                        "workbook parts exceed configured limit"});

  // The workbook part itself is charged first.
  f.limits.max_decompressed_bytes = workbook_bytes - 1;
  // The read fails outright instead of adding a note.
  EXPECT_EQ(assemble(f).error(), "total decompressed workbook parts exceed configured limit");
  // An entry over its own limit keeps its own error.
  f.archive_limits.max_decompressed_bytes = workbook_bytes - 1;
  // Both limits now fail, and the per-entry error is the one returned.
  EXPECT_EQ(assemble(f).error(), "ZIP entry exceeds decompression limit: xl/workbook.xml");
}

TEST(WorkbookAssembly, CellTextsShareOneTotal) {
  // 100 cells naming one large shared string: the kept texts stop at the
  // total, not at the cell count.
  const std::string big(10'000, 'x');
  AssemblyFixture f;
  f.sheets = {{"S", worksheet_xml(cells_xml(100, "s", "0"))}};
  f.extra_relationships = relationship("s1", kSharedStringsType, "sharedStrings.xml");
  f.parts = {{"xl/sharedStrings.xml", sst_xml("<si><t>" + big + "</t></si>")}};
  f.limits.max_decompressed_bytes = 100'000;
  auto r = assemble(f);
  ASSERT_TRUE(r) << r.error();
  // Each cell costs 1 + 2 or 3 + 1 + 1 + 10,000 bytes; the parts' bytes are
  // charged to the other total.
  EXPECT_EQ(r.value().cells.size(), 9u);
  EXPECT_TRUE(r.value().cells_truncated);
}

}  // namespace
