/*
 * Tests the OPC helpers with table-driven cases whose expected value is either the result or the
 * exact error text, compared as one string. Target resolution and relationships-part naming are
 * tested as pure functions, and relationships XML through parse_relationships_xml on strings built
 * with the test_workbook helpers. Part lookup runs on hand-made ZipEntry lists and compares the
 * scanning and indexed lookups. Reading a part is tested end to end from a ZIP written in memory,
 * in several text encodings.
 */
#include "container/opc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/opc_uris.h"
#include "testing/test_workbook_package.h"
#include "testing/zip_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A success gets a '=' prefix so that a resolved part name can never be mistaken for an error
// message.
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
  // Covers root and relative bases, '.' and '..', percent escapes that are decoded or kept,
  // rejected URI forms, empty segments and targets that resolve to nothing; '%2f' stays inside one
  // segment and comes back as '%2F'.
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
  // The streamed source and target identify a failing case.
  for (const Case& c : cases) {
    EXPECT_EQ(resolved(c.source, c.target), c.expected) << (c.source ? *c.source : "(package)") << " -> " << c.target;
  }
}

TEST(OpcTargets, RelationshipsPartNames) {
  struct Case {
    std::string_view source;
    std::string expected;
  };
  // A leading '/' and backslashes are normalised away before the name is built; '', 'xl/' and '/'
  // name no part and fail.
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
  // Each relationship is flattened to '[id|type|target]', with '|e' for external ones, so an empty
  // successful list is the empty string and an error is its message.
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
    uint64_t limit = 100;
  };
  // At limit 1 the element budget is max(8, 64) = 64. These 61 empty elements bring the document
  // to 64 tags, and a later case adds one more to exceed the budget.
  std::string many_tags;  // one relationship, then empty elements up to 64 tags in all
  for (int i = 0; i < 61; ++i) many_tags += "<x/>";
  // Each case names itself in `what`; a case with a fourth field runs at that relationship limit
  // instead of 100.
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
  for (const Case& c : cases) EXPECT_EQ(parsed(c.text, c.limit), c.expected) << c.what;
}

TEST(OpcRelationships, SelectingTheVbaProject) {
  const std::string vba(kVbaProjectRelationshipType);
  // Returns the chosen relationship's Id, or the error text.
  auto selected = [](std::vector<OpcRelationship> list) {
    auto r = select_vba_project_relationship(list);
    return r ? r.value().id : r.error();
  };
  EXPECT_EQ(selected({{"a", "t", "x", false}}), "missing workbook VBA project relationship");
  // An external relationship of the right type is still selected.
  EXPECT_EQ(selected({{"a", "t", "x", false}, {"b", vba, "v", true}}), "b");
  // The type must match exactly, so a trailing '/' makes it a different type.
  EXPECT_EQ(selected({{"a", vba + "/", "x", false}}), "missing workbook VBA project relationship");
  EXPECT_EQ(selected({{"a", vba, "x", false}, {"b", vba, "y", false}}), "multiple workbook VBA project relationships");
}

TEST(OpcParts, DuplicateNamesAreAmbiguous) {
  // Entries 0 and 1 differ only in case, so they share a part name and neither can be looked up,
  // while find_zip_entry still returns the first.
  std::vector<ZipEntry> entries(3);
  entries[0].name = "xl/workbook.xml";
  entries[1].name = "XL/Workbook.xml";
  entries[2].name = "xl/styles.xml";
  for (const char* name : {"xl/workbook.xml", "XL/Workbook.xml"}) {
    auto r = find_package_part(entries, name);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::string("ambiguous duplicate ZIP part name: ") + name);
    EXPECT_EQ(find_zip_entry(entries, name), &entries[0]);
  }
  // A leading '/', backslashes and upper case still find the one styles part.
  auto styles = find_package_part(entries, "/XL\\STYLES.XML");
  ASSERT_TRUE(styles);
  EXPECT_EQ(styles.value(), &entries[2]);
  // A name with no entry is a successful null, not an error.
  auto none = find_package_part(entries, "xl/other.xml");
  ASSERT_TRUE(none);
  EXPECT_EQ(none.value(), nullptr);

  // The index gives the same entries and errors.
  const PackagePartIndex index = build_package_part_index(entries);
  // The names mix ambiguous, unique and absent ones, and both lookups must agree on success and on
  // the value or the message.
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

// Writes a one-entry ZIP holding _rels/.rels, reads `wanted` from it with a limit of 10, and
// returns the Ids joined with ';' or the first error.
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
  // The same document with a UTF-8 byte order mark, then as UTF-16 little-endian with its mark,
  // made by pairing each ASCII byte with a zero byte.
  Bytes utf8_bom = {0xEF, 0xBB, 0xBF};
  utf8_bom.insert(utf8_bom.end(), text.begin(), text.end());
  Bytes utf16 = {0xFF, 0xFE};
  for (char c : text) {
    utf16.push_back(uint8_t(c));
    utf16.push_back(0);
  }
  // A lone 0xE9 byte is not valid UTF-8, so decoding fails before any XML is read.
  Bytes latin1 = test_bytes(rels(relationship("rId1", "t", "caf\xE9")));
  EXPECT_EQ(read_rels_outcome(test_bytes(text)), "rId1;");
  EXPECT_EQ(read_rels_outcome(utf8_bom), "rId1;");
  EXPECT_EQ(read_rels_outcome(utf16), "rId1;");
  EXPECT_EQ(read_rels_outcome(latin1), "invalid source encoding: UTF-8 (try an explicit encoding conversion)");
  // The wanted name is normalised and case-folded, so '\_RELS\.rels' finds the entry; a name with
  // no entry gives the missing-part error.
  EXPECT_EQ(read_rels_outcome(test_bytes(text), "\\_RELS\\.rels"), "rId1;");
  EXPECT_EQ(read_rels_outcome(test_bytes(text), "xl/_rels/workbook.xml.rels"),
            "missing OPC relationships part: xl/_rels/workbook.xml.rels");
}

}  // namespace
