/*
 * Tests the shared XML reader from its smallest pieces up to whole scans: reference decoding, tag
 * parsing, attribute lookup, namespace scopes, the scan loop with its budget, root rule and stop
 * flag, and the saturating budget arithmetic. Most tests are tables that render each outcome as
 * one string (decoded text prefixed with "=", a tag written out by tag_outcome, or an event log
 * from scan_log), so a success and an error are compared in the same column. Generated inputs with
 * thousands of attributes, tens of thousands of namespace declarations and very deep nesting check
 * the same paths at scale, and a mutation loop feeds damaged documents to the scanner.
 */
#include "container/xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The "=" prefix keeps a successful decode apart from an error message, since both come back as
// strings: "&lt;" gives "=<", while a failure gives the bare error text.
std::string decoded(std::string_view text) {
  auto r = decode_xml_text(text);
  return r ? "=" + r.value() : r.error();
}

TEST(XmlText, References) {
  struct Case {
    std::string_view text;
    std::string expected;
  };
  // The expected result for "&#0;" is built with an explicit length because a std::string made
  // from the literal would stop at its NUL. Overflow and range are told apart: 4294967295 fits in
  // 32 bits, parses, and is then refused as a character, while 4294967296 is one past and fails as
  // a decimal number; the hexadecimal pair behaves the same way.
  const std::vector<Case> cases = {
      {"plain\r\n text", "=plain\r\n text"},
      {"&#x41;&#65;&#x+41;&#+65;&#X41;", "=AAAAA"},
      {"&#0000000065;", "=A"},
      {"a&lt;b&gt;c&amp;d&apos;e&quot;f", "=a<b>c&d'e\"f"},
      {"&#xE9;&#x1F600;", "=\xC3\xA9\xF0\x9F\x98\x80"},
      {std::string_view("&#0;", 4), std::string("=\0", 2)},
      {"&#x;", "invalid hexadecimal XML character reference"},
      {"&#x+;", "invalid hexadecimal XML character reference"},
      {"&#xG;", "invalid hexadecimal XML character reference"},
      {"&#x100000000;", "invalid hexadecimal XML character reference"},
      {"&#;", "invalid decimal XML character reference"},
      {"&#-65;", "invalid decimal XML character reference"},
      {"&#4294967296;", "invalid decimal XML character reference"},
      {"&#xD800;", "invalid XML character reference"},
      {"&#x110000;", "invalid XML character reference"},
      {"&#4294967295;", "invalid XML character reference"},
      {"&nbsp;", "unsupported XML entity reference"},
      {"&AMP;", "unsupported XML entity reference"},
      {"&;", "unsupported XML entity reference"},
      {"a & b", "unterminated XML entity reference"},
      {"&amp;&", "unterminated XML entity reference"},
  };
  // Streaming the input after the comparison names the failing case in the test output.
  for (const Case& c : cases) EXPECT_EQ(decoded(c.text), c.expected) << c.text;
}

// The tag as "name[attr=value,...]" with "/" for an end tag and "/>" for a
// self-closing one, followed by "@end"; or the error.
std::string tag_outcome(std::string_view text) {
  // Every case starts with "<" at offset 0, so the offset in the rendering is also the tag's
  // length.
  auto r = parse_xml_tag(text, 0);
  if (!r) return r.error();
  const XmlTag& t = r.value();
  // End tags are rendered with a leading "/" so that "<a>" and "</a>" give different strings even
  // though both have no attributes.
  std::string out = (t.is_end ? "/" : "") + t.name + "[";
  for (size_t i = 0; i < t.attributes.size(); ++i) {
    out += (i ? "," : "") + t.attributes[i].name + "=" + t.attributes[i].value;
  }
  out += "]";
  if (t.self_closing) out += "/>";
  // The offset after "@" shows where parsing stopped. For "<p:a\tx='1'\ny = \"2\"/>rest" it is 20,
  // just after "/>", so the trailing "rest" is not consumed.
  return out + "@" + std::to_string(t.end);
}

TEST(XmlTag, Parsing) {
  struct Case {
    std::string_view text;
    std::string expected;
  };
  // Error wording is whatever parse_xml_tag reports, so every case here expects the relationships
  // messages. The cases show that a ">" inside a quoted value does not end the tag, that
  // whitespace before the name makes the name empty, and that an end tag may carry trailing
  // whitespace but no attributes. A "<" inside a value is refused even when the quote is never
  // closed.
  const std::vector<Case> cases = {
      {"<a>", "a[]@3"},
      {"<p:a\tx='1'\ny = \"2\"/>rest", "p:a[x=1,y=2]/>@20"},
      {"<a x='1'y='2'>", "a[x=1,y=2]@14"},         // no whitespace between attributes
      {"<a x='>' y=\"'\">", "a[x=>,y=']@15"},      // ">" inside a value
      {"<a x='&amp;&#x41;'>", "a[x=&A]@19"},
      {"</a >", "/a[]@5"},
      {"</a\r\n>", "/a[]@6"},
      {"<", "empty XML element name in OPC relationships"},
      {"</", "empty XML element name in OPC relationships"},
      {"< a>", "empty XML element name in OPC relationships"},
      {"</a x>", "malformed closing tag in OPC relationships XML"},
      {"</a", "malformed closing tag in OPC relationships XML"},
      {"<a ", "truncated start tag in OPC relationships XML"},
      {"<a x='1'", "truncated start tag in OPC relationships XML"},
      {"<a / >", "malformed attribute in OPC relationships XML"},
      {"<a =''>", "malformed attribute in OPC relationships XML"},
      {"<a x='1' x='2'>", "duplicate attribute in OPC relationships XML"},
      {"<a x>", "missing equals sign in OPC XML attribute"},
      {"<a x", "missing equals sign in OPC XML attribute"},
      {"<a x=", "missing quote in OPC XML attribute"},
      {"<a x=1>", "unquoted attribute in OPC relationships XML"},
      {"<a x='1<'>", "less-than sign in OPC XML attribute"},
      {"<a x='1 <b>", "less-than sign in OPC XML attribute"},
      {"<a x='1>", "unterminated attribute in OPC relationships XML"},
      {"<a x='&bad;'>", "unsupported XML entity reference"},
  };
  for (const Case& c : cases) EXPECT_EQ(tag_outcome(c.text), c.expected) << c.text;
}

// A repeat is detected against the whole attribute list, not only its neighbours: it is found
// whether it repeats an attribute from the middle (a4321) or from near the start (a3) of 5000
// distinct ones.
TEST(XmlTag, DuplicateAmongManyAttributes) {
  std::string tag = "<a";
  for (int i = 0; i < 5000; ++i) tag += " a" + std::to_string(i) + "=''";
  // Only the first two characters are compared because the full rendering of 5000 attributes is
  // long; they show that the tag parsed.
  EXPECT_EQ(tag_outcome(tag + ">").substr(0, 2), "a[");
  EXPECT_EQ(tag_outcome(tag + " a4321=''>"), "duplicate attribute in OPC relationships XML");
  EXPECT_EQ(tag_outcome(tag + " a3=''>"), "duplicate attribute in OPC relationships XML");
}

// Lookup compares names byte for byte: it is case-sensitive and resolves no prefixes, so "x:id"
// finds nothing even though an "r:id" is present.
TEST(XmlAttributes, LookupIsByNameAsWritten) {
  std::vector<XmlAttribute> attributes = {{"r:id", "rId1"}, {"Id", "first"}, {"id", "lower"}};
  EXPECT_EQ(find_xml_attribute(attributes, "Id"), "first");
  EXPECT_EQ(find_xml_attribute(attributes, "id"), "lower");
  EXPECT_EQ(find_xml_attribute(attributes, "r:id"), "rId1");
  EXPECT_EQ(find_xml_attribute(attributes, "x:id"), std::nullopt);
}

TEST(XmlNamespaces, ScopesNestAndUnwind) {
  NamespaceScopes scopes;
  EXPECT_EQ(resolve_qname("a", scopes), std::nullopt);
  // The plain attribute "x" is not a declaration and binds nothing.
  NamespaceMark outer = push_namespace_scope({{"xmlns", "urn:d"}, {"xmlns:p", "urn:p1"}, {"x", "y"}}, scopes);
  EXPECT_EQ(resolve_qname("a", scopes), "urn:d");
  EXPECT_EQ(resolve_qname("p:a", scopes), "urn:p1");
  EXPECT_EQ(resolve_qname("q:a", scopes), std::nullopt);
  NamespaceMark inner =
      push_namespace_scope({{"xmlns:p", "urn:p2"}, {"xmlns:p", "urn:p3"}, {"xmlns:", ""}}, scopes);
  EXPECT_EQ(resolve_qname("p:a", scopes), "urn:p3");  // the later binding replaces the earlier
  EXPECT_EQ(resolve_qname("a", scopes), "");          // a bare "xmlns:" binds the default namespace
  drop_namespace_scope(scopes, inner);
  EXPECT_EQ(resolve_qname("p:a", scopes), "urn:p1");
  EXPECT_EQ(resolve_qname("a", scopes), "urn:d");
  drop_namespace_scope(scopes, outer);
  EXPECT_EQ(resolve_qname("p:a", scopes), std::nullopt);
  // Dropping back to the first mark leaves no prefix entries at all, not even empty stacks.
  EXPECT_TRUE(scopes.bindings.empty());
  EXPECT_EQ(xml_local_name("a:b:c"), "c");
  // The prefix is taken before the first ":" and the local name after the last, so "a:b:c" has the
  // unbound prefix "a" and the local name "c".
  EXPECT_EQ(resolve_qname("a:b:c", scopes), std::nullopt);
}

// The two root namespaces that test_settings accepts: the transitional form and the strict form.
constexpr std::string_view kNs = "urn:root";
constexpr std::string_view kNsStrict = "urn:root-strict";

// Each message is a distinct short word, so the " !" suffix of a scan log shows which check ended
// the scan.
XmlScanSettings test_settings(uint64_t budget) {
  XmlScanSettings s;
  s.element_budget = budget;
  s.budget_message = "budget";
  s.unterminated_cdata_message = "unterminated cdata";
  s.declaration_message = "declaration";
  s.closing_tag_at_root_message = "closing at root";
  s.mismatched_closing_tag_message = "mismatched";
  s.root_message = "root";
  s.incomplete_message = "incomplete";
  s.root_local_name = "Root";
  s.root_namespace = kNs;
  s.root_namespace_strict = kNsStrict;
  return s;
}

// Runs a scan and logs its events: "+depth:local{ns}<parent" for starts
// ("/" appended when self-closing), "-depth:local" for ends, "t(...)" for
// non-whitespace text, "c(...)" for CDATA, "z(...)" for trailing text.
std::string scan_log(std::string_view text, uint64_t budget = 100) {
  std::string log;
  XmlScanHandlers h;
  // Whitespace-only text is left out so that layout between tags does not clutter the logs.
  h.text = [&](std::string_view t, size_t) {
    if (!is_xml_whitespace_text(t)) log += "t(" + std::string(t) + ")";
    return ok_status();
  };
  // Trailing text is logged even when it is whitespace, so a case can show that text after the
  // last tag reaches this handler.
  h.trailing_text = [&](std::string_view t, size_t) {
    log += "z(" + std::string(t) + ")";
    return ok_status();
  };
  h.cdata = [&](std::string_view t, size_t) {
    log += "c(" + std::string(t) + ")";
    return ok_status();
  };
  h.start = [&](const XmlStartElement& e) {
    log += " +" + std::to_string(e.depth) + ":" + std::string(e.local_name) + "{" +
           (e.namespace_uri ? std::string(*e.namespace_uri) : "-") + "}<" + std::string(e.parent_local_name) +
           (e.self_closing ? "/" : "");
    return ok_status();
  };
  h.end = [&](const XmlEndElement& e) {
    log += " -" + std::to_string(e.depth) + ":" + std::string(e.local_name);
    return ok_status();
  };
  Status s = scan_part_xml(text, test_settings(budget), h);
  // On failure the events logged so far are kept in front of the error, which shows how far the
  // scan got before it stopped.
  return s ? log : log + " !" + s.error();
}

TEST(XmlScan, Documents) {
  struct Case {
    std::string_view text;
    std::string expected;
    uint64_t budget = 100;
  };
  // Comments and processing instructions produce no events. The namespace and local name of the
  // root are compared exactly, and a prefix with no declaration leaves the root with no namespace.
  // A second root fails only after the first has been reported. In the two budget cases the
  // document has five tags (Root start, a, b start, b end and Root end): a budget of 5 passes,
  // while with 4 the fifth tag is refused before its end event is logged.
  const std::vector<Case> cases = {
      {"<?xml version='1.0'?><!-- c --><Root xmlns='urn:root'><a/>x<![CDATA[<raw&>]]></Root><!-- after -->\n",
       " +0:Root{urn:root}< +1:a{urn:root}<Root/t(x)c(<raw&>) -0:Rootz(\n)"},
      {"<Root xmlns='urn:root-strict'/>", " +0:Root{urn:root-strict}</"},
      {"<r:Root xmlns:r='urn:root'><r:b xmlns:r='urn:other'><c/></r:b><r:d/></r:Root>",
       " +0:Root{urn:root}< +1:b{urn:other}<Root +2:c{-}<b/ -1:b +1:d{urn:root}<Root/ -0:Root"},
      // A prefix bound on a sibling is not in scope for the next element.
      {"<Root xmlns='urn:root'><p:a xmlns:p='urn:p'/><p:b/></Root>",
       " +0:Root{urn:root}< +1:a{urn:p}<Root/ +1:b{-}<Root/ -0:Root"},
      {"<Root xmlns='urn:root'></Root >", " +0:Root{urn:root}< -0:Root"},
      {"<!DOCTYPE x><Root xmlns='urn:root'/>", " !declaration"},
      {"<Root xmlns='urn:root'><!ELEMENT x></Root>", " +0:Root{urn:root}< !declaration"},
      {"<Root xmlns='urn:root'/><Root xmlns='urn:root'/>", " +0:Root{urn:root}</ !root"},
      {"<Root/>", " !root"},
      {"<Root xmlns='urn:ROOT'/>", " !root"},
      {"<root xmlns='urn:root'/>", " !root"},
      {"<p:Root xmlns='urn:root'/>", " !root"},
      {"</Root>", " !closing at root"},
      {"<Root xmlns='urn:root'><a></b></Root>", " +0:Root{urn:root}< +1:a{urn:root}<Root !mismatched"},
      {"<Root xmlns='urn:root'><a></A></Root>", " +0:Root{urn:root}< +1:a{urn:root}<Root !mismatched"},
      {"<Root xmlns='urn:root'><a>", " +0:Root{urn:root}< +1:a{urn:root}<Root !incomplete"},
      {"", " !incomplete"},
      {"  <!-- only a comment -->", " !incomplete"},
      {"<Root xmlns='urn:root'><!-- open", " +0:Root{urn:root}< !unterminated XML comment or processing instruction"},
      {"<?xml ", " !unterminated XML comment or processing instruction"},
      {"<Root xmlns='urn:root'><![CDATA[", " +0:Root{urn:root}< !unterminated cdata"},
      {"<Root xmlns='urn:root'><a x='1' x='1'/></Root>", " +0:Root{urn:root}< !duplicate attribute in OPC relationships XML"},
      {"<Root xmlns='urn:root'></Root x='1'>", " +0:Root{urn:root}< !malformed closing tag in OPC relationships XML"},
      // The budget counts start, end and self-closing tags, the root's end tag included.
      {"<Root xmlns='urn:root'><a/><b></b></Root>", " +0:Root{urn:root}< +1:a{urn:root}<Root/ +1:b{urn:root}<Root -1:b -0:Root", 5},
      {"<Root xmlns='urn:root'><a/><b></b></Root>", " +0:Root{urn:root}< +1:a{urn:root}<Root/ +1:b{urn:root}<Root -1:b !budget", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(scan_log(c.text, c.budget), c.expected) << c.text;
}

// The handler's error is returned unchanged. starts ends at 3 (Root, a and stop), which shows that
// b never reaches the handler.
TEST(XmlScan, HandlerFailureEndsTheScan) {
  XmlScanHandlers h;
  int starts = 0;
  h.start = [&](const XmlStartElement& e) -> Status {
    ++starts;
    if (e.local_name == "stop") return Error{"stopped"};
    return ok_status();
  };
  Status s = scan_part_xml("<Root xmlns='urn:root'><a/><stop/><b/></Root>", test_settings(100), h);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "stopped");
  EXPECT_EQ(starts, 3);
}

// The flag is reassigned on every event, and the scan ends right after the event that sets it. The
// first document gives 3 events (Root, a and enough), and the unfinished "<broken" is never read.
// The second gives 3 events (Root start, done start and done end), so the flag also works from the
// end handler.
TEST(XmlScan, AHandlerMayStopTheScanAsASuccess) {
  XmlScanHandlers h;
  bool stop = false;
  int events = 0;
  h.start = [&](const XmlStartElement& e) {
    ++events;
    stop = e.local_name == "enough";
    return ok_status();
  };
  h.end = [&](const XmlEndElement& e) {
    ++events;
    stop = e.local_name == "done";
    return ok_status();
  };
  h.stop = &stop;
  // Nothing after the stop is read, not even the broken tail.
  EXPECT_TRUE(scan_part_xml("<Root xmlns='urn:root'><a/><enough/><b/><broken", test_settings(100), h));
  EXPECT_EQ(events, 3);
  events = 0;
  EXPECT_TRUE(scan_part_xml("<Root xmlns='urn:root'><done></done><b/><", test_settings(100), h));
  EXPECT_EQ(events, 3);
}

// Both top-level elements reach the handler at depth 0, including the second one and one with no
// namespace declaration. An unclosed element still makes the scan fail with the incomplete
// message.
TEST(XmlScan, AnEmptyRootNameLeavesTheRootToTheHandler) {
  XmlScanSettings settings = test_settings(100);
  settings.root_local_name = {};
  std::string roots;
  XmlScanHandlers h;
  h.start = [&](const XmlStartElement& e) {
    if (e.depth == 0) roots += std::string(e.local_name) + ";";
    return ok_status();
  };
  EXPECT_TRUE(scan_part_xml("<any xmlns='urn:x'/><other/>", settings, h));
  EXPECT_EQ(roots, "any;other;");
  Status unclosed = scan_part_xml("<any/><other>", settings, h);
  ASSERT_FALSE(unclosed);
  EXPECT_EQ(unclosed.error(), "incomplete");
}

TEST(XmlScan, NamespaceDeclarationsAreSharedNotCopied) {
  // Many declarations on the root and many elements under it: each element
  // copying the root's bindings would hold tens of millions of strings.
  std::string text = "<Root xmlns='urn:root'";
  // The undo log the handler sees peaks at 20001 entries: 20000 prefixes plus the default
  // namespace, all declared once on the root.
  const int declarations = 20000, elements = 20000;
  for (int i = 0; i < declarations; ++i) text += " xmlns:p" + std::to_string(i) + "='urn:p" + std::to_string(i) + "'";
  text += ">";
  // Each element uses one of the root's prefixes, cycling with i % declarations, and holds an
  // unprefixed self-closing x that resolves through the root's default namespace.
  for (int i = 0; i < elements; ++i) text += "<p" + std::to_string(i % declarations) + ":e><x/></p" + std::to_string(i % declarations) + ":e>";
  text += "</Root>";
  size_t resolved = 0, bindings_seen = 0;
  XmlScanHandlers h;
  h.start = [&](const XmlStartElement& e) {
    if (e.local_name == "e" && e.namespace_uri && e.namespace_uri->starts_with("urn:p")) ++resolved;
    bindings_seen = std::max(bindings_seen, e.namespaces.bound_prefixes.size());
    return ok_status();
  };
  // A budget of 10 * elements is well above the 3 * elements + 2 tags counted here: the e start,
  // the x tag and the e end per element, plus the root's two tags.
  Status s = scan_part_xml(text, test_settings(10 * elements), h);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(resolved, size_t(elements));
  EXPECT_EQ(bindings_seen, size_t(declarations) + 1);
}

TEST(XmlScan, DeepNestingIsIterative) {
  const int depth = 200000;
  std::string text = "<Root xmlns='urn:root'>";
  // Each level declares q again, so every level adds one binding to the undo log and removes it
  // when it closes.
  for (int i = 0; i < depth; ++i) text += "<a xmlns:q='urn:q'>";
  for (int i = 0; i < depth; ++i) text += "</a>";
  text += "</Root>";
  size_t deepest = 0;
  XmlScanHandlers h;
  h.start = [&](const XmlStartElement& e) {
    deepest = std::max(deepest, e.depth);
    return ok_status();
  };
  // The budget is exactly the tag count, 2 * 200000 nested tags plus the root's two, so a single
  // extra count anywhere would make the scan fail.
  Status s = scan_part_xml(text, test_settings(uint64_t(2) * depth + 2), h);
  ASSERT_TRUE(s) << s.error();
  // The innermost a has 200000 open elements before it (the root and 199999 a's), so the deepest
  // depth reported equals depth.
  EXPECT_EQ(deepest, size_t(depth));
}

// Each round makes one to three random edits (replace a byte, erase up to four bytes, or insert a
// byte) drawn from an alphabet of markup characters. The seed is fixed, so every run sees the same
// documents. Each scan must return an outcome, and some of them must be errors.
TEST(XmlScan, MutatedDocumentsEndInAnErrorOrAScan) {
  const std::string doc =
      "<?xml version='1.0'?><!-- c --><r:Root xmlns:r='urn:root' a='&amp;&#x41;'><r:a x='1' y=\"2\"/>"
      "<b><![CDATA[x]]></b><c xmlns='urn:c'>t&lt;</c></r:Root>";
  const std::string alphabet = "<>/='\"&;#x!?-[]: ab";
  uint32_t seed = 3;
  // The update wraps in 32-bit unsigned arithmetic, and the shift drops the low bits of each
  // value.
  auto next = [&] { return (seed = seed * 1103515245 + 12345) >> 8; };
  size_t failures = 0;
  for (int round = 0; round < 5000; ++round) {
    std::string text = doc;
    for (int k = 1 + next() % 3; k > 0; --k) {
      size_t at = next() % text.size();
      switch (next() % 3) {
        case 0: text[at] = alphabet[next() % alphabet.size()]; break;
        case 1: text.erase(at, 1 + next() % 4); break;
        default: text.insert(at, 1, alphabet[next() % alphabet.size()]);
      }
      // Guards the modulo on text.size() in the next edit against an empty text.
      if (text.empty()) text = "<";
    }
    // The unmutated document has seven tags, so a budget of 12 leaves room for a few inserted tags
    // while keeping each scan short.
    std::string log = scan_log(text, 12);
    if (log.find(" !") != std::string::npos) ++failures;
  }
  EXPECT_GT(failures, 0u);
}

// max / 2 * 3 overflows and max - 1 + 5 overflows, and both stop at max; the small cases check
// that ordinary sums and products are unchanged.
TEST(XmlBudget, SaturatingArithmetic) {
  const uint64_t max = ~uint64_t(0);
  EXPECT_EQ(saturating_mul(max / 2, 3), max);
  EXPECT_EQ(saturating_mul(8, 1000), 8000u);
  EXPECT_EQ(saturating_add(max - 1, 5), max);
  EXPECT_EQ(saturating_add(1, 2), 3u);
}

}  // namespace
