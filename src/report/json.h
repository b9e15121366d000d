#pragma once
// The one routine that writes text into the documents as a JSON string.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/utf8.h"

// Appends `text` to `out` as a quoted JSON string literal.
void write_json_string(std::string& out, std::string_view text);

// The length of the leading stretch of `text` that a JSON string holds
// unchanged without a look at UTF-8: no control character, quote, backslash
// or non-ASCII byte. Eight bytes are tested at once.
inline size_t json_plain_prefix(std::string_view text, size_t from = 0) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  size_t i = from;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    // High bit set in a byte's place for a byte below 0x20, equal to '"' or
    // '\\' (a zero after the exclusive or), or with its own high bit set.
    const uint64_t quote = word ^ (kOnes * '"');
    const uint64_t backslash = word ^ (kOnes * '\\');
    const uint64_t flagged = ((word - kOnes * 0x20) & ~word) | ((quote - kOnes) & ~quote) |
                             ((backslash - kOnes) & ~backslash) | word;
    if ((flagged & kHigh) != 0) break;
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
  }
  return i;
}

// The same text handed to `append(piece)` in consecutive pieces
// (std::string_view), for a writer that gathers its output elsewhere: quote
// and backslash, and the control characters, are escaped; a byte that is not
// well-formed UTF-8 would make the whole document undecodable and is written
// as U+FFFD; everything else is copied unchanged, in runs as long as can be.
template <class Append>
void append_json_string(std::string_view text, Append&& append) {
  static constexpr char kHex[] = "0123456789abcdef";
  append(std::string_view("\"", 1));
  size_t i = 0;
  size_t run = 0;  // start of the pending stretch copied unchanged
  const size_t n = text.size();
  while (i < n) {
    i = json_plain_prefix(text, i);
    if (i == n) break;
    // A control character, quote, backslash or non-ASCII byte.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      size_t length = 1;
      const uint32_t cp = decode_utf8_at(text, i, &length);
      if (!(cp == 0xFFFD && length == 1)) {
        i += length;  // well-formed: copied unchanged
        continue;
      }
      append(text.substr(run, i - run));
      append(std::string_view("\xEF\xBF\xBD", 3));
      ++i;
      run = i;
      continue;
    }
    append(text.substr(run, i - run));
    switch (c) {
      case '\t': append(std::string_view("\\t", 2)); break;
      case '\n': append(std::string_view("\\n", 2)); break;
      case '\r': append(std::string_view("\\r", 2)); break;
      case '"': append(std::string_view("\\\"", 2)); break;
      case '\\': append(std::string_view("\\\\", 2)); break;
      default: {
        const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        append(std::string_view(escape, 6));
        break;
      }
    }
    ++i;
    run = i;
  }
  append(text.substr(run, n - run));
  append(std::string_view("\"", 1));
}
