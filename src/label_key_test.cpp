/*
 * Fixes label normalisation case by case: surrounding spaces and a trailing colon fall away, an
 * all-digit label becomes "line:" with leading zeros dropped, and any other label becomes "name:"
 * folded to lower case.
 */
#include "label_key.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LabelKey, LineNumbersAndNamesNormalise) {
  struct Case { std::string text; std::string key; };
  // Three leading zeros, so the key keeps the remaining 27 digits.
  const std::string thirty_digits = "000123456789012345678901234567";
  // All zeros keep a single zero ("000" gives "line:0"), and digit runs have no length cap.
  const Case cases[] = {
      {"10", "line:10"},
      {"10:", "line:10"},
      {"  10:  ", "line:10"},
      {"010", "line:10"},
      {"0010:", "line:10"},
      {"0", "line:0"},
      {"000", "line:0"},
      {"Fin", "name:fin"},
      {"FIN:", "name:fin"},
      {"fin$", "name:fin"},
      {" Fin ", "name:fin"},
      {"12$", "name:12"},
      {"$", "name:"},
      {":", "name:"},
      {"", "name:"},
      {"Fin :", "name:fin "},
      {"Foo:$", "name:foo:"},
      {"x%&::", "name:x"},
      {"\xC2\xA0" "Ende\xE3\x80\x80", "name:ende"},  // no-break and ideographic spaces
      {"\xC3\x84nd", "name:\xC3\x84nd"},             // only A to Z fold
      {"1 0", "name:1 0"},
      {thirty_digits, "line:123456789012345678901234567"},
      {"99999999999999999999999999999999", "line:99999999999999999999999999999999"},
  };
  for (const Case& c : cases) EXPECT_EQ(label_key(c.text), c.key) << c.text;
}

}  // namespace
