#include "json.h"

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

TEST(WriteJsonString, AppendsToWhatIsThere) {
  std::string out = "[";
  write_json_string(out, "x");
  out += ',';
  write_json_string(out, "y");
  EXPECT_EQ(out, "[\"x\",\"y\"");
}

}  // namespace
