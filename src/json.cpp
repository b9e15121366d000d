#include "json.h"

#include "utf8.h"

namespace {

// Bytes that leave the plain copying loop: controls, quote, backslash and
// every non-ASCII byte (checked for well-formed UTF-8).
constexpr bool needs_attention(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
}

}  // namespace

void write_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  size_t run = 0;  // start of the pending stretch copied unchanged
  const size_t n = text.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!needs_attention(c)) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      size_t length = 1;
      uint32_t cp = decode_utf8_at(text, i, &length);
      if (!(cp == 0xFFFD && length == 1)) {
        i += length;  // well-formed: copied unchanged
        continue;
      }
      // A byte that is not well-formed UTF-8 would make the whole document
      // undecodable; it is written as U+FFFD instead.
      out.append(text.data() + run, i - run);
      out += "\xEF\xBF\xBD";
      ++i;
      run = i;
      continue;
    }
    out.append(text.data() + run, i - run);
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
        break;
    }
    ++i;
    run = i;
  }
  out.append(text.data() + run, n - run);
  out += '"';
}
