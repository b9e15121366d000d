/*
 * Tests decode_source_text, its error messages and the UTF-8 helpers, mostly as tables of cases. A
 * local helper flattens the result variant into one prefixed string, so a single equality check
 * covers success, invalid input and unsupported encodings alike. The cases trace byte-order-mark
 * choice, strict UTF-16, code-page conversion, the UTF-8 fallback without a code page, lossy
 * replacement and White_Space trimming.
 */
#include "container/source.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// "ok:" + text, or "invalid:" / "unsupported:" + the carried text.
std::string decode(const Bytes& bytes, bool allowed, uint16_t code_page) {
  SourceDecodeResult result = decode_source_text(bytes, allowed, code_page);
  // get_if yields a pointer only when the variant holds the decoded text, so success is told apart
  // without an exception.
  if (auto* text = std::get_if<std::string>(&result)) return "ok:" + *text;
  const auto& error = std::get<SourceDecodeError>(result);
  // The error kind picks the prefix and the carried text follows it, so a case's expected string
  // pins down both the kind and the encoding named in the message.
  return (error.kind == SourceDecodeErrorKind::Invalid ? "invalid:" : "unsupported:") + error.text;
}

// The table runs from empty input through mark-selected UTF-8 and UTF-16, with their odd-length
// and surrogate failures, to code pages and to plain UTF-8 without a code page, whose error
// carries a hint. In the last case only the leading mark is removed; the same bytes later in the
// input are kept as text.
TEST(DecodeSourceText, ByteOrderMarksAndCodePages) {
  struct Case {
    Bytes bytes;
    bool allowed;
    uint16_t code_page;
    std::string expected;
  };
  const Case cases[] = {
      {{}, false, 0, "ok:"},
      {{}, true, 932, "ok:"},
      {{0xEF, 0xBB, 0xBF}, false, 0, "ok:"},
      {{0xEF, 0xBB, 0xBF, 0xFF}, true, 1252, "invalid:UTF-8 BOM"},
      {{0xEF, 0xBB, 0xBF, 0xC3, 0xA9}, true, 932, "ok:\xC3\xA9"},
      {{0xFF, 0xFE}, true, 1252, "ok:"},
      {{0xFF, 0xFE, 0x41, 0x00}, false, 0, "ok:A"},
      {{0xFF, 0xFE, 0x41}, true, 1252, "invalid:UTF-16LE odd byte count"},
      {{0xFF, 0xFE, 0x00, 0xD8}, true, 1252, "invalid:UTF-16LE surrogate sequence"},
      {{0xFF, 0xFE, 0x00, 0xDC, 0x41, 0x00}, true, 1252, "invalid:UTF-16LE surrogate sequence"},
      {{0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}, true, 1252, "ok:\xF0\x9F\x98\x80"},
      {{0xFE, 0xFF, 0x00, 0x41}, false, 0, "ok:A"},
      {{0xFE, 0xFF, 0x00}, false, 0, "invalid:UTF-16BE odd byte count"},
      {{0xFE, 0xFF, 0xDB, 0xFF}, false, 0, "invalid:UTF-16BE surrogate sequence"},
      {{0x80, 0x81, 0xA9}, true, 1252, "ok:\xE2\x82\xAC\xC2\x81\xC2\xA9"},
      {{0x8D, 0x8F, 0x90, 0x9D, 0x99, 0xFF}, true, 1252,
       "ok:\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D\xE2\x84\xA2\xC3\xBF"},
      {{0xC3}, true, 65001, "invalid:UTF-8"},
      {{0xC3, 0xA9}, true, 65001, "ok:\xC3\xA9"},
      {{0x41, 0x0D, 0x0A, 0x00}, true, 1251, std::string("ok:A\r\n") + '\0'},
      {{0xE0}, true, 1251, "ok:\xD0\xB0"},
      {{0x82, 0xA0}, true, 932, "ok:\xE3\x81\x82"},
      {{0x82}, true, 932, "invalid:Windows code page 932"},
      {{0xFF}, true, 932, "invalid:Windows code page 932"},
      {{0x41}, true, 1, "ok:A"},
      {{0x80}, true, 1, "unsupported:Windows code page 1"},
      {{0x8E}, true, 10000, "ok:\xC3\xA9"},
      {{0xE9}, false, 0, "invalid:UTF-8 (try an explicit encoding conversion)"},
      {{0xED, 0xA0, 0x80}, false, 0, "invalid:UTF-8 (try an explicit encoding conversion)"},
      {{0xC0, 0x80}, false, 0, "invalid:UTF-8 (try an explicit encoding conversion)"},
      {{0xEF, 0xBB, 0xBF, 0x41, 0xEF, 0xBB, 0xBF}, false, 0, "ok:A\xEF\xBB\xBF"},
  };
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT lets every failing case be reported, and the streamed code page
    // and byte count identify a case, since cases carry no name.
    EXPECT_EQ(decode(c.bytes, c.allowed, c.code_page), c.expected)
        << "code page " << c.code_page << ", " << c.bytes.size() << " bytes";
  }
}

// Code pages that glibc's iconv has no converter for decode by tables of
// their own, and code page 0 ("the system's ANSI code page") as
// Windows-1252; Mac Hebrew has neither.
TEST(DecodeSourceText, CodePagesBeyondIconv) {
  // Bytes are written as string literals here, so they are copied into a byte vector before
  // decoding.
  struct Case {
    uint16_t code_page;
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      {0, "\x80 \xE9", "ok:\u20AC \u00E9"},
      {10081, "'ilk sat\xF5r\xF5 ge\x8D" "elim", "ok:'ilk sat\u0131r\u0131 ge\u00E7elim"},
      {10081, "\xDA\xDB\xDC\xDD\xDE\xDF", "ok:\u011E\u011F\u0130\u0131\u015E\u015F"},
      {10004, "\xC7\xE4", "ok:\u0627\u0644"},
      {10006, "\xE1\xE2\xE3", "ok:\u03B1\u03B2\u03C8"},
      {10010, "\xAF\xBF", "ok:\u0218\u0219"},
      {10082, "\xA9\xB9", "ok:\u0160\u0161"},
      {10017, "\xE0", "ok:\u0430"},
      {10005, "\xE0", "unsupported:Windows code page 10005"},
  };
  for (const Case& c : cases) {
    // Adjacent literals such as "\x8D" "elim" end a hex escape early; written as one literal, the
    // following hex digit 'e' would be read as part of the escape.
    EXPECT_EQ(decode(Bytes(c.bytes.begin(), c.bytes.end()), true, c.code_page), c.expected)
        << "code page " << c.code_page;
  }
}

TEST(DecodeSourceText, ErrorMessages) {
  // The message is the kind's fixed prefix followed by the error's text, unchanged.
  EXPECT_EQ(source_decode_error_message({SourceDecodeErrorKind::Invalid, "UTF-8"}),
            "invalid source encoding: UTF-8");
  EXPECT_EQ(source_decode_error_message({SourceDecodeErrorKind::Unsupported, "Windows code page 1"}),
            "unsupported source encoding: Windows code page 1");
}

TEST(DecodeSourceText, LongCodePageTextConvertsWhole) {
  // Every byte of a long Shift-JIS text expands; the output buffer is sized
  // once for the worst case.
  Bytes bytes;
  std::string expected;
  // 50,000 repeats give 150,000 input bytes and 200,000 expected output bytes, so the output
  // outgrows the input by a third and a buffer sized to the input length would fall short.
  for (int i = 0; i < 50000; ++i) {
    bytes.insert(bytes.end(), {0x82, 0xA0, 0x0A});
    expected += "\xE3\x81\x82\n";
  }
  EXPECT_EQ(decode(bytes, true, 932), "ok:" + expected);
}

TEST(TextHelpers, LossyUtf8AndTrimming) {
  // Each maximal subpart of an ill-formed sequence becomes one U+FFFD: a cut
  // sequence is one, a byte that can start or continue nothing is one each.
  const std::string r = "\xEF\xBF\xBD";
  // Each case lists raw bytes and the expected text, with r standing for one replacement
  // character.
  const struct {
    Bytes bytes;
    std::string expected;
  } lossy[] = {
      {{0x41, 0xC3, 0x42, 0xE2, 0x82, 0x43, 0xF0, 0x9F, 0x98, 0x80}, "A" + r + "B" + r + "C\xF0\x9F\x98\x80"},
      {{0x80, 0x80}, r + r},
      {{0xC0, 0x80}, r + r},
      {{0xE0, 0x80, 0x41}, r + r + "A"},
      {{0xED, 0xA0, 0x80}, r + r + r},
      {{0xF0, 0x90, 0x80}, r},
      {{0xF4, 0x90, 0x80, 0x80}, r + r + r + r},
      {{0xE2, 0x82, 0xAC, 0xBF}, "\xE2\x82\xAC" + r},
      {{0xFF}, r},
  };
  for (const auto& c : lossy) EXPECT_EQ(utf8_lossy(c.bytes), c.expected);
  // The mix of ASCII and non-ASCII White_Space at both ends is removed while the inner space
  // survives; all-whitespace text trims to empty.
  EXPECT_EQ(trim_unicode_whitespace(" \t\xC2\xA0" "a b\xE3\x80\x80\r\n"), "a b");
  EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x")
      << "U+200B is not White_Space";
  EXPECT_EQ(trim_unicode_whitespace("   "), "");
}

}  // namespace
