/*
 * Tests the packaging layer: resolution of relationship targets and relationships-part names,
 * parsing of relationships XML, choice of the VBA project relationship, lookup of package parts,
 * and extraction of a VBA project from a whole package. Packages are built in memory from test ZIP
 * entries and a generated compound file, so each case changes one field of a working default
 * package and compares the module list or the error text. A seeded mutation loop checks that
 * damaged packages end in an error or a project. Two corpus tests, skipped when the corpus is
 * absent, read every ZIP entry and compare each packaged project with its bare compound file.
 */
#include "opc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "opc_uris.h"
#include "test_cfb_writer.h"
#include "test_corpus.h"
#include "test_workbook_package.h"
#include "zip_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Success and failure fold into one string; "=" marks a resolved name so it can't be confused with
// an error, e.g. xl/workbook.xml with target vbaProject.bin gives "=xl/vbaProject.bin".
std::string resolved(std::optional<std::string_view> source, std::string_view target) {
  auto r = resolve_relationship_target(source, target);
  return r ? "=" + r.value() : r.error();
}

TEST(OpcTargets, Resolution) {
  struct Case {
    std::optional<std::string_view> source;
    std::string_view target;
    std::string expected;
  };
  const std::string_view wb = "xl/workbook.xml";
  // The cases fix the rules: a missing source resolves against the package root, a relative target
  // against the source part's folder, backslashes in the source read as slashes, ".." may climb
  // but not out of the root, percent escapes of unreserved characters are decoded while others
  // stay escaped with upper-case hex, and a fragment, query, backslash, authority or scheme in the
  // target is refused.
  const std::vector<Case> cases = {
      {std::nullopt, "/xl/workbook.xml", "=xl/workbook.xml"},
      {std::nullopt, "xl/workbook.xml", "=xl/workbook.xml"},
      {std::nullopt, "/xl/./workbook.xml", "=xl/workbook.xml"},
      {wb, "vbaProject.bin", "=xl/vbaProject.bin"},
      {wb, "worksheets/sheet1.xml", "=xl/worksheets/sheet1.xml"},
      {wb, "../docProps/app.xml", "=docProps/app.xml"},
      {wb, "/customXml/item1.xml", "=customXml/item1.xml"},
      {"\\xl\\workbook.xml", "vbaProject.bin", "=xl/vbaProject.bin"},
      {"workbook.xml", "vbaProject.bin", "=vbaProject.bin"},
      {"xl/worksheets/sheet1.xml", "../tables/sales.xml", "=xl/tables/sales.xml"},
      {wb, "../../x", "OPC relationship target escapes the package root"},
      {wb, "sheet%31.xml", "=xl/sheet1.xml"},
      {wb, "a%2fb.xml", "=xl/a%2Fb.xml"},
      {wb, "%7e%41%c3%a9", "=xl/~A%C3%A9"},
      {wb, "%4", "incomplete percent escape in OPC relationship target"},
      {wb, "a%", "incomplete percent escape in OPC relationship target"},
      {wb, "a%\xC3\xA9", "incomplete percent escape in OPC relationship target"},  // one character left
      {wb, "%G1", "invalid percent escape in OPC relationship target"},
      {wb, "%1G", "invalid percent escape in OPC relationship target"},
      {wb, "", "invalid internal OPC relationship target URI"},
      {wb, "a.xml#frag", "invalid internal OPC relationship target URI"},
      {wb, "a.xml?q=1", "invalid internal OPC relationship target URI"},
      {wb, "a\\b.xml", "invalid internal OPC relationship target URI"},
      {wb, "//host/a.xml", "invalid internal OPC relationship target URI"},
      {wb, "http://example.com/a", "internal OPC relationship target cannot be an absolute URI"},
      {wb, "c:x/a.xml", "internal OPC relationship target cannot be an absolute URI"},
      {wb, "%3A/a.xml", "=xl/%3A/a.xml"},  // an escaped colon stays escaped
      {wb, "worksheets/", "OPC relationship target contains an empty path segment"},
      {wb, "a//b", "OPC relationship target contains an empty path segment"},
      {std::nullopt, "/", "OPC relationship target contains an empty path segment"},
      {"workbook.xml", ".", "OPC relationship target resolves to the package root"},
      {wb, "..", "OPC relationship target resolves to the package root"},
  };
  for (const Case& c : cases) {
    // A missing source is printed as "(package)" in the failure message.
    EXPECT_EQ(resolved(c.source, c.target), c.expected) << (c.source ? *c.source : "(package)") << " -> " << c.target;
  }
}

// The relationships part sits in a "_rels" folder beside its source with ".rels" appended; a
// leading slash or backslashes are normalised, and an empty name or one ending in a slash is an
// error quoting the name.
TEST(OpcTargets, RelationshipsPartNames) {
  struct Case {
    std::string_view source;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"xl/workbook.xml", "xl/_rels/workbook.xml.rels"},
      {"workbook.xml", "_rels/workbook.xml.rels"},
      {"\\xl\\workbook.xml", "xl/_rels/workbook.xml.rels"},
      {"/word/document.xml", "word/_rels/document.xml.rels"},
      {"", "invalid OPC source part name: "},
      {"xl/", "invalid OPC source part name: xl/"},
      {"/", "invalid OPC source part name: /"},
  };
  for (const Case& c : cases) {
    auto r = relationships_part_name(c.source);
    EXPECT_EQ(r ? r.value() : r.error(), c.expected) << c.source;
  }
}

using test_workbook::relationship;
using test_workbook::rels;

// "id|type|target|e" per relationship ("e" marks an external one), or the error.
std::string parsed(std::string_view text, uint64_t limit = 100) {
  // The limit caps the number of relationships; the error text is returned unchanged, so each
  // expected value is either the bracketed list or the error.
  auto r = parse_relationships_xml(text, limit);
  if (!r) return r.error();
  std::string out;
  for (const OpcRelationship& rel : r.value()) {
    out += "[" + rel.id + "|" + rel.type + "|" + rel.target + (rel.external ? "|e" : "") + "]";
  }
  return out;
}

TEST(OpcRelationships, Parsing) {
  const std::string ns = std::string(kPackageRelationshipsNamespace);
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
    // The default is far above every case except the two limit cases below.
    uint64_t limit = 100;
  };
  std::string many_tags;  // one relationship, then empty elements up to 64 tags in all
  // The root's start tag, one Relationship, these 61 elements and the root's end tag make 64; the
  // next two cases show that 64 tags pass at a relationship limit of 1 and 65 do not.
  for (int i = 0; i < 61; ++i) many_tags += "<x/>";
  // Among the rules these cases fix: entities such as &amp; are decoded, TargetMode is compared
  // without case while Id is compared with case, attribute names are case-sensitive, foreign or
  // nested elements are skipped, a Relationship element must be in the relationships namespace,
  // the root namespace must match exactly, and a DTD is refused.
  const std::vector<Case> cases = {
      {"two relationships", rels(relationship("rId1", "t1", "a.xml") + "\n  " + relationship("rId2", "t2", "b &amp; c.xml")),
       "[rId1|t1|a.xml][rId2|t2|b & c.xml]"},
      {"empty values are accepted", rels(relationship("", "", "")), "[||]"},
      {"self-closing root", "<Relationships xmlns='" + ns + "'/>", ""},
      {"prefixed elements", "<p:Relationships xmlns:p='" + ns + "'><p:Relationship Id='a' Type='t' Target='x'/></p:Relationships>",
       "[a|t|x]"},
      {"target modes", rels(relationship("a", "t", "x", " TargetMode='EXTERNAL'") + relationship("b", "t", "y", " TargetMode='Internal'")),
       "[a|t|x|e][b|t|y]"},
      {"invalid target mode", rels(relationship("a", "t", "x", " TargetMode='Ext'")), "invalid OPC Relationship TargetMode"},
      {"duplicate Id", rels(relationship("rId1", "t", "a") + relationship("rId1", "t", "b")),
       "duplicate relationship Id in OPC relationships part"},
      {"Ids differing in case", rels(relationship("rId1", "t", "a") + relationship("RID1", "t", "b")), "[rId1|t|a][RID1|t|b]"},
      {"no Id", rels("<Relationship Type='t' Target='a'/>"), "OPC Relationship element has no Id attribute"},
      {"lower-case id is not Id", rels("<Relationship id='x' Type='t' Target='a'/>"), "OPC Relationship element has no Id attribute"},
      {"no Type", rels("<Relationship Id='x' Target='a'/>"), "OPC Relationship element has no Type attribute"},
      {"no Target", rels("<Relationship Id='x' Type='t'/>"), "OPC Relationship element has no Target attribute"},
      {"nested and foreign elements are ignored",
       rels("<Other Id='1'/><Group><Relationship Id='n' Type='t' Target='x'/></Group>" + relationship("a", "t", "x")), "[a|t|x]"},
      {"Relationship in another namespace",
       rels("<Relationship xmlns='urn:other' Id='a' Type='t' Target='x'/>"), "invalid OPC Relationship element namespace"},
      {"Relationship in no namespace", "<p:Relationships xmlns:p='" + ns + "'><Relationship Id='a' Type='t' Target='x'/></p:Relationships>",
       "invalid OPC Relationship element namespace"},
      {"count limit", rels(relationship("a", "t", "x") + relationship("b", "t", "y")),
       "OPC relationship count exceeds configured limit", 1},
      {"64 tags at limit 1", rels(relationship("a", "t", "x") + many_tags), "[a|t|x]", 1},
      {"65 tags at limit 1", rels(relationship("a", "t", "x") + many_tags + "<x/>"),
       "OPC relationships XML element limit exceeded", 1},
      {"text between elements", rels("x" + relationship("a", "t", "x")), "unexpected text in OPC relationships XML"},
      {"text after the root", rels("") + " x", "non-whitespace text outside OPC relationship elements"},
      {"whitespace after the root", rels("") + "\r\n\t ", ""},
      {"CDATA is skipped", rels("<![CDATA[ anything ]]>"), ""},
      {"document type", "<!DOCTYPE r>" + rels(""), "DTD and XML declarations are not supported in OPC relationships"},
      {"wrong root", "<Types xmlns='" + ns + "'/>", "invalid OPC relationships XML root or namespace"},
      {"wrong root namespace", rels("", "http://schemas.openxmlformats.org/package/2006/Relationships"),
       "invalid OPC relationships XML root or namespace"},
      {"closing tag first", "</Relationships>", "unexpected closing tag in OPC relationships XML"},
      {"mismatched", "<Relationships xmlns='" + ns + "'><a></b></Relationships>", "mismatched closing tag in OPC relationships XML"},
      {"unclosed", "<Relationships xmlns='" + ns + "'>", "incomplete OPC relationships XML document"},
      {"empty", "", "incomplete OPC relationships XML document"},
      {"bad reference", rels(relationship("a", "t", "&nbsp;")), "unsupported XML entity reference"},
  };
  // The case's description names the failing case.
  for (const Case& c : cases) EXPECT_EQ(parsed(c.text, c.limit), c.expected) << c.what;
}

TEST(OpcRelationships, SelectingTheVbaProject) {
  const std::string vba(kVbaProjectRelationshipType);
  // Returns the chosen relationship's Id or the error text.
  auto selected = [](std::vector<OpcRelationship> list) {
    auto r = select_vba_project_relationship(list);
    return r ? r.value().id : r.error();
  };
  EXPECT_EQ(selected({{"a", "t", "x", false}}), "missing workbook VBA project relationship");
  // An external relationship of the right type is still chosen; only the type decides.
  EXPECT_EQ(selected({{"a", "t", "x", false}, {"b", vba, "v", true}}), "b");
  // The type must match exactly; a trailing slash is not accepted.
  EXPECT_EQ(selected({{"a", vba + "/", "x", false}}), "missing workbook VBA project relationship");
  EXPECT_EQ(selected({{"a", vba, "x", false}, {"b", vba, "y", false}}), "multiple workbook VBA project relationships");
}

TEST(OpcParts, DuplicateNamesAreAmbiguous) {
  // Two names that differ only in letter case and a third, unrelated part.
  std::vector<ZipEntry> entries(3);
  entries[0].name = "xl/workbook.xml";
  entries[1].name = "XL/Workbook.xml";
  entries[2].name = "xl/styles.xml";
  for (const char* name : {"xl/workbook.xml", "XL/Workbook.xml"}) {
    auto r = find_package_part(entries, name);
    // Lookup ignores case, so either spelling finds both entries and is refused as ambiguous.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::string("ambiguous duplicate ZIP part name: ") + name);
    // find_zip_entry, by contrast, returns the first entry for either spelling.
    EXPECT_EQ(find_zip_entry(entries, name), &entries[0]);
  }
  // A leading slash, backslashes and upper case still find xl/styles.xml.
  auto styles = find_package_part(entries, "/XL\\STYLES.XML");
  ASSERT_TRUE(styles);
  EXPECT_EQ(styles.value(), &entries[2]);
  auto none = find_package_part(entries, "xl/other.xml");
  ASSERT_TRUE(none);
  // An absent part is not an error; it is a success holding a null pointer.
  EXPECT_EQ(none.value(), nullptr);

  // The index gives the same entries and errors.
  const PackagePartIndex index = build_package_part_index(entries);
  // "styles.xml" lacks the folder and must miss in both lookups, matching the scan's result.
  for (const char* name : {"xl/workbook.xml", "XL/Workbook.xml", "/XL\\STYLES.XML", "xl/other.xml", "styles.xml"}) {
    auto scanned = find_package_part(entries, name);
    auto indexed = find_indexed_package_part(index, name);
    ASSERT_EQ(scanned.ok(), indexed.ok()) << name;
    if (scanned) {
      EXPECT_EQ(scanned.value(), indexed.value()) << name;
    } else {
      EXPECT_EQ(scanned.error(), indexed.error()) << name;
    }
  }
}

// Wraps the bytes as the only entry "_rels/.rels" of a test ZIP, reads the part named `wanted`
// with a limit of 10 relationships, and returns the Ids joined by ";" or the first error.
std::string read_rels_outcome(const Bytes& part_bytes, std::string_view wanted = "_rels/.rels") {
  Bytes zip = write_test_zip({stored_test_entry("_rels/.rels", part_bytes)});
  auto archive = open_zip_archive(zip, {});
  if (!archive) return archive.error();
  auto r = read_relationships_part(archive.value(), wanted, 10);
  if (!r) return r.error();
  std::string out;
  for (const auto& rel : r.value()) out += rel.id + ";";
  return out;
}

TEST(OpcRelationships, ReadingParts) {
  const std::string text = rels(relationship("rId1", "t", "a"));
  Bytes utf8_bom = {0xEF, 0xBB, 0xBF};
  utf8_bom.insert(utf8_bom.end(), text.begin(), text.end());
  // UTF-16LE with its byte order mark, built by putting a zero byte after each ASCII byte.
  Bytes utf16 = {0xFF, 0xFE};
  for (char c : text) {
    utf16.push_back(uint8_t(c));
    utf16.push_back(0);
  }
  // A lone high byte that is not valid UTF-8, which the reader refuses rather than guessing
  // another encoding.
  Bytes latin1 = test_bytes(rels(relationship("rId1", "t", "caf\xE9")));
  EXPECT_EQ(read_rels_outcome(test_bytes(text)), "rId1;");
  EXPECT_EQ(read_rels_outcome(utf8_bom), "rId1;");
  EXPECT_EQ(read_rels_outcome(utf16), "rId1;");
  EXPECT_EQ(read_rels_outcome(latin1), "invalid source encoding: UTF-8 (try an explicit encoding conversion)");
  // The wanted name is normalised too: backslashes and upper case find _rels/.rels.
  EXPECT_EQ(read_rels_outcome(test_bytes(text), "\\_RELS\\.rels"), "rId1;");
  EXPECT_EQ(read_rels_outcome(test_bytes(text), "xl/_rels/workbook.xml.rels"),
            "missing OPC relationships part: xl/_rels/workbook.xml.rels");
}

// ---------------------------------------------------------------------------
// Package extraction.

const std::string kOfficeDocument(kOfficeDocumentRelationshipType);
const std::string kVba(kVbaProjectRelationshipType);

// A compound file with two modules: Module1 holding one Sub and ThisWorkbook holding only its name
// attribute.
Bytes small_project() {
  test_cfb::ProjectSpec spec;
  spec.modules.push_back({"Module1", "Attribute VB_Name = \"Module1\"\r\nSub Hello()\r\nEnd Sub\r\n", {}, true});
  spec.modules.push_back({"ThisWorkbook", "Attribute VB_Name = \"ThisWorkbook\"\r\n", {}, false});
  return test_cfb::build_project(spec);
}

// The defaults form a working package: the package relationship rId1 leads to xl/workbook.xml, and
// its relationships part points the VBA type at vbaProject.bin, which resolves beside it to
// xl/vbaProject.bin.
struct PackageSpec {
  std::string package_rels = rels(relationship("rId1", kOfficeDocument, "xl/workbook.xml"));
  std::string main_rels = rels(relationship("rId9", kVba, "vbaProject.bin"));
  std::string main_rels_name = "xl/_rels/workbook.xml.rels";
  std::string vba_name = "xl/vbaProject.bin";
  Bytes vba = small_project();
  std::string workbook = "<workbook xmlns='" + std::string(kSpreadsheetMlNamespace) + "'/>";
  // Extra (name, text) entries appended after the fixed ones.
  std::vector<std::pair<std::string, std::string>> parts;  // further parts
};

Bytes package(const PackageSpec& p) {
  // The content types part is a bare "<Types/>" in every package.
  std::vector<TestZipEntry> entries = {stored_test_entry("[Content_Types].xml", test_bytes("<Types/>")),
                                       stored_test_entry("_rels/.rels", test_bytes(p.package_rels)),
                                       stored_test_entry("xl/workbook.xml", test_bytes(p.workbook)),
                                       stored_test_entry(p.main_rels_name, test_bytes(p.main_rels)),
                                       stored_test_entry(p.vba_name, p.vba)};
  for (const auto& [name, text] : p.parts) entries.push_back(stored_test_entry(name, test_bytes(text)));
  return write_test_zip(entries);
}

std::string module_names(const ExtractedProject& project) {
  std::string out;
  for (const ExtractedModule& m : project.modules) out += m.name + ";";
  return out;
}

std::string extracted(const PackageSpec& p) {
  auto r = extract_ooxml_project(package(p), {});
  // Module names joined by ";" on success, else the error text, so one string comparison covers
  // both.
  return r ? module_names(r.value()) : r.error();
}

TEST(OoxmlExtraction, FollowsTheRelationships) {
  // Takes the spec by value, so each check runs on its own copy.
  auto check = [](const char* what, PackageSpec p, const std::string& expected) {
    EXPECT_EQ(extracted(p), expected) << what;
  };
  const std::string strict = std::string(kOfficeDocumentRelationshipTypeStrict);
  PackageSpec p;
  check("transitional package", p, "Module1;ThisWorkbook;");
  p.package_rels = rels(relationship("rId1", strict, "/xl/workbook.xml"));
  // The strict officeDocument type is accepted like the transitional one, and a leading slash in
  // the target resolves the same.
  check("strict officeDocument type", p, "Module1;ThisWorkbook;");
  // Each case starts again from the defaults before changing one field.
  p = {};
  p.package_rels = rels(relationship("a", kOfficeDocument, "xl/workbook.xml") + relationship("b", strict, "xl/workbook.xml"));
  check("transitional and strict", p, "multiple package officeDocument relationships");
  p = {};
  p.package_rels = rels(relationship("a", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/OfficeDocument",
                                     "xl/workbook.xml"));
  // The relationship type is compared with case, so this one is not found.
  check("type in another letter case", p, "missing package officeDocument relationship");
  p = {};
  p.package_rels = rels(relationship("a", kOfficeDocument, "xl/workbook.xml", " TargetMode='External'"));
  check("external main part", p, "officeDocument relationship must target a package part");
  p = {};
  p.package_rels = rels(relationship("a", kOfficeDocument, "../workbook.xml"));
  // The package relationships resolve against the root, so "../" escapes it.
  check("main part outside the package", p, "OPC relationship target escapes the package root");
  p = {};
  p.main_rels_name = "xl/_rels/other.xml.rels";
  check("main part without relationships", p, "missing OPC relationships part: xl/_rels/workbook.xml.rels");
  p = {};
  p.main_rels = rels(relationship("rId9", kVba, "vbaProject.bin", " TargetMode='External'"));
  check("external VBA project", p, "VBA project relationship must target a package part");
  p = {};
  p.main_rels = rels(relationship("rId9", kVba, "../vba/vbaProject.bin"));
  // The error quotes the resolved path, vba/vbaProject.bin, not the target as written.
  check("missing VBA part", p, "VBA project relationship target is missing: vba/vbaProject.bin");
  p = {};
  p.main_rels = rels(relationship("rId9", kVba, "../VBA/VBAPROJECT.BIN"));
  p.vba_name = "vba/vbaProject.bin";
  check("VBA part found case-insensitively", p, "Module1;ThisWorkbook;");
  p = {};
  p.main_rels = rels(relationship("rId1", "urn:styles", "styles.xml"));
  check("no VBA relationship", p, "missing workbook VBA project relationship");
  p = {};
  p.vba = test_cfb::bytes_of("not a compound file at all, but long enough to be looked at as one.............");
  // The expected error is taken from the bare compound-file extractor, proving the package path
  // passes it on unchanged.
  auto cfb_error = extract_vba_project_from_cfb(p.vba, {});
  ASSERT_FALSE(cfb_error);
  check("the compound-file error passes through", p, cfb_error.error());
  p = {};
  p.package_rels = "<Relationships/>";
  // The root must be in the relationships namespace even for the package's own relationships part.
  check("package relationships in no namespace", p, "invalid OPC relationships XML root or namespace");
}

TEST(OoxmlExtraction, DuplicatePartNames) {
  PackageSpec p;
  // No content types or workbook part, and two spellings of the VBA part that differ only in case.
  Bytes zip = write_test_zip({stored_test_entry("_rels/.rels", test_bytes(p.package_rels)),
                              stored_test_entry(p.main_rels_name, test_bytes(p.main_rels)),
                              stored_test_entry("xl/vbaProject.bin", p.vba),
                              stored_test_entry("XL/vbaproject.bin", p.vba)});
  auto r = extract_ooxml_project(zip, {});
  ASSERT_FALSE(r);
  // The error quotes the name resolved from the relationship.
  EXPECT_EQ(r.error(), "ambiguous duplicate ZIP part name: xl/vbaProject.bin");
}

TEST(OoxmlExtraction, SameProjectAsTheBareCompoundFile) {
  PackageSpec p;
  auto from_package = extract_ooxml_project(package(p), {});
  auto bare = extract_vba_project_from_cfb(p.vba, {});
  ASSERT_TRUE(from_package) << from_package.error();
  ASSERT_TRUE(bare) << bare.error();
  ASSERT_EQ(from_package.value().modules.size(), bare.value().modules.size());
  for (size_t i = 0; i < bare.value().modules.size(); ++i) {
    EXPECT_EQ(from_package.value().modules[i].name, bare.value().modules[i].name);
    EXPECT_EQ(from_package.value().modules[i].source, bare.value().modules[i].source);
  }
  // The workbook default has no codeName and no sheets, so the package adds no warnings, code name
  // or sheets.
  EXPECT_EQ(from_package.value().warnings, bare.value().warnings);
  EXPECT_FALSE(from_package.value().workbook_code_name);
  EXPECT_TRUE(from_package.value().sheets.empty());
}

TEST(OoxmlExtraction, TheWorkbookMovesIntoTheProjectWithItsNotes) {
  using namespace test_workbook;
  PackageSpec p;
  // A worksheet relationship and a shared-strings relationship whose target is not in the package.
  p.main_rels = rels(relationship("rId9", kVba, "vbaProject.bin") +
                     relationship("rId1", kWorksheetType, "worksheets/sheet1.xml") +
                     relationship("rId2", kSharedStringsType, "missing.xml"));
  // The second sheet has no relationship Id, and Auto_Open is a hidden defined name.
  p.workbook = workbook_xml("<workbookPr codeName='MyBook'/><sheets>" + sheet_element("Sheet1", "rId1") +
                            "<sheet name='Data' sheetId='2'/></sheets>"
                            "<definedNames><definedName name='Auto_Open' hidden='1'>Sheet1!A1</definedName>"
                            "</definedNames>");
  // One cell whose formula looks like a DDE call, and a sheet code name.
  p.parts = {{"xl/worksheets/sheet1.xml",
              worksheet_xml("<row><c r='A1'><f>cmd|'/c calc'!A1</f><v>0</v></c></row>", "",
                            "<sheetPr codeName='MySheet'/>")}};
  auto r = extract_ooxml_project(package(p), {});
  ASSERT_TRUE(r) << r.error();
  const ExtractedProject& project = r.value();
  EXPECT_EQ(project.workbook_code_name, "MyBook");
  ASSERT_EQ(project.sheets.size(), 2u);
  EXPECT_EQ(project.sheets[0].code_name, "MySheet");
  ASSERT_EQ(project.cells.size(), 1u);
  EXPECT_EQ(project.defined_names.size(), 1u);
  // The missing shared-string part costs only a warning; warnings come in the order of strings,
  // sheets, defined names, then cells.
  EXPECT_EQ(project.warnings,
            (std::vector<std::string>{
                "shared string table unavailable: shared string table relationship target is missing: xl/missing.xml",
                "worksheet 'Data' relationship is missing_relationship_id",
                "Security warning: Workbook defined name 'Auto_Open' triggers auto-execution on open/close (target: "
                "'Sheet1!A1', hidden: true)",
                "Security warning: Potential DDE execution formula in cell 'Sheet1'!A1: 'cmd|'/c calc'!A1'"}));
}

// A workbook part that can't be read leaves exactly one warning and no sheets, while the modules
// are still extracted.
TEST(OoxmlExtraction, AWorkbookThatCannotBeReadLeavesOneNote) {
  struct Case {
    const char* what;
    std::string workbook;
    std::string note;
  };
  const std::string doctype_note =
      "workbook metadata unavailable: DTD and XML declarations are not supported in workbook metadata";
  const std::vector<Case> cases = {
      {"a document's main part",
       "<w:document xmlns:w='http://schemas.openxmlformats.org/wordprocessingml/2006/main'/>",
       "workbook metadata unavailable: invalid SpreadsheetML workbook root or namespace"},
      {"a document type", "<!DOCTYPE workbook>" + test_workbook::workbook_xml(""), doctype_note},
      {"billion laughs",
       "<!DOCTYPE lolz [<!ENTITY lol 'lol'><!ENTITY lol1 '&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;'>]>"
       "<workbook xmlns='" + test_workbook::kMain + "'><definedNames><definedName name='x'>&lol1;</definedName>"
       "</definedNames></workbook>",
       doctype_note},
  };
  for (const Case& c : cases) {
    PackageSpec p;
    p.workbook = c.workbook;
    auto r = extract_ooxml_project(package(p), {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r.value().warnings, std::vector<std::string>{c.note}) << c.what;
    EXPECT_TRUE(r.value().sheets.empty());
    EXPECT_EQ(module_names(r.value()), "Module1;ThisWorkbook;") << c.what;
  }
}

TEST(OoxmlExtraction, MutatedPackagesEndInAnErrorOrAProject) {
  PackageSpec p;
  // A second package relationship whose target part is not in the ZIP.
  p.package_rels = rels(relationship("rId1", kOfficeDocument, "xl/workbook.xml") +
                        relationship("rId2", "urn:core", "docProps/core.xml"));
  const Bytes zip = package(p);
  uint32_t seed = 7;
  // A linear congruential step from a fixed seed, so every run flips the same bytes; the shift
  // drops the low bits.
  auto next = [&] { return (seed = seed * 1103515245 + 12345) >> 8; };
  size_t errors = 0;
  for (int round = 0; round < 2000; ++round) {
    Bytes b = zip;
    // Mostly inside the relationships parts, which sit before the project.
    const size_t span = round % 2 ? b.size() : std::min<size_t>(b.size(), 900);
    // One to three bytes each round are set to pseudo-random values.
    for (int flips = 1 + next() % 3; flips > 0; --flips) b[next() % span] = uint8_t(next());
    auto r = extract_ooxml_project(b, {});
    if (!r) {
      ++errors;
      // A success is not checked further; a failure must carry a text.
      EXPECT_FALSE(r.error().empty());
    }
  }
  // At least one round must end in an error.
  EXPECT_GT(errors, 0u);
}

// ---------------------------------------------------------------------------
// The Office files of the shared corpus, when present.

struct CorpusFile {
  std::filesystem::path path;
  bool zip = false;
  bool has_vba = false;
};

std::vector<CorpusFile> corpus_files() {
  using test_corpus::manifest_field;
  const std::filesystem::path root = test_corpus::corpus_dir();
  std::ifstream manifest(root / "manifest.jsonl");
  std::vector<CorpusFile> files;
  std::string line;
  // Each manifest line gives the file relative to the corpus folder, whether its container is
  // "zip", and whether it holds VBA; a manifest that can't be opened yields no lines, an empty
  // list, and skipped tests.
  while (std::getline(manifest, line)) {
    files.push_back({root / manifest_field(line, "file"), manifest_field(line, "container") == "zip",
                     manifest_field(line, "has_vba") == "true"});
  }
  return files;
}

// Every entry of every ZIP container in the corpus must open and read; the count ensures at least
// one entry was read.
TEST(OoxmlCorpus, EveryEntryOfEveryPackageReads) {
  auto files = corpus_files();
  if (files.empty()) GTEST_SKIP() << "corpus absent";
  size_t entries = 0;
  for (const CorpusFile& f : files) {
    if (!f.zip) continue;
    Bytes data = test_corpus::read_file_bytes(f.path);
    auto archive = open_zip_archive(data, {});
    ASSERT_TRUE(archive) << f.path << ": " << archive.error();
    for (const ZipEntry& e : archive.value().entries) {
      auto bytes = read_zip_entry(archive.value(), e);
      EXPECT_TRUE(bytes) << f.path << ": " << bytes.error();
      ++entries;
    }
  }
  EXPECT_GT(entries, 0u);
}

TEST(OoxmlCorpus, PackagesYieldTheProjectOfTheirVbaPart) {
  auto files = corpus_files();
  if (files.empty()) GTEST_SKIP() << "corpus absent";
  size_t packages = 0;
  for (const CorpusFile& f : files) {
    if (!f.zip || !f.has_vba) continue;
    ++packages;
    Bytes data = test_corpus::read_file_bytes(f.path);
    auto from_package = extract_ooxml_project(data, {});
    ASSERT_TRUE(from_package) << f.path << ": " << from_package.error();

    // The vbaProject.bin part found without the relationships, read by the
    // ZIP reader and extracted as a bare compound file.
    auto archive = open_zip_archive(data, {});
    ASSERT_TRUE(archive);
    const ZipEntry* part = nullptr;
    for (const ZipEntry& e : archive.value().entries) {
      std::string lower = e.name;
      // The cast to unsigned char keeps std::tolower defined for bytes above 127.
      for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
      // The last entry whose lower-cased name ends in vbaproject.bin wins.
      if (lower.ends_with("vbaproject.bin")) part = &e;
    }
    ASSERT_NE(part, nullptr) << f.path;
    auto bytes = read_zip_entry(archive.value(), *part);
    ASSERT_TRUE(bytes) << f.path;
    auto bare = extract_vba_project_from_cfb(bytes.value(), {});
    ASSERT_TRUE(bare) << f.path << ": " << bare.error();

    const auto& a = from_package.value().modules;
    const auto& b = bare.value().modules;
    // Modules must match in count, order, name and source.
    ASSERT_EQ(a.size(), b.size()) << f.path;
    EXPECT_FALSE(a.empty()) << f.path;
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].name, b[i].name) << f.path;
      EXPECT_EQ(a[i].source, b[i].source) << f.path << " " << a[i].name;
    }
  }
  // At least one corpus package with VBA must have been compared.
  EXPECT_GT(packages, 0u);
}

}  // namespace
