#pragma once
// The small XML reader shared by every package part reader: a tag parser, the
// decoding of character data, namespace scopes, attribute lookup, and the
// scanning loop that a part reader runs over a part's text with its own
// budget, wording and handlers.
//
// It accepts a subset of XML 1.0 with namespaces: elements, attributes,
// character data, comments, processing instructions and CDATA sections.
// Document type declarations are refused; only the five predefined entities
// and numeric character references are decoded. The input is UTF-8 text
// without a byte-order mark; positions are byte offsets into it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// Exactly TAB, LF, CR and SPACE.
bool is_xml_whitespace(char c);
bool is_xml_whitespace_text(std::string_view text);

struct XmlAttribute {
  std::string name;   // as written, prefix included
  std::string value;  // after reference decoding
};

struct XmlTag {
  std::string name;  // as written, prefix included
  std::vector<XmlAttribute> attributes;  // document order; empty for an end tag
  bool is_end = false;
  bool self_closing = false;
  size_t end = 0;  // just after the closing ">"
};

// The text with entity and character references replaced.
Result<std::string> decode_xml_text(std::string_view text);

// Parses the tag whose "<" is at `position`. Comments, processing
// instructions, CDATA sections and other "<!" markup are the caller's.
Result<XmlTag> parse_xml_tag(std::string_view text, size_t position);

// The value of the first attribute whose name is byte for byte `name`.
std::optional<std::string> find_xml_attribute(const std::vector<XmlAttribute>& attributes, std::string_view name);

// The namespace bindings in scope, shared by all open elements: one stack of
// bindings per prefix (the empty prefix holds the default namespace) and an
// undo log of the prefixes bound, in binding order. An element's bindings are
// pushed when it opens and taken back to its mark when it closes, so a
// declaration costs one push however deep the document nests.
struct NamespaceScopes {
  std::map<std::string, std::vector<std::string>, std::less<>> bindings;
  std::vector<std::string> bound_prefixes;
};

// Where an element's bindings begin in the undo log.
using NamespaceMark = size_t;

// Binds the element's declarations ("xmlns" the default namespace, "xmlns:p"
// the prefix p; a bare "xmlns:" the default namespace too) and returns the
// mark that drop_namespace_scope takes back to. A later binding of the same
// prefix replaces an earlier one.
NamespaceMark push_namespace_scope(const std::vector<XmlAttribute>& attributes, NamespaceScopes& scopes);
void drop_namespace_scope(NamespaceScopes& scopes, NamespaceMark mark);

// The namespace bound to the name's prefix (the text before its first ":",
// else the empty prefix), or none.
std::optional<std::string_view> resolve_qname(std::string_view name, const NamespaceScopes& scopes);

// The text after the name's last ":", or the whole name.
std::string_view xml_local_name(std::string_view name);

// One open element of a scan.
struct XmlElementScope {
  std::string name;  // the start tag's name as written
  NamespaceMark mark = 0;
};

// A start or self-closing tag as a part reader's start handler sees it.
struct XmlStartElement {
  size_t depth = 0;  // open elements before it: 0 for the root
  std::string_view local_name;
  std::optional<std::string_view> namespace_uri;
  const std::vector<XmlAttribute>& attributes;
  bool self_closing = false;
  std::string_view parent_local_name;  // empty for the root
  const NamespaceScopes& namespaces;   // the bindings in scope for this element
};

// An end tag, after its element has been popped.
struct XmlEndElement {
  size_t depth = 0;  // open elements left
  std::string_view local_name;
};

// The wording and limits of one part reader.
struct XmlScanSettings {
  uint64_t element_budget = 0;  // start, end and self-closing tags
  std::string_view budget_message;
  std::string_view unterminated_cdata_message;
  std::string_view declaration_message;        // any "<!" other than comments and CDATA
  std::string_view closing_tag_at_root_message;  // an end tag with no open element
  std::string_view mismatched_closing_tag_message;
  std::string_view root_message;
  std::string_view incomplete_message;
  // An empty root name leaves the test of the root to the start handler,
  // which sees it at depth 0; the loop then accepts any top-level element,
  // a second one too.
  std::string_view root_local_name;
  std::string_view root_namespace;         // transitional form
  std::string_view root_namespace_strict;  // strict form
};

// A part reader's handling of text and elements. Text handlers receive the
// raw text (not reference-decoded) and the current depth; an empty handler
// ignores what it would receive.
struct XmlScanHandlers {
  std::function<Status(std::string_view text, size_t depth)> text;           // before a tag
  std::function<Status(std::string_view text, size_t depth)> trailing_text;  // after the last tag
  std::function<Status(std::string_view content, size_t depth)> cdata;
  std::function<Status(const XmlStartElement&)> start;
  std::function<Status(const XmlEndElement&)> end;
  // When a handler sets the flag this points to, the scan ends at once as a
  // success and the rest of the text is not read (a reader whose budget ran
  // out keeps what it has).
  const bool* stop = nullptr;
};

// Runs over a whole part: every tag is counted against the budget before it
// is acted on, end tags must match their start tags by name as written, and
// the document must have exactly one root element with the required local
// name and namespace, closed at the end of the text (unless a handler stops
// the scan first).
Status scan_part_xml(std::string_view text, const XmlScanSettings& settings, const XmlScanHandlers& handlers);

// The text rule most part readers share: text at depth 0, outside the root,
// must be XML whitespace, else the error is `message`; text inside the root
// is the reader's own.
Status whitespace_outside_root(std::string_view text, size_t depth, std::string_view message);

// Text and CDATA handlers for a reader that reads no character data: all of
// it is ignored inside the root and must be XML whitespace outside it, with
// the reader's message for text before a tag, after the last tag and in a
// CDATA section. The messages must outlive the handlers.
void ignore_text_inside_root(XmlScanHandlers& handlers, std::string_view text_message,
                             std::string_view trailing_message, std::string_view cdata_message);

// Budgets are computed in unsigned 64-bit arithmetic that stops at the
// largest value instead of wrapping.
uint64_t saturating_add(uint64_t a, uint64_t b);
uint64_t saturating_mul(uint64_t a, uint64_t b);
