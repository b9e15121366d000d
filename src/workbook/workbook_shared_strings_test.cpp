/*
 * Checks parse_shared_strings on small sst documents. It covers text collection from plain, rich
 * and phonetic items, reference and CDATA handling, namespaces, the item limit with its truncation
 * flag, each scan error message, and the element budget tied to the cell limit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/opc_uris.h"
#include "workbook/workbook.h"

namespace {

const std::string kMain(kSpreadsheetMlNamespace);

// Wraps body in an sst root that declares ns as the default namespace, the main one unless another
// is given.
std::string sst(std::string_view body, std::string_view ns = kSpreadsheetMlNamespace) {
  return "<sst xmlns='" + std::string(ns) + "'>" + std::string(body) + "</sst>";
}

// "[a][b]" with "+" when truncated, or the error.
std::string parsed(std::string_view text, uint64_t max_cells = 100) {
  auto r = parse_shared_strings(text, max_cells);
  if (!r) return r.error();
  std::string out;
  for (const std::string& s : r.value().strings) out += "[" + s + "]";
  return out + (r.value().truncated ? "+" : "");
}

TEST(SharedStrings, Items) {
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
    // Most cases use a limit of 100 items, far above their size.
    uint64_t max_cells = 100;
  };
  // In the limit cases the truncation marker + follows the kept items, and after the stop even an
  // unfinished <broken element raises no error.
  const std::vector<Case> cases = {
      {"plain and rich items", sst("<si><t>plain</t></si><si><r><t>Ab</t></r><r><rPr/><t>c</t></r></si>"),
       "[plain][Abc]"},
      {"phonetic run left out", sst("<si><t>base</t><rPh><t>fon</t></rPh><phoneticPr/></si>"), "[base]"},
      {"empty items", sst("<si/><si><t></t></si><si><t/></si>"), "[][][]"},
      {"references decoded, CDATA raw", sst("<si><t>&lt;&#65;&#x42;</t><t><![CDATA[&amp;]]></t></si>"), "[<AB&amp;]"},
      {"spaces kept", sst("<si><t xml:space='preserve'>  a \r\n</t></si>"), "[  a \r\n]"},
      {"text outside t ignored", sst("<si>x<r>y<t>z</t></r></si>"), "[z]"},
      {"strict namespace", sst("<si><t>s</t></si>", kSpreadsheetMlNamespaceStrict), "[s]"},
      {"si in another namespace ignored", sst("<si xmlns='urn:x'><t>no</t></si><si><t>yes</t></si>"), "[yes]"},
      {"item limit", sst("<si><t>1</t></si><si><t>2</t></si><si><t>3</t></si>"), "[1][2]+", 2},
      {"nothing read after the limit", sst("<si><t>1</t></si><si><t>2</t></si><si><broken") , "[1][2]+", 2},
      {"limit 0", sst("<si><t>1</t></si>"), "+", 0},
      {"wrong root", "<table xmlns='" + kMain + "'/>", "invalid SpreadsheetML shared string table root or namespace"},
      {"second top-level element", sst("") + "<sst xmlns='" + kMain + "'/>",
       "invalid SpreadsheetML shared string table root or namespace"},
      {"bad entity", sst("<si><t>&bogus;</t></si>"), "unsupported XML entity reference"},
      {"text outside the root", "x" + sst(""), "unexpected text outside shared string table root"},
      {"text after the root", sst("") + "x", "non-whitespace text outside shared string table root"},
      {"unterminated CDATA", sst("<si><t><![CDATA[x</t></si>"), "unterminated shared-string CDATA section"},
      {"document type", "<!DOCTYPE sst>" + sst(""), "DTD and XML declarations are not supported in shared strings"},
      {"closing tag first", "</sst>", "mismatched closing tag in shared string table"},
      {"unfinished", "<sst xmlns='" + kMain + "'><si>", "incomplete SpreadsheetML shared string table XML"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.text, c.max_cells), c.expected) << c.what;
}

TEST(SharedStrings, ElementBudgetFollowsTheCellLimit) {
  // 64 x 1 + 65,536 tags: the root's two and 65,598 empty elements.
  std::string body;
  for (int i = 0; i < 65'598; ++i) body += "<x/>";
  // There are no si items and no truncation, so parsed gives an empty string rather than an error.
  EXPECT_EQ(parsed(sst(body), 1), "");
  // One element more goes past the budget.
  EXPECT_EQ(parsed(sst(body + "<x/>"), 1), "shared string table XML element limit exceeded");
}

}  // namespace
