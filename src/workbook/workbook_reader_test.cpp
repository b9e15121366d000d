/*
 * Tests read_workbook_model on small packages. read_fixture puts a workbook part and any extra
 * parts into a ZIP, opens it, parses the fixture's relationships text and reads the model under
 * the fixture's limits. sheets_of and names_of flatten the model into bracketed, bar-separated
 * records, with "-" for an absent optional, so one string comparison checks every field in order.
 * outcome reduces a read to "ok" or its error text, which table-driven cases compare against exact
 * messages. The tests cover scanner rejections, entry and tag limits, sheet relationship
 * resolution, duplicate part names, defined-name scopes and the small attribute parsers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/opc_uris.h"
#include "testing/test_workbook_package.h"
#include "workbook/workbook.h"

namespace {

using namespace test_workbook;

// Strict-namespace root URI, used to show that a strict root accepts children in the transitional
// namespace.
const std::string kStrictMain(kSpreadsheetMlNamespaceStrict);
// Relationship types whose last segments the reader maps to the chartsheet and macrosheet kinds,
// as the SheetRelationships expectations show.
const std::string kChartsheetType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet";
const std::string kMacrosheetType = "http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet";

// The package of a workbook part, its relationships and empty sheet parts.
struct WorkbookFixture {
  std::string workbook;
  // By default there is one worksheet relationship, rId1, whose target resolves under xl/ to the
  // empty sheet part added below, so a fixture that sets only the workbook text still has a
  // consistent package.
  std::string relationships = rels(relationship("rId1", kWorksheetType, "worksheets/sheet1.xml"));
  std::vector<std::pair<std::string, std::string>> extra_parts = {{"xl/worksheets/sheet1.xml", worksheet_xml("")}};
  // Default limits; EntryLimitsAndTagBudget lowers max_workbook_entries to reach the count errors.
  WorkbookReadLimits limits;
};

// The relationships are parsed from the fixture text, not read from the package. A failure to open
// the ZIP or to parse them is returned as the read's error, so callers see one error string
// whichever stage fails.
Result<WorkbookModel> read_fixture(const WorkbookFixture& f) {
  Package package;
  package.add("xl/workbook.xml", f.workbook);
  for (const auto& [name, text] : f.extra_parts) package.add(name, text);
  const std::vector<uint8_t> zip = package.bytes();
  auto archive = open_zip_archive(zip, {});
  if (!archive) return Error{archive.error()};
  auto relationships = parse_relationships_xml(f.relationships, 100);
  if (!relationships) return Error{relationships.error()};
  return read_workbook_model(archive.value(), "xl/workbook.xml", relationships.value(), f.limits);
}

// Absent optionals print as "-": a missing state gives "-", while sheetId 5 gives "5".
std::string opt(const std::optional<std::string>& text) { return text ? *text : "-"; }
template <class T>
std::string opt_number(const std::optional<T>& value) {
  return value ? std::to_string(*value) : "-";
}

std::string sheets_of(const WorkbookModel& model) {
  std::string out;
  for (const WorkbookSheet& s : model.sheets) {
    // Field order: name, sheetId, state, kind, relationship id, part name, resolution.
    out += "[" + s.name + "|" + opt_number(s.sheet_id) + "|" + opt(s.state) + "|" + s.kind + "|" +
           opt(s.relationship_id) + "|" + opt(s.part_name) + "|" + s.resolution + "]";
  }
  return out;
}

std::string names_of(const WorkbookModel& model) {
  std::string out;
  for (const WorkbookDefinedName& n : model.defined_names) {
    // Field order: name, formula, localSheetId, resolved sheet name, hidden (true, false, or -
    // when absent), built_in or user, scope resolution.
    out += "[" + n.name + "|" + n.formula + "|" + opt_number(n.local_sheet_id) + "|" + opt(n.local_sheet_name) + "|" +
           (n.hidden ? (*n.hidden ? "true" : "false") : "-") + "|" + (n.built_in ? "built_in" : "user") + "|" +
           n.scope_resolution + "]";
  }
  return out;
}

// "ok", or the error of the read.
std::string outcome(const WorkbookFixture& f) {
  auto r = read_fixture(f);
  return r ? "ok" : r.error();
}

TEST(WorkbookPart, ScanRules) {
  struct Case {
    const char* what;
    std::string workbook;
    std::string expected;
  };
  // The bare root; cases append or prepend text to it to probe what may sit outside the root.
  const std::string empty = workbook_xml("");
  const std::string nested_name = workbook_xml("<definedNames><definedName name='a'>x<b/></definedName></definedNames>");
  // Each case expects "ok" or the exact error. Names of 1,024 bytes pass and 1,025 fail, so the
  // default name limit is 1,024 bytes. A DOCTYPE is refused with or without entity declarations,
  // with the same message.
  const std::vector<Case> cases = {
      {"declaration and comment first", "<?xml version='1.0'?><!-- c -->" + empty, "ok"},
      {"document type", "<!DOCTYPE workbook>" + empty, "DTD and XML declarations are not supported in workbook metadata"},
      {"billion laughs", "<!DOCTYPE lolz [<!ENTITY lol 'lol'><!ENTITY lol2 '&lol;&lol;'>]>" + empty,
       "DTD and XML declarations are not supported in workbook metadata"},
      {"whitespace after the root", empty + " \r\n\t", "ok"},
      {"letter after the root", empty + " x", "non-whitespace text outside workbook XML root"},
      {"letter before the root", "x" + empty, "unexpected text outside workbook XML root"},
      {"letter before a later comment", empty + "x<!-- c -->", "unexpected text outside workbook XML root"},
      {"strict root, transitional children",
       "<s:workbook xmlns:s='" + kStrictMain + "' xmlns:t='" + kMain + "'><t:sheets/><s:definedNames/></s:workbook>", "ok"},
      {"root in no namespace", "<workbook/>", "invalid SpreadsheetML workbook root or namespace"},
      {"end tag with another prefix",
       "<a:workbook xmlns:a='" + kMain + "' xmlns:b='" + kMain + "'></b:workbook>",
       "mismatched closing tag in workbook XML"},
      {"closing tag first", "</workbook>", "mismatched closing tag in workbook XML"},
      {"unterminated CDATA", workbook_xml("<![CDATA[x"), "unterminated XML CDATA section"},
      {"empty text", "", "incomplete SpreadsheetML workbook XML"},
      {"open root", "<workbook xmlns='" + kMain + "'>", "incomplete SpreadsheetML workbook XML"},
      {"sheets in another namespace", workbook_xml("<sheets xmlns='urn:x'/>"), "invalid SpreadsheetML sheets namespace"},
      {"definedNames in another namespace", workbook_xml("<definedNames xmlns='urn:x'/>"),
       "invalid SpreadsheetML definedNames namespace"},
      {"element inside a definedName", nested_name, "nested elements in SpreadsheetML definedName are unsupported"},
      {"sheet without a name", workbook_xml("<sheets><sheet sheetId='1'/></sheets>"),
       "SpreadsheetML sheet element has no name attribute"},
      {"definedName without a name", workbook_xml("<definedNames><definedName/></definedNames>"),
       "SpreadsheetML definedName element has no name attribute"},
      {"sheet name of 1,024 bytes", workbook_xml("<sheets><sheet name='" + std::string(1024, 'n') + "'/></sheets>"), "ok"},
      {"sheet name of 1,025 bytes", workbook_xml("<sheets><sheet name='" + std::string(1025, 'n') + "'/></sheets>"),
       "workbook name exceeds configured limit"},
      {"defined name of 1,025 bytes",
       workbook_xml("<definedNames><definedName name='" + std::string(1025, 'n') + "'/></definedNames>"),
       "workbook name exceeds configured limit"},
      {"bad entity in a formula", workbook_xml("<definedNames><definedName name='a'>&nbsp;</definedName></definedNames>"),
       "unsupported XML entity reference"},
  };
  // A fresh fixture per case keeps the default relationships and sheet part.
  for (const Case& c : cases) {
    WorkbookFixture f;
    f.workbook = c.workbook;
    EXPECT_EQ(outcome(f), c.expected) << c.what;
  }
}

TEST(WorkbookPart, EntryLimitsAndTagBudget) {
  WorkbookFixture f;
  // The limit applies to sheets and defined names separately: one of each passes, while two of
  // either kind fails.
  f.limits.max_workbook_entries = 1;
  f.workbook = workbook_xml("<sheets><sheet name='a'/></sheets><definedNames><definedName name='n'/></definedNames>");
  EXPECT_EQ(outcome(f), "ok");
  f.workbook = workbook_xml("<sheets><sheet name='a'/><sheet name='b'/></sheets>");
  EXPECT_EQ(outcome(f), "workbook sheet count exceeds configured limit");
  f.workbook = workbook_xml("<definedNames><definedName name='a'/><definedName name='b'/></definedNames>");
  EXPECT_EQ(outcome(f), "workbook defined-name count exceeds configured limit");
  // The budget is then 256 tags: the root's two and 254 empty elements.
  std::string filler;
  for (int i = 0; i < 254; ++i) filler += "<x/>";
  f.workbook = workbook_xml(filler);
  EXPECT_EQ(outcome(f), "ok");
  // One more element makes 257 tags, one past the budget.
  f.workbook = workbook_xml(filler + "<x/>");
  EXPECT_EQ(outcome(f), "workbook XML element limit exceeded");
}

TEST(WorkbookPart, SheetRelationships) {
  WorkbookFixture f;
  // Part names match case-insensitively, so rId1's Sheet1.XML finds sheet1.xml. The kind comes
  // from the type's last segment in any letter case: urn:x/Worksheet gives worksheet, while
  // urn:x/sheet gives unknown. rId6 is external, rId7 climbs out of the package, and rId8 names no
  // part.
  f.relationships = rels(relationship("rId1", kWorksheetType, "worksheets/Sheet1.XML") +
                         relationship("rId2", kChartsheetType, "chartsheets/sheet2.xml") +
                         relationship("rId3", kMacrosheetType, "macrosheets/sheet3.xml") +
                         relationship("rId4", "urn:x/Worksheet", "worksheets/sheet1.xml") +
                         relationship("rId5", "urn:x/sheet", "worksheets/sheet1.xml") +
                         relationship("rId6", kWorksheetType, "http://example.com/a.xml", " TargetMode='External'") +
                         relationship("rId7", kWorksheetType, "../../outside.xml") +
                         relationship("rId8", kWorksheetType, "worksheets/absent.xml"));
  f.extra_parts = {{"xl/worksheets/sheet1.xml", worksheet_xml("")},
                   {"xl/chartsheets/sheet2.xml", "<chartsheet/>"},
                   {"xl/macrosheets/sheet3.xml", "<xm:macrosheet xmlns:xm='" + kMain + "'/>"}};
  // sheetId accepts a leading '+' and values up to 4294967295; 'x' and 4294967296 leave it absent.
  // An id attribute counts only in the relationships namespace, so Foreign and Unprefixed have
  // none. rId99 is not in the relationships at all.
  f.workbook = workbook_xml(
      "<sheets>"
      "<sheet name='Data' sheetId='+5' state='hidden' r:id='rId1'/>"
      "<sheet name='Chart' sheetId='x' r:id='rId2'/>"
      "<sheet name='Macro' sheetId='4294967295' r:id='rId3'/>"
      "<sheet name='Cased' sheetId='4294967296' r:id='rId4'/>"
      "<sheet name='Odd' r:id='rId5'/>"
      "<sheet name='Far' r:id='rId6'/>"
      "<sheet name='Out' r:id='rId7'/>"
      "<sheet name='Gone' r:id='rId8'/>"
      "<sheet name='Lost' r:id='rId99'/>"
      "<sheet name='Bare'/>"
      "<sheet name='Foreign' xmlns:o='urn:other' o:id='rId1'/>"
      "<sheet name='Unprefixed' id='rId1'/>"
      "</sheets>");
  auto r = read_fixture(f);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(sheets_of(r.value()),
            "[Data|5|hidden|worksheet|rId1|xl/worksheets/sheet1.xml|resolved_internal]"
            "[Chart|-|-|chartsheet|rId2|xl/chartsheets/sheet2.xml|resolved_internal]"
            "[Macro|4294967295|-|macrosheet|rId3|xl/macrosheets/sheet3.xml|resolved_internal]"
            "[Cased|-|-|worksheet|rId4|xl/worksheets/sheet1.xml|resolved_internal]"
            "[Odd|-|-|unknown|rId5|xl/worksheets/sheet1.xml|resolved_internal]"
            "[Far|-|-|worksheet|rId6|-|external_target]"
            "[Out|-|-|worksheet|rId7|-|invalid_target]"
            "[Gone|-|-|worksheet|rId8|-|missing_part]"
            "[Lost|-|-|unknown|rId99|-|unresolved_relationship]"
            "[Bare|-|-|unknown|-|-|missing_relationship_id]"
            "[Foreign|-|-|unknown|-|-|missing_relationship_id]"
            "[Unprefixed|-|-|unknown|-|-|missing_relationship_id]");
  std::vector<std::string> notes;
  // Only sheets whose resolution is not resolved_internal get a note, in sheet order, and each is
  // worded as a worksheet whatever its kind.
  worksheet_relationship_notes(notes, r.value().sheets);
  EXPECT_EQ(notes, (std::vector<std::string>{"worksheet 'Far' relationship is external_target",
                                             "worksheet 'Out' relationship is invalid_target",
                                             "worksheet 'Gone' relationship is missing_part",
                                             "worksheet 'Lost' relationship is unresolved_relationship",
                                             "worksheet 'Bare' relationship is missing_relationship_id",
                                             "worksheet 'Foreign' relationship is missing_relationship_id",
                                             "worksheet 'Unprefixed' relationship is missing_relationship_id"}));
}

TEST(WorkbookPart, AmbiguousSheetPartFailsTheRead) {
  WorkbookFixture f;
  // A second entry that differs from the sheet part only in letter case fails the whole read, and
  // the error names the part in lower case.
  f.extra_parts.push_back({"XL/Worksheets/Sheet1.xml", worksheet_xml("")});
  f.workbook = workbook_xml("<sheets><sheet name='a' r:id='rId1'/></sheets>");
  EXPECT_EQ(outcome(f), "ambiguous duplicate ZIP part name: xl/worksheets/sheet1.xml");
}

TEST(WorkbookPart, DefinedNamesAndTheirScopes) {
  WorkbookFixture f;
  // localSheetId indexes the three sheets from 0: 2 gives S3 and +1 gives S2, while 3 is out of
  // range and -1 does not parse. hidden='TRUE' is no boolean, so it reads as absent. The _xlnm.
  // prefix marks a built-in name in any case, but only with its dot. The formula keeps CDATA text
  // raw, decodes entities, drops comments and keeps spaces.
  f.workbook = workbook_xml(
      "<workbookPr codeName='First'/>"
      "<sheets><sheet name='S1'/><sheet name='S2'/><sheet name='S3'/></sheets>"
      "<definedNames>"
      "<definedName name='two' localSheetId='2'>S3!$A$1</definedName>"
      "<definedName name='three' localSheetId='3'>x</definedName>"
      "<definedName name='minus' localSheetId='-1'>x</definedName>"
      "<definedName name='plus' localSheetId='+1'>x</definedName>"
      "<definedName name='wide' hidden='TRUE'>a &amp; b</definedName>"
      "<definedName name='_XLNM.Print_Area' hidden='1'><![CDATA[<raw &amp;>]]><!-- dropped --> tail </definedName>"
      "<definedName name='_xlnm' hidden='false'/>"
      "<definedName name='empty'></definedName>"
      "</definedNames>");
  auto r = read_fixture(f);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(names_of(r.value()),
            "[two|S3!$A$1|2|S3|-|user|sheet_scope_candidate]"
            "[three|x|3|-|-|user|invalid_local_sheet_id]"
            "[minus|x|-|-|-|user|invalid_local_sheet_id]"
            "[plus|x|1|S2|-|user|sheet_scope_candidate]"
            "[wide|a & b|-|-|-|user|workbook_scope]"
            "[_XLNM.Print_Area|<raw &amp;> tail |-|-|true|built_in|workbook_scope]"
            "[_xlnm||-|-|false|user|workbook_scope]"
            "[empty||-|-|-|user|workbook_scope]");
  EXPECT_EQ(r.value().workbook_code_name, "First");
  // The read ends with the formula analysis: every name has its final status.
  for (const WorkbookDefinedName& n : r.value().defined_names) {
    // Empty formulas stay unresolved; all others have been through the partial reference scan.
    EXPECT_EQ(n.formula_reference_resolution,
              n.formula.empty() ? "defined_name_formula_empty_unresolved" : "partial_formula_reference_scan");
  }

  // The later workbookPr has no codeName and clears the earlier one. With no sheets, localSheetId
  // 0 keeps its number but is invalid, unlike -1 above, which keeps none.
  f.workbook = workbook_xml("<workbookPr codeName='First'/><workbookPr/>"
                            "<definedNames><definedName name='n' localSheetId='0'/></definedNames>");
  r = read_fixture(f);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r.value().workbook_code_name) << "a later workbookPr replaces the code name";
  EXPECT_EQ(names_of(r.value()), "[n||0|-|-|user|invalid_local_sheet_id]") << "no sheets";
}

TEST(WorkbookPart, SmallReaders) {
  // intlMacrosheet also maps to macrosheet, letter case is ignored (DialogSheet), and an empty
  // last segment gives unknown.
  EXPECT_EQ(sheet_kind_from_relationship_type("a/b/xlMacrosheet"), "macrosheet");
  EXPECT_EQ(sheet_kind_from_relationship_type("a/intlMacrosheet"), "macrosheet");
  EXPECT_EQ(sheet_kind_from_relationship_type("DialogSheet"), "dialogsheet");
  EXPECT_EQ(sheet_kind_from_relationship_type("a/"), "unknown");
  struct Number {
    std::string_view text;
    std::optional<uint32_t> value;
  };
  // parse_unsigned_attribute accepts decimal digits, leading zeros and at most one leading '+', up
  // to 4294967295. Empty, sign-only, negative, padded or doubly signed text gives no value.
  for (const Number& n : std::vector<Number>{{"7", 7}, {"+7", 7}, {"007", 7}, {"4294967295", 4294967295u},
                                             {"4294967296", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
                                             {"-1", std::nullopt}, {"1 ", std::nullopt}, {"++1", std::nullopt}}) {
    EXPECT_EQ(parse_unsigned_attribute(n.text), n.value) << n.text;
  }
  // parse_xml_boolean is sensitive to case and spaces: "True" and " 1" are rejected.
  EXPECT_EQ(parse_xml_boolean("1"), true);
  EXPECT_EQ(parse_xml_boolean("false"), false);
  EXPECT_EQ(parse_xml_boolean("True"), std::nullopt);
  EXPECT_EQ(parse_xml_boolean(" 1"), std::nullopt);
}

}  // namespace
