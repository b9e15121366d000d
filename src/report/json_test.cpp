#include "report/json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string json(std::string_view text) {
  std::string out;
  write_json_string(out, text);
  return out;
}

TEST(WriteJsonString, EscapesQuoteBackslashAndControlsOnly) {
  struct Case { std::string text; std::string expected; };
  const Case cases[] = {
      {"", "\"\""},
      {"a\"b\\c\td\fe\xC3\xA9", "\"a\\\"b\\\\c\\td\\u000ce\xC3\xA9\""},
      {"\n\r", "\"\\n\\r\""},
      {std::string("\0\x01\x08\x1f", 4), "\"\\u0000\\u0001\\u0008\\u001f\""},
      // Not escaped: DEL, "/", U+2028, U+2029 and other non-ASCII characters.
      {"\x7f/\xE2\x80\xA8\xE2\x80\xA9\xF0\x9F\x98\x80", "\"\x7f/\xE2\x80\xA8\xE2\x80\xA9\xF0\x9F\x98\x80\""},
      // Bytes that are not UTF-8 become U+FFFD so the document stays decodable.
      {"a\xFF" "b\xC3", "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) EXPECT_EQ(json(c.text), c.expected) << c.text;
}

TEST(JsonPlainPrefix, StopsAtTheFirstByteThatNeedsALookAtEveryPosition) {
  // Each byte at each position of texts long enough for the eight-byte
  // steps and their tail: bytes that stop the stretch and their neighbours
  // that do not.
  struct Case { char byte; bool stops; };
  const Case cases[] = {{'\0', true},  {'\x1f', true},  {' ', false},   {'!', false},
                        {'"', true},   {'#', false},    {'[', false},   {'\\', true},
                        {']', false},  {'\x7f', false}, {'\x80', true}, {'\xff', true}};
  for (const Case& c : cases) {
    for (size_t length = 1; length <= 20; ++length) {
      for (size_t at = 0; at < length; ++at) {
        std::string text(length, 'a');
        text[at] = c.byte;
        EXPECT_EQ(json_plain_prefix(text), c.stops ? at : length)
            << static_cast<int>(c.byte) << " at " << at << " of " << length;
        EXPECT_EQ(json_plain_prefix(text, at), c.stops ? at : length);
      }
    }
  }
  EXPECT_EQ(json_plain_prefix(""), 0u);
}

TEST(WriteJsonString, AppendsToWhatIsThere) {
  std::string out = "[";
  write_json_string(out, "x");
  out += ',';
  write_json_string(out, "y");
  EXPECT_EQ(out, "[\"x\",\"y\"");
}

}  // namespace
