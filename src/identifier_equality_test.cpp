#include "identifier_equality.h"

#include <gtest/gtest.h>

#include "identifier.h"

namespace {

// Every pair of the names: the in-place comparison answers as the keys do,
// through the ASCII path and through the keys of other names.
TEST(IdentifierKeysEqual, AnswersAsTheKeysDo) {
  const char* names[] = {
      "Total", "TOTAL$", "total%", "Tota", "Totals", "$", "", "x!!", "X", "a$b", "A$B",
      "\xC3\x84" "BC",        // ÄBC
      "\xC3\xA4" "bc",        // äbc
      "\xC3\xA4" "BC&",       // äBC&
      "\xCE\x9F\xCE\xA3",     // ΟΣ
      "\xCE\xBF\xCF\x82",     // ος
      "\xCE\xBF\xCF\x83",     // οσ
      "A\xFF" "B", "a\xFF" "b", "a\xFE" "b",
  };
  for (const char* a : names) {
    for (const char* b : names) {
      EXPECT_EQ(identifier_keys_equal(a, b), identifier_key(a) == identifier_key(b))
          << "'" << a << "' and '" << b << "'";
    }
  }
  EXPECT_TRUE(identifier_keys_equal("\xC3\x84" "BC", "\xC3\xA4" "bc$"));
  EXPECT_TRUE(identifier_keys_equal("Total", "TOTAL$"));
  EXPECT_FALSE(identifier_keys_equal("Total", "Totals"));
}

}  // namespace
