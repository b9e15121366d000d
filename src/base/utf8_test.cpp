#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DecodeUtf8At, ReadsWellFormedSequencesAndReplacesEveryIllFormedByte) {
  struct Case {
    std::string text;
    uint32_t code_point;
    size_t length;
  };
  const Case cases[] = {
      {"A", 'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      // Ill-formed: each reads as U+FFFD of one byte, so a walk never skips
      // the byte after it.
      {"\xC0\xAF", 0xFFFD, 1},          // overlong
      {"\xE0\x80\xAF", 0xFFFD, 1},      // overlong
      {"\xED\xA0\x80", 0xFFFD, 1},      // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1},  // above U+10FFFF
      {"\xE2\x82", 0xFFFD, 1},          // truncated
      {"\x80", 0xFFFD, 1},              // stray continuation byte
      {"", 0, 0},                       // at the end
  };
  for (const Case& c : cases) {
    size_t length = 99;
    EXPECT_EQ(decode_utf8_at(c.text, 0, &length), c.code_point) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
  }
}

TEST(DecodeUtf8At, RoundTripsWhatAppendUtf8Writes) {
  for (uint32_t cp : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::string text = "x";
    append_utf8(text, cp);
    size_t length = 0;
    EXPECT_EQ(decode_utf8_at(text, 1, &length), cp);
    EXPECT_EQ(length, text.size() - 1);
  }
}

}  // namespace
