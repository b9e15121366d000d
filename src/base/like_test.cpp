/*
 * Checks like_match against a table of texts and patterns, then at the edge of the cell cap, then
 * on a star-heavy pattern whose cost the table keeps low.
 */
#include "base/like.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct LikeCase {
  const char* text;
  const char* pattern;
  std::optional<bool> expected;
};

TEST(LikeMatch, DecidesPatternsCharacterByCharacter) {
  const LikeCase cases[] = {
      {"abc", "a*c", true},     {"abc", "a?c", true},      {"abc", "a#c", false},
      {"a5c", "a#c", true},     {"b", "[a-c]", true},      {"B", "[a-c]", false},
      {"b", "[!a-c]", false},   {"x", "[!]", true},        {"", "[!]", false},
      {"a-b", "a[-]b", true},   {"a-b", "a[b-]b", true},   {"a-b", "a[!-]b", false},
      {"ab", "a[]b", true},     {"]", "]", true},          {"!", "!", true},
      {"", "", true},           {"", "*", true},           {"", "?", false},
      {"a", "", false},         {"abc", "*b*", true},      {"abc", "*d*", false},
      {"aXb", "a[XYZ]b", true}, {"a*b", "a[*]b", true},    {"axb", "a[*]b", false},
      {"c", "[c-a]", std::nullopt},   {"b", "[a-b-c]", std::nullopt},
      {"a", "[a", std::nullopt},      {"a", "a[", std::nullopt},
      {"a", "[a--]", std::nullopt},   {"\xC3\xA9", "*", std::nullopt},
      {"a", "[\xC3\xA9]", std::nullopt},
  };
  for (const LikeCase& c : cases) {
    EXPECT_EQ(like_match(c.text, c.pattern), c.expected) << c.text << " Like " << c.pattern;
  }
}

TEST(LikeMatch, GivesUpAboveTheCellCap) {
  // This pattern has 499 characters. A 499-character text gives 500 × 500 = 250,000 cells, exactly
  // at the cap, while a 500-character text gives 500 × 501 and is refused.
  const std::string pattern = std::string(498, 'a') + "*";
  EXPECT_EQ(like_match(std::string(499, 'a'), pattern), true);    // 500 x 500 cells
  EXPECT_EQ(like_match(std::string(500, 'a'), pattern), std::nullopt);
  // A 500-character pattern against a 500-character text needs 501 × 501 cells, over the cap.
  const std::string pattern500 = std::string(499, 'a') + "*";
  EXPECT_EQ(like_match(std::string(500, 'a'), pattern500), std::nullopt);
  // A huge text against a tiny pattern is refused before any work.
  EXPECT_EQ(like_match(std::string(1'000'000, 'a'), "*"), std::nullopt);
}

TEST(LikeMatch, StarsBacktrackWithoutExponentialWork) {
  // Many stars against a near-miss text: the table keeps this polynomial.
  const std::string text(300, 'a');
  std::string pattern;
  // 100 "*a" pairs plus "b" make 201 elements over 301 columns, about 60,000 cell steps. The text
  // holds no "b", so the answer is false.
  for (int i = 0; i < 100; ++i) pattern += "*a";
  pattern += "b";
  EXPECT_EQ(like_match(text, pattern), false);
}

}  // namespace
