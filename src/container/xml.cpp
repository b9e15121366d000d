/*
 * Reads the XML of package parts without a general parser: entity and character references are
 * decoded, start and end tags are parsed into a reused record, and namespace bindings are kept as
 * per-prefix stacks unwound by marks. scan_part_xml walks the text once, skipping comments and
 * processing instructions, and reports text, CDATA, start and end elements with their depth to
 * optional handlers. It checks tag nesting, a tag budget and, when asked, the root element's local
 * name and namespace, and a handler can end the scan early with success through the stop flag.
 */
#include "container/xml.h"

#include <array>
#include <limits>
#include <unordered_set>

#include "base/utf8.h"

namespace {

constexpr size_t npos = std::string_view::npos;

// Returns -1 for any character that is not a digit of the base; letters count only in base 16.
int digit_value(char c, unsigned base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (base == 16 && c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (base == 16 && c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v;
}

// The value of a numeric reference's digits: an optional "+", then at least
// one digit, the whole fitting in 32 bits.
std::optional<uint32_t> parse_reference_number(std::string_view digits, unsigned base) {
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    int d = digit_value(c, base);
    if (d < 0) return std::nullopt;
    // The running value is checked after every digit, so it never exceeds 32 bits by more than one
    // step: 0xFFFFFFFF times 16 plus 15 still fits in 64 bits, and "4294967296" in base 10 fails.
    value = value * base + unsigned(d);
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// body is the text between '&' and ';'. Beyond the five predefined names only numeric references
// are accepted, "#" with decimal digits or "#x"/"#X" with hex digits, and the code point must be a
// Unicode scalar value.
Status decode_reference(std::string_view body, std::string& out) {
  if (body == "lt") out += '<';
  else if (body == "gt") out += '>';
  else if (body == "amp") out += '&';
  else if (body == "apos") out += '\'';
  else if (body == "quot") out += '"';
  else if (!body.empty() && body[0] == '#') {
    std::optional<uint32_t> value;
    // "#x" with no digits leaves an empty span, which the number parser rejects.
    if (body.size() >= 2 && (body[1] == 'x' || body[1] == 'X')) {
      value = parse_reference_number(body.substr(2), 16);
      if (!value) return Error{"invalid hexadecimal XML character reference"};
    } else {
      value = parse_reference_number(body.substr(1), 10);
      if (!value) return Error{"invalid decimal XML character reference"};
    }
    if (*value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF)) {
      return Error{"invalid XML character reference"};
    }
    append_utf8(out, *value);
  } else {
    return Error{"unsupported XML entity reference"};
  }
  return ok_status();
}

size_t skip_whitespace(std::string_view text, size_t i) {
  while (i < text.size() && is_xml_whitespace(text[i])) ++i;
  return i;
}

// Element names end at whitespace, '/' or '>'; attribute names also stop at '=', which the
// attribute loop tests itself.
bool ends_name(char c) { return is_xml_whitespace(c) || c == '/' || c == '>'; }

}  // namespace

// Only the four XML whitespace characters count; other Unicode spaces do not.
bool is_xml_whitespace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool is_xml_whitespace_text(std::string_view text) {
  for (char c : text) {
    if (!is_xml_whitespace(c)) return false;
  }
  return true;
}

// Text at depth 0 lies before or after the root element and must be whitespace only; at any depth
// inside the root it is accepted unchecked.
Status whitespace_outside_root(std::string_view text, size_t depth, std::string_view message) {
  if (depth == 0 && !is_xml_whitespace_text(text)) return Error{std::string(message)};
  return ok_status();
}

void ignore_text_inside_root(XmlScanHandlers& handlers, std::string_view text_message,
                             std::string_view trailing_message, std::string_view cdata_message) {
  // The lambdas keep the message views, not copies, so the texts behind them must outlive the
  // handlers.
  handlers.text = [text_message](std::string_view t, size_t depth) {
    return whitespace_outside_root(t, depth, text_message);
  };
  handlers.trailing_text = [trailing_message](std::string_view t, size_t depth) {
    return whitespace_outside_root(t, depth, trailing_message);
  };
  handlers.cdata = [cdata_message](std::string_view content, size_t depth) {
    return whitespace_outside_root(content, depth, cdata_message);
  };
}

// Clamps to the maximum instead of wrapping, so sizes and budgets summed from hostile input cannot
// come back small.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

uint64_t saturating_mul(uint64_t a, uint64_t b) {
  // A zero factor skips the division, which would otherwise divide by zero.
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}

Result<std::string> decode_xml_text(std::string_view text) {
  size_t amp = text.find('&');
  // Text without '&' is copied as is; otherwise every '&' needs a later ';', and "a&amp;b" becomes
  // "a&b".
  if (amp == npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (amp != npos) {
    out.append(text.substr(i, amp - i));
    size_t semicolon = text.find(';', amp + 1);
    if (semicolon == npos) return Error{"unterminated XML entity reference"};
    Status s = decode_reference(text.substr(amp + 1, semicolon - amp - 1), out);
    if (!s) return Error{s.error()};
    i = semicolon + 1;
    amp = text.find('&', i);
  }
  out.append(text.substr(i));
  return out;
}

namespace {

// parse_xml_tag into `tag`, whose storage is reused: a part reader reads tag
// after tag into one record instead of making a name and an attribute list
// per tag.
Status read_xml_tag(std::string_view text, size_t position, XmlTag& tag) {
  const size_t n = text.size();
  // The record is reused from tag to tag, so every field is reset before reading; clear keeps the
  // strings' capacity.
  tag.name.clear();
  tag.attributes.clear();
  tag.is_end = false;
  tag.self_closing = false;
  tag.end = 0;
  // position must index the tag's '<'.
  size_t i = position + 1;
  if (i < n && text[i] == '/') {
    tag.is_end = true;
    ++i;
  }
  size_t name_start = i;
  while (i < n && !ends_name(text[i])) ++i;
  if (i == name_start) return Error{"empty XML element name in OPC relationships"};
  tag.name.assign(text.substr(name_start, i - name_start));

  // An end tag holds only its name and optional whitespace before '>'.
  if (tag.is_end) {
    i = skip_whitespace(text, i);
    if (i >= n || text[i] != '>') return Error{"malformed closing tag in OPC relationships XML"};
    tag.end = i + 1;
    return ok_status();
  }

  // Names of the attributes seen so far, as views into the text; the set is
  // only built for tags with many attributes, so the duplicate test stays
  // linear however many a hostile tag holds.
  constexpr size_t kLinearSearchLimit = 16;
  std::array<std::string_view, kLinearSearchLimit> names;
  size_t name_count = 0;
  std::unordered_set<std::string_view> name_set;
  for (;;) {
    i = skip_whitespace(text, i);
    if (i >= n) return Error{"truncated start tag in OPC relationships XML"};
    if (text[i] == '/' && i + 1 < n && text[i + 1] == '>') {
      tag.self_closing = true;
      tag.end = i + 2;
      return ok_status();
    }
    if (text[i] == '>') {
      tag.end = i + 1;
      return ok_status();
    }
    size_t attr_start = i;
    while (i < n && !ends_name(text[i]) && text[i] != '=') ++i;
    if (i == attr_start) return Error{"malformed attribute in OPC relationships XML"};
    std::string_view attr_name = text.substr(attr_start, i - attr_start);
    bool duplicate = false;
    if (name_count < kLinearSearchLimit) {
      for (size_t k = 0; k < name_count; ++k) duplicate = duplicate || names[k] == attr_name;
      names[name_count++] = attr_name;
    } else {
      // On the seventeenth attribute the set is seeded once from the full array and takes over the
      // duplicate test from then on.
      if (name_set.empty()) name_set.insert(names.begin(), names.end());
      duplicate = !name_set.insert(attr_name).second;
    }
    if (duplicate) return Error{"duplicate attribute in OPC relationships XML"};

    i = skip_whitespace(text, i);
    if (i >= n || text[i] != '=') return Error{"missing equals sign in OPC XML attribute"};
    i = skip_whitespace(text, i + 1);
    if (i >= n) return Error{"missing quote in OPC XML attribute"};
    const char quote = text[i];
    if (quote != '"' && quote != '\'') return Error{"unquoted attribute in OPC relationships XML"};
    const size_t value_start = i + 1;
    const size_t close = text.find(quote, value_start);
    // The '<' search stops at the closing quote, so a '<' inside the value is rejected; with no
    // closing quote, a '<' anywhere later yields this error before the unterminated one.
    const size_t less_than = text.substr(0, close == npos ? n : close).find('<', value_start);
    if (less_than != npos) return Error{"less-than sign in OPC XML attribute"};
    if (close == npos) return Error{"unterminated attribute in OPC relationships XML"};
    // The value between the quotes is entity-decoded, so a bad reference in any attribute fails
    // the whole tag.
    auto value = decode_xml_text(text.substr(value_start, close - value_start));
    if (!value) return Error{value.error()};
    tag.attributes.push_back({std::string(attr_name), value.take()});
    i = close + 1;
    if (i >= n) return Error{"truncated start tag in OPC relationships XML"};
  }
}

}  // namespace

// Wraps the reusing reader with a fresh record for callers that read a single tag.
Result<XmlTag> parse_xml_tag(std::string_view text, size_t position) {
  XmlTag tag;
  Status read = read_xml_tag(text, position, tag);
  if (!read) return Error{read.error()};
  return tag;
}

// Compares the full qualified name, prefix included, and returns a copy of the first match's
// value.
std::optional<std::string> find_xml_attribute(const std::vector<XmlAttribute>& attributes, std::string_view name) {
  for (const XmlAttribute& a : attributes) {
    if (a.name == name) return a.value;
  }
  return std::nullopt;
}

// Each xmlns or xmlns:p attribute pushes its URI onto that prefix's stack, with the default
// namespace under the empty prefix. The returned mark is the number of bindings before this tag,
// and scopes must be dropped in reverse order of pushing.
NamespaceMark push_namespace_scope(const std::vector<XmlAttribute>& attributes, NamespaceScopes& scopes) {
  const NamespaceMark mark = scopes.bound_prefixes.size();
  for (const XmlAttribute& a : attributes) {
    std::string_view prefix;
    if (a.name == "xmlns") {
      prefix = {};
    } else if (a.name.size() >= 6 && a.name.compare(0, 6, "xmlns:") == 0) {
      prefix = std::string_view(a.name).substr(6);
    } else {
      continue;
    }
    auto it = scopes.bindings.find(prefix);
    if (it == scopes.bindings.end()) it = scopes.bindings.emplace(std::string(prefix), std::vector<std::string>{}).first;
    it->second.push_back(a.value);
    scopes.bound_prefixes.emplace_back(prefix);
  }
  return mark;
}

void drop_namespace_scope(NamespaceScopes& scopes, NamespaceMark mark) {
  // Pops bindings until only those before the mark remain, restoring each prefix's earlier URI; an
  // emptied stack is erased so lookups of that prefix fail again.
  while (scopes.bound_prefixes.size() > mark) {
    auto it = scopes.bindings.find(scopes.bound_prefixes.back());
    if (it != scopes.bindings.end()) {
      it->second.pop_back();
      if (it->second.empty()) scopes.bindings.erase(it);
    }
    scopes.bound_prefixes.pop_back();
  }
}

// The prefix is the text before the first colon, and an unprefixed name uses the default
// namespace. The returned view points into the scopes and is valid only until they change.
std::optional<std::string_view> resolve_qname(std::string_view name, const NamespaceScopes& scopes) {
  size_t colon = name.find(':');
  std::string_view prefix = colon == npos ? std::string_view{} : name.substr(0, colon);
  auto it = scopes.bindings.find(prefix);
  if (it == scopes.bindings.end()) return std::nullopt;
  return std::string_view(it->second.back());
}

std::string_view xml_local_name(std::string_view name) {
  size_t colon = name.rfind(':');
  return colon == npos ? name : name.substr(colon + 1);
}

Status scan_part_xml(std::string_view text, const XmlScanSettings& settings, const XmlScanHandlers& handlers) {
  const size_t n = text.size();
  NamespaceScopes scopes;
  std::vector<XmlElementScope> stack;
  XmlTag tag;  // the tag being read, its storage kept from tag to tag
  bool root_seen = false;
  bool root_closed = false;
  uint64_t tags = 0;
  size_t position = 0;
  auto fail = [](std::string_view message) -> Status { return Error{std::string(message)}; };
  // A handler may set the stop flag; it is checked only after start and end handlers, and the scan
  // then returns success at once.
  auto stopped = [&handlers] { return handlers.stop != nullptr && *handlers.stop; };

  while (position < n) {
    const size_t lt = text.find('<', position);
    if (lt == npos) {
      // Text after the last tag is passed to trailing_text rather than text, with the depth still
      // open.
      if (handlers.trailing_text) {
        Status s = handlers.trailing_text(text.substr(position), stack.size());
        if (!s) return s;
      }
      position = n;
      break;
    }
    if (lt > position && handlers.text) {
      // Text is passed raw, without entity decoding, with the number of open elements as depth.
      Status s = handlers.text(text.substr(position, lt - position), stack.size());
      if (!s) return s;
    }
    std::string_view rest = text.substr(lt);
    if (rest.starts_with("<!--")) {
      // The search starts after "<!--", so "<!-->" is not closed by its own dashes.
      size_t close = text.find("-->", lt + 4);
      if (close == npos) return fail("unterminated XML comment or processing instruction");
      position = close + 3;
      continue;
    }
    if (rest.starts_with("<?")) {
      size_t close = text.find("?>", lt + 2);
      if (close == npos) return fail("unterminated XML comment or processing instruction");
      position = close + 2;
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      size_t close = text.find("]]>", lt + 9);
      if (close == npos) return fail(settings.unterminated_cdata_message);
      if (handlers.cdata) {
        Status s = handlers.cdata(text.substr(lt + 9, close - lt - 9), stack.size());
        if (!s) return s;
      }
      position = close + 3;
      continue;
    }
    // Any other declaration, such as a DOCTYPE, is rejected.
    if (rest.starts_with("<!")) return fail(settings.declaration_message);

    Status read = read_xml_tag(text, lt, tag);
    if (!read) return read;
    // The budget counts start and end tags, a self-closing tag once; with a budget of N, exactly N
    // tags are allowed.
    if (++tags > settings.element_budget) return fail(settings.budget_message);

    if (tag.is_end) {
      if (stack.empty()) return fail(settings.closing_tag_at_root_message);
      // End tags are matched against the full qualified name, prefix included.
      if (tag.name != stack.back().name) return fail(settings.mismatched_closing_tag_message);
      XmlElementScope closed = std::move(stack.back());
      stack.pop_back();
      if (handlers.end) {
        // Depth is taken after the pop, so an end element gets the same depth as its start.
        Status s = handlers.end(XmlEndElement{stack.size(), xml_local_name(closed.name)});
        if (!s) return s;
        if (stopped()) return ok_status();
      }
      drop_namespace_scope(scopes, closed.mark);
      if (stack.empty()) root_closed = true;
    } else {
      // Declarations on the tag apply to its own name, so they are pushed before the name is
      // resolved.
      const NamespaceMark mark = push_namespace_scope(tag.attributes, scopes);
      const std::optional<std::string_view> namespace_uri = resolve_qname(tag.name, scopes);
      const std::string_view local_name = xml_local_name(tag.name);
      if (stack.empty()) {
        // The name, namespace and single-root checks apply only when a root name is set; either of
        // the two namespaces is accepted.
        if (!settings.root_local_name.empty()) {
          const bool namespace_ok = namespace_uri && (*namespace_uri == settings.root_namespace ||
                                                      *namespace_uri == settings.root_namespace_strict);
          if (root_seen || local_name != settings.root_local_name || !namespace_ok) {
            return fail(settings.root_message);
          }
        }
        root_seen = true;
        if (tag.self_closing) root_closed = true;
      }
      if (handlers.start) {
        // local_name and the parent name are views into the tag and stack storage, which change as
        // later tags are read.
        XmlStartElement element{stack.size(),
                                local_name,
                                namespace_uri,
                                tag.attributes,
                                tag.self_closing,
                                stack.empty() ? std::string_view{} : xml_local_name(stack.back().name),
                                scopes};
        Status s = handlers.start(element);
        if (!s) return s;
        if (stopped()) return ok_status();
      }
      if (tag.self_closing) {
        drop_namespace_scope(scopes, mark);
      } else {
        // Moving the name out is harmless: the next read clears and refills it, and tag.end is
        // still read below.
        stack.push_back({std::move(tag.name), mark});
      }
    }
    position = tag.end;
  }
  // Success needs a root that was opened and closed with nothing left open, so empty text or text
  // holding only comments fails.
  if (root_seen && root_closed && stack.empty()) return ok_status();
  return fail(settings.incomplete_message);
}
