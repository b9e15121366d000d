/*
 * Tests parse_worksheet_text and resolve_cell_value by turning each result into one string and
 * comparing it with an expected string per case. For a parse, that string holds the kept cells,
 * the table-part ids, the code name and the truncation flags, or the error text alone.
 * Table-driven cases cover which c elements become cells, formula and inline-string capture,
 * entity and CDATA handling, sheet roots and scan errors. They also cover the table-part pass,
 * budgets that stop either pass, the per-pass tag budgets, and how each cell type resolves its
 * value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/opc_uris.h"
#include "testing/test_workbook_package.h"
#include "workbook/workbook.h"

namespace {

using namespace test_workbook;

// Quotes present text so an empty string ('') stays distinct from an absent one (-).
std::string opt(const std::optional<std::string>& text) { return text ? "'" + *text + "'" : "-"; }

// Fields appear in a fixed order: reference, type, formula, formula type, formula ref, shared
// index, stored value, value, resolution. Every expected cell string below follows this order.
std::string cell_text(const WorkbookCell& c) {
  return c.cell_ref + "|" + c.cell_type + "|" + opt(c.formula) + "|" + opt(c.formula_type) + "|" + opt(c.formula_ref) +
         "|" + (c.formula_shared_index ? std::to_string(*c.formula_shared_index) : "-") + "|" + opt(c.stored_value) +
         "|" + opt(c.value) + "|" + c.resolution;
}

// Budgets in order cells, tables, cell text bytes, each large enough that no case below reaches
// it.
const WorksheetBudgets kRoomy{1'000, 1'000, 1'000'000};

// One "[cell]" per cell, "{ids}", "code=", flags; or the error.
std::string sheet_outcome(std::string_view text, const WorksheetBudgets& budgets = kRoomy,
                          const std::vector<std::string>& shared = {}) {
  // Every cell gets sheet index 0 and name "Sheet1", whose six bytes count against the cell text
  // budget.
  auto r = parse_worksheet_text(text, 0, "Sheet1", shared, budgets);
  // An error yields only its message, so cases can expect the message text directly.
  if (!r) return r.error();
  std::string out;
  for (const WorkbookCell& c : r.value().cells) out += "[" + cell_text(c) + "]";
  for (const std::string& id : r.value().table_part_ids) out += "{" + id + "}";
  if (r.value().code_name) out += "code=" + *r.value().code_name;
  // Flags follow the ids and code name, so a cut in both passes always reads "+cells+tables".
  if (r.value().cells_truncated) out += "+cells";
  if (r.value().table_parts_truncated) out += "+tables";
  return out;
}

TEST(WorksheetCells, CellPass) {
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
  };
  // A c with no v, f or inline t resolves to no cell, while an empty v still makes one. The si
  // attribute "+7" is read as 7, but "-1", an empty value and 4294967296 leave the shared index
  // absent. Inside CDATA, "&lt;" is kept raw while the same entity in text is decoded.
  const std::vector<Case> cases = {
      {"bare c is not a cell", worksheet_xml("<row><c r='A1'/><c r='A2'></c></row>"), ""},
      {"empty v is a cell", worksheet_xml("<row><c r='A1'><v/></c></row>"), "[A1|n|-|-|-|-|''|''|stored_numeric_value]"},
      {"number without t", worksheet_xml("<row><c r='B7'><v>42</v></c></row>"),
       "[B7|n|-|-|-|-|'42'|'42'|stored_numeric_value]"},
      {"shared formula follower", worksheet_xml("<row><c r='A2'><f t='shared' si='0'/><v>3</v></c></row>"),
       "[A2|n|''|'shared'|-|0|'3'|'3'|formula_cached_value]"},
      {"shared formula master", worksheet_xml("<row><c r='A1'><f t='shared' ref='A1:A3' si='+7'>B1*2</f></c></row>"),
       "[A1|n|'B1*2'|'shared'|'A1:A3'|7|-|-|formula_without_cached_value]"},
      {"si -1, empty, 2^32",
       worksheet_xml("<row><c r='A1'><f si='-1'>1</f></c><c r='A2'><f si=''>1</f></c><c r='A3'><f si='4294967296'>1</f></c></row>"),
       "[A1|n|'1'|-|-|-|-|-|formula_without_cached_value][A2|n|'1'|-|-|-|-|-|formula_without_cached_value]"
       "[A3|n|'1'|-|-|-|-|-|formula_without_cached_value]"},
      {"inline runs joined, phonetic run left out",
       worksheet_xml("<row><c r='A1' t='inlineStr'><is><r><t>Ab</t></r><r><t>c</t></r><rPh><t>x</t></rPh></is></c></row>"),
       "[A1|inlinestr|-|-|-|-|-|'Abc'|inline_string]"},
      {"inline string without t", worksheet_xml("<row><c r='A1' t='INLINESTR'/></row>"),
       "[A1|inlinestr|-|-|-|-|-|''|inline_string]"},
      {"entities decoded, CDATA raw",
       worksheet_xml("<row><c r='A1' t='str'><f>\"&lt;\"&amp;<![CDATA[&lt;]]></f><v>&lt;</v></c></row>"),
       "[A1|str|'\"<\"&&lt;'|-|-|-|'<'|'<'|formula_cached_string]"},
      {"c outside sheetData is not a cell",
       worksheet_xml("", "<other><row><c r='A1'><v>1</v></c></row></other>"), ""},
      {"c at another depth is not a cell", worksheet_xml("<c r='A1'><v>1</v></c><row><g><c r='A2'><v>1</v></c></g></row>"),
       ""},
      {"c in another namespace", worksheet_xml("<row><c xmlns='urn:x' r='A1'><v>1</v></c></row>"), ""},
      {"v in another namespace", worksheet_xml("<row><c r='A1'><v xmlns='urn:x'>1</v></c></row>"), ""},
      {"macro sheet root, any case",
       "<MacroSheet xmlns='" + kMain + "'><sheetData><row><c r='A1'><f>RUN(B1)</f></c></row></sheetData></MacroSheet>",
       "[A1|n|'RUN(B1)'|-|-|-|-|-|formula_without_cached_value]"},
      {"Excel 4.0 macro sheet as Excel writes it",
       "<xm:macrosheet xmlns='" + kMain + "' xmlns:xm='" + std::string(kExcelMainNamespace) +
           "'><sheetData><row><c r='A1'><f>EXEC(\"calc.exe\")</f></c><c r='A2'><f>HALT()</f></c></row></sheetData>"
           "</xm:macrosheet>",
       "[A1|n|'EXEC(\"calc.exe\")'|-|-|-|-|-|formula_without_cached_value]"
       "[A2|n|'HALT()'|-|-|-|-|-|formula_without_cached_value]"},
      {"Excel's namespace holds no worksheet root",
       "<xm:worksheet xmlns:xm='" + std::string(kExcelMainNamespace) + "'/>",
       "invalid SpreadsheetML worksheet root or namespace"},
      {"DIALOGSHEET root", "<DIALOGSHEET xmlns='" + kMain + "'/>", ""},
      {"root in another namespace", "<worksheet xmlns='urn:x'/>", "invalid SpreadsheetML worksheet root or namespace"},
      {"second root", worksheet_xml("") + "<worksheet xmlns='" + kMain + "'/>",
       "invalid SpreadsheetML worksheet root or namespace"},
      {"text after the root", worksheet_xml("") + "x", "non-whitespace text outside worksheet root"},
      {"text before the root", "x" + worksheet_xml(""), "unexpected text outside worksheet root"},
      {"document type", "<!DOCTYPE w>" + worksheet_xml(""), "DTD and XML declarations are not supported in worksheet cells"},
      {"unterminated CDATA", worksheet_xml("<row><c><f><![CDATA[x"), "unterminated worksheet CDATA section"},
      {"bad entity in a value", worksheet_xml("<row><c r='A1'><v>&x;</v></c></row>"), "unsupported XML entity reference"},
      {"mismatched", worksheet_xml("<row></rows>"), "mismatched closing tag in worksheet XML"},
      {"unfinished", "<worksheet xmlns='" + kMain + "'><sheetData>", "incomplete SpreadsheetML worksheet XML"},
      {"empty", "", "incomplete SpreadsheetML worksheet XML"},
  };
  // Each failing case is labelled with its description.
  for (const Case& c : cases) EXPECT_EQ(sheet_outcome(c.text), c.expected) << c.what;
}

TEST(WorksheetCells, TablePartPass) {
  const std::string parts = "<tableParts count='2'><tablePart r:id='rId1'/><tablePart r:id='rId2'/></tableParts>";
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
    WorksheetBudgets budgets = kRoomy;
  };
  // With a table budget of 0, the first tablePart stops the pass, so the code name survives only
  // because sheetPr precedes tableParts. Macro sheets give nothing because sheetPr needs a
  // worksheet parent and tablePart needs a worksheet root. A later sheetPr with no codeName resets
  // the code name to absent.
  const std::vector<Case> cases = {
      {"code name and ids", worksheet_xml("", parts, "<sheetPr codeName='MySheet'/>"), "{rId1}{rId2}code=MySheet"},
      {"ids cut at the table budget", worksheet_xml("", parts, "<sheetPr codeName='A'/>"), "{rId1}code=A+tables",
       {1'000, 1, 1'000'000}},
      {"table budget 0, code name first", worksheet_xml("", parts, "<sheetPr codeName='A'/>"), "code=A+tables",
       {1'000, 0, 1'000'000}},
      {"tablePart without an id", worksheet_xml("", "<tableParts><tablePart id='rId1'/></tableParts>"),
       "worksheet tablePart has no relationship id"},
      {"macro sheets give no code name or ids",
       "<xm:macrosheet xmlns:xm='" + kMain + "' xmlns:r='" + kRelationshipsNs +
           "'><xm:sheetPr codeName='M'/><xm:tableParts><xm:tablePart r:id='x'/></xm:tableParts></xm:macrosheet>",
       ""},
      {"a later sheetPr replaces the code name", worksheet_xml("", "", "<sheetPr codeName='A'/><sheetPr/>"), ""},
      {"CDATA before the root", "<![CDATA[x]]>" + worksheet_xml(""), "unexpected CDATA outside worksheet XML root"},
  };
  // Each case runs with its own budgets, which default to kRoomy.
  for (const Case& c : cases) EXPECT_EQ(sheet_outcome(c.text, c.budgets), c.expected) << c.what;
}

TEST(WorksheetCells, BudgetsStopThePass) {
  // Despite the name, the row has four c elements; the bare A2 makes no cell, so only A1, A3 and
  // A4 count.
  const std::string three = worksheet_xml(
      "<row><c r='A1'><v>1</v></c><c r='A2'/><c r='A3'><v>3</v></c><c r='A4'><v>4</v></c></row>",
      "<tableParts><tablePart r:id='t'/></tableParts>");
  // With a cell budget of 2, A1 and A3 are kept; A4 finds two cells already stored, so the pass
  // stops and sets the cells flag.
  EXPECT_EQ(sheet_outcome(three, {2, 10, 1'000}),
            "[A1|n|-|-|-|-|'1'|'1'|stored_numeric_value][A3|n|-|-|-|-|'3'|'3'|stored_numeric_value]{t}+cells");
  // With a cell budget of 0, the first cell A1 stops the cell pass, yet the table-part id is still
  // found.
  EXPECT_EQ(sheet_outcome(three, {0, 10, 1'000}), "{t}+cells") << "the table-part pass still runs";
  // Each kept cell costs its sheet name, reference, type and texts: 6 + 2 + 1 + 1 + 1.
  EXPECT_EQ(sheet_outcome(three, {10, 10, 22}),
            "[A1|n|-|-|-|-|'1'|'1'|stored_numeric_value][A3|n|-|-|-|-|'3'|'3'|stored_numeric_value]{t}+cells");
  // Each cell costs 11 bytes. With 21 bytes, A1 leaves 10, too few for A3's 11, so only A1 is
  // kept.
  EXPECT_EQ(sheet_outcome(three, {10, 10, 21}), "[A1|n|-|-|-|-|'1'|'1'|stored_numeric_value]{t}+cells");
  // Cells cut before a malformed tail: what lies past the cell pass's stop is
  // read no further by the table-part pass either, so the cells stay and the
  // table parts are marked as cut there. A sheet that ends before its cells
  // are cut still fails whole.
  const std::string broken = "<worksheet xmlns='" + kMain + "'><sheetData><row><c r='A1'><v>1</v></c><c r='A2'><v>2</v></c><oops";
  // With one cell allowed, the cell pass stops at the eleventh tag, A2's end tag, before reaching
  // "<oops". The table-part pass records what it had at that tag, fails later, and falls back to
  // it with the tables flag.
  EXPECT_EQ(sheet_outcome(broken, {1, 10, 1'000}), "[A1|n|-|-|-|-|'1'|'1'|stored_numeric_value]+cells+tables");
  // With two cells allowed, the cell pass never stops, so the scanner's error on the unfinished
  // tag fails the whole sheet.
  EXPECT_EQ(sheet_outcome(broken, {2, 10, 1'000}), "truncated start tag in OPC relationships XML");
  // The code name and a table part before the stop are kept.
  const std::string early_parts = "<worksheet xmlns='" + kMain + "' xmlns:r='" + kRelationshipsNs +
                                  "'><sheetPr codeName='S'/><tableParts><tablePart r:id='t'/></tableParts><sheetData>"
                                  "<row><c r='A1'><v>1</v></c><c r='A2'><v>2</v></c></row></sheetData></oops>";
  // The code name and id were found before tag 11, where the cell pass stopped, so they survive
  // the table-part pass failing on the stray closing tag.
  EXPECT_EQ(sheet_outcome(early_parts, {1, 10, 1'000}),
            "[A1|n|-|-|-|-|'1'|'1'|stored_numeric_value]{t}code=S+cells+tables");
}

// Each pass's tag budget is 64 × remaining + 65,536. One cell left gives 65,600, and a
// self-closing <x/> counts as one tag.
TEST(WorksheetCells, ElementBudgets) {
  // The cell pass's budget is 64 x 1 + 65,536 tags with one cell left; the
  // table-part pass's is never smaller, even with no table left.
  std::string filler;
  for (int i = 0; i < 65'596; ++i) filler += "<x/>";
  const std::string at_budget = worksheet_xml("", filler);  // 4 + 65,596 = 65,600 tags
  // Exactly 65,600 tags fit the budget of both passes.
  EXPECT_EQ(sheet_outcome(at_budget, {1, 1, 1'000}), "");
  // The table-part pass sizes its budget from the larger of the table and cell budgets, so zero
  // tables still gets 65,600.
  EXPECT_EQ(sheet_outcome(at_budget, {1, 0, 1'000}), "");
  // One tag more, 65,601, exceeds the cell pass's budget and fails the sheet.
  EXPECT_EQ(sheet_outcome(worksheet_xml("", filler + "<x/>"), {1, 1, 1'000}),
            "worksheet cell XML element limit exceeded");
  // A sheet larger than both budgets whose cells are cut first keeps them.
  const std::string cut_first =
      worksheet_xml("<row><c r='A1'><v>1</v></c><c r='A2'><v>2</v></c></row>", filler + "<x/>");
  // The cell pass stops at A2 before its budget is spent. The table-part pass then exceeds the
  // same budget past that stop, so the cells stay and the tables flag is set.
  EXPECT_EQ(sheet_outcome(cut_first, {1, 1, 1'000}), "[A1|n|-|-|-|-|'1'|'1'|stored_numeric_value]+cells+tables");
}

// Calls resolve_cell_value directly with reference "$B$7", checking that the dollar signs still
// give row 7 and column 2. Types fold case, and an empty type acts as numeric. Booleans accept
// only "0" and "1". A shared-string index must be an unsigned integer: "+3" works, 10 is past the
// ten-entry table and stays unresolved, and the 21-digit value is invalid.
TEST(CellValues, Resolution) {
  const std::vector<std::string> shared = {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9"};
  struct Case {
    std::string type;
    std::optional<std::string> formula;
    std::optional<std::string> v;
    std::string expected;  // value|resolution, or "none"
  };
  const std::vector<Case> cases = {
      {"n", std::nullopt, "42", "'42'|stored_numeric_value"},
      {"", "A1", std::nullopt, "-|formula_without_cached_value"},
      {"N", "A1", "2", "'2'|formula_cached_value"},
      {"b", std::nullopt, std::nullopt, "none"},
      {"b", "A1", std::nullopt, "-|missing_boolean_value"},
      {"b", std::nullopt, "1", "'true'|boolean_value"},
      {"B", std::nullopt, "0", "'false'|boolean_value"},
      {"b", std::nullopt, "TRUE", "'TRUE'|invalid_boolean_value"},
      {"b", std::nullopt, " 1", "' 1'|invalid_boolean_value"},
      {"b", std::nullopt, "1.0", "'1.0'|invalid_boolean_value"},
      {"d", std::nullopt, "2024-01-01", "'2024-01-01'|stored_date_value"},
      {"e", "crap()", "#NAME?", "'#NAME?'|stored_error_value"},
      {"S", std::nullopt, "+3", "'s3'|shared_string"},
      {"s", "A1", "9", "'s9'|formula_cached_shared_string"},
      {"s", std::nullopt, "10", "-|unresolved_shared_string_index"},
      {"s", std::nullopt, "-1", "-|invalid_shared_string_index"},
      {"s", std::nullopt, "3.0", "-|invalid_shared_string_index"},
      {"s", std::nullopt, "", "-|invalid_shared_string_index"},
      {"s", std::nullopt, "+", "-|invalid_shared_string_index"},
      {"s", std::nullopt, "123456789012345678901", "-|invalid_shared_string_index"},
      {"s", std::nullopt, "18446744073709551615", "-|unresolved_shared_string_index"},
      {"s", "A1", std::nullopt, "-|invalid_shared_string_index"},
      {"Str", std::nullopt, "t", "'t'|stored_string_value"},
      {"str", "A1", std::nullopt, "-|formula_cached_string"},
      {"date", std::nullopt, "45000", "'45000'|unknown_cell_type"},
      {"x", "A1", std::nullopt, "-|unknown_cell_type"},
  };
  for (const Case& c : cases) {
    PendingCell pending;
    pending.cell_type = c.type;
    pending.cell_reference = "$B$7";
    pending.formula = c.formula;
    pending.value_text = c.v;
    auto cell = resolve_cell_value(pending, 3, "Data", shared);
    const std::string what = c.type + "/" + c.v.value_or("(none)");
    if (!cell) {
      EXPECT_EQ("none", c.expected) << what;
      continue;
    }
    EXPECT_EQ(opt(cell->value) + "|" + cell->resolution, c.expected) << what;
    EXPECT_EQ(cell->stored_value, c.v) << what;
    EXPECT_EQ(cell->row, 7u);
    EXPECT_EQ(cell->column, 2u);
    EXPECT_EQ(cell->sheet_index, 3u);
    // A formula's references are marked "unscanned", and a cell without a formula is marked
    // "no_formula".
    EXPECT_EQ(cell->formula_reference_resolution, c.formula ? "unscanned" : "no_formula");
  }
  PendingCell no_reference;
  no_reference.value_text = "1";
  // A reference starting with a digit yields neither a row nor a column, yet the cell is still
  // produced.
  no_reference.cell_reference = "7B";
  auto cell = resolve_cell_value(no_reference, 0, "S", {});
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->row);
  EXPECT_FALSE(cell->column);
  PendingCell shared_string;
  shared_string.cell_type = "s";
  shared_string.value_text = "0";
  // With an empty shared-string table, even index 0 is unresolved rather than invalid.
  EXPECT_EQ(resolve_cell_value(shared_string, 0, "S", {})->resolution, "unresolved_shared_string_index")
      << "no shared string table";
}

}  // namespace
