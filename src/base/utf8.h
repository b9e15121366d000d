#pragma once
// UTF-8 encoding and decoding of one code point: the encoder is shared by
// every decoder that builds UTF-8 text (code pages, UTF-16, XML character
// references, p-code strings, case folding), the decoder by everything that
// walks UTF-8 text by code point (the lexer, the preprocessor, the JSON and
// Markdown writers).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Appends the UTF-8 bytes of `cp` (at most U+10FFFF; the caller passes only
// code points it has produced itself or checked).
inline void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The code point at `position` of well-formed UTF-8, with its byte length
// stored in `*length` when given. An invalid or truncated sequence reads as
// U+FFFD of length 1; `position` at or past the end reads as 0 of length 0.
inline uint32_t decode_utf8_at(std::string_view text, size_t position, size_t* length) {
  constexpr uint32_t kReplacement = 0xFFFD;
  if (position >= text.size()) {
    if (length != nullptr) *length = 0;
    return 0;
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data()) + position;
  size_t available = text.size() - position;
  unsigned char b0 = p[0];
  auto set = [length](size_t len) {
    if (length != nullptr) *length = len;
  };
  if (b0 < 0x80) {
    set(1);
    return b0;
  }
  auto cont = [&](size_t k, unsigned char lo, unsigned char hi) {
    return k < available && p[k] >= lo && p[k] <= hi;
  };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (cont(1, 0x80, 0xBF)) {
      set(2);
      return (static_cast<uint32_t>(b0 & 0x1F) << 6) | (p[1] & 0x3F);
    }
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    if (cont(1, lo, hi) && cont(2, 0x80, 0xBF)) {
      set(3);
      return (static_cast<uint32_t>(b0 & 0x0F) << 12) | (static_cast<uint32_t>(p[1] & 0x3F) << 6) |
             (p[2] & 0x3F);
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (cont(1, lo, hi) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF)) {
      set(4);
      return (static_cast<uint32_t>(b0 & 0x07) << 18) | (static_cast<uint32_t>(p[1] & 0x3F) << 12) |
             (static_cast<uint32_t>(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    }
  }
  set(1);
  return kReplacement;
}
