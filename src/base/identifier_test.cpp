#include "base/identifier.h"

#include <gtest/gtest.h>

#include "base/unicode_data.h"

namespace {

TEST(IdentifierKey, StripsEveryTrailingTypeCharacterThenLowerCases) {
  struct Case { const char* name; const char* ascii; const char* unicode; };
  const Case cases[] = {
      {"Total$", "total", "total"},
      {"x!!", "x", "x"},
      {"x%$", "x", "x"},
      {"$", "", ""},
      {"a$b", "a$b", "a$b"},
      {"\xC3\x84" "BC", "\xC3\x84" "bc", "\xC3\xA4" "bc"},             // ÄBC
      {"STRA\xC3\x9F" "E", "stra\xC3\x9F" "e", "stra\xC3\x9F" "e"},     // ß has no lower form to change
      {"\xC4\xB0" "X", "\xC4\xB0" "x", "i\xCC\x87" "x"},                // İ lower-cases to i + U+0307
      {"\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2%", "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2",
       "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},               // ПРИВЕТ%
      {"A\xFF" "B", "a\xFF" "b", "a\xFF" "b"},                           // a stray byte stays
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii_identifier_key(c.name), c.ascii) << c.name;
    EXPECT_EQ(identifier_key(c.name), c.unicode) << c.name;
    // Appended after other text, the ASCII attempt that fails part way
    // leaves nothing of itself behind.
    std::string appended = "K\xC3\x84:";
    append_identifier_key(appended, c.name);
    EXPECT_EQ(appended, std::string("K\xC3\x84:") + c.unicode) << c.name;
  }
}

TEST(UnicodeLowercase, CapitalSigmaIsFinalOnlyAtAWordEnd) {
  struct Case { const char* text; const char* lower; };
  const Case cases[] = {
      {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82"},                   // ΟΣ -> ος
      {"\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF"},                   // ΣΟ -> σο
      {"\xCE\xA3", "\xCF\x83"},                                   // Σ alone -> σ
      {"\xCE\x9F\xCE\xA3 X", "\xCE\xBF\xCF\x82 x"},               // ΟΣ X: a word ends
      {"\xCE\x9F\xCE\xA3'\xCE\x9F", "\xCE\xBF\xCF\x83'\xCE\xBF"}, // apostrophe is skipped
      {"\xCE\x9F'\xCE\xA3", "\xCE\xBF'\xCF\x82"},
      {"\xCE\x9F\xCE\xA3\xCE\xA3", "\xCE\xBF\xCF\x83\xCF\x82"},   // ΟΣΣ -> οσς
  };
  for (const Case& c : cases) EXPECT_EQ(unicode_lowercase(c.text), c.lower) << c.text;
  EXPECT_EQ(identifier_key("\xCE\x9F\xCE\xA3$"), "\xCE\xBF\xCF\x82");
}

TEST(UnicodeWhitespace, FollowsTheWhiteSpaceProperty) {
  for (uint32_t cp : {0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x20u, 0x85u, 0xA0u, 0x1680u, 0x2000u,
                      0x200Au, 0x2028u, 0x2029u, 0x202Fu, 0x205Fu, 0x3000u}) {
    EXPECT_TRUE(is_unicode_whitespace(cp)) << cp;
  }
  for (uint32_t cp : {0x08u, 0x1Cu, 0x1Fu, 0x21u, 0x200Bu, 0x180Eu, 0xFEFFu, 0x10FFFFu}) {
    EXPECT_FALSE(is_unicode_whitespace(cp)) << cp;
  }
}

TEST(UnicodeAlphabeticAndNumeric, FollowTheirProperties) {
  // Letters of several scripts, Nl, and Other_Alphabetic marks and symbols
  // (a Devanagari vowel sign, a circled letter) are alphabetic.
  for (uint32_t cp : {0x41u, 0x7Au, 0xAAu, 0xE9u, 0x0416u, 0x05D0u, 0x4E2Du, 0x2160u, 0x093Eu, 0x24B6u,
                      0x0345u, 0x1F130u}) {
    EXPECT_TRUE(is_unicode_alphabetic(cp)) << cp;
  }
  for (uint32_t cp : {0x30u, 0x5Fu, 0x2Eu, 0x20u, 0xB2u, 0x0301u, 0x0660u, 0x2460u, 0xFFFDu, 0x10FFFFu}) {
    EXPECT_FALSE(is_unicode_alphabetic(cp)) << cp;
  }
  // Nd (ASCII, Arabic-Indic, fullwidth), Nl (Roman numerals) and No
  // (superscripts, vulgar fractions, circled digits) are numeric.
  for (uint32_t cp : {0x30u, 0x39u, 0x0660u, 0xFF10u, 0x2160u, 0xB2u, 0xBDu, 0x2460u}) {
    EXPECT_TRUE(is_unicode_numeric(cp)) << cp;
  }
  for (uint32_t cp : {0x41u, 0x2Eu, 0x24B6u, 0x5341u, 0x10FFFFu}) {
    EXPECT_FALSE(is_unicode_numeric(cp)) << cp;
  }
}

TEST(UnicodeData, TablesAreSortedAndDisjoint) {
  for (size_t i = 1; i < unicode_lower_ranges_count; ++i) {
    EXPECT_LT(unicode_lower_ranges[i - 1].last, unicode_lower_ranges[i].first);
  }
  for (size_t i = 1; i < unicode_case_ignorable_count; ++i) {
    EXPECT_LT(unicode_case_ignorable[i - 1].last, unicode_case_ignorable[i].first);
  }
  for (size_t i = 1; i < unicode_cased_count; ++i) {
    EXPECT_LT(unicode_cased[i - 1].last, unicode_cased[i].first);
  }
  for (size_t i = 1; i < unicode_alphabetic_count; ++i) {
    EXPECT_LT(unicode_alphabetic[i - 1].last, unicode_alphabetic[i].first);
  }
  for (size_t i = 1; i < unicode_numeric_count; ++i) {
    EXPECT_LT(unicode_numeric[i - 1].last, unicode_numeric[i].first);
  }
}

TEST(DefTypeKeyword, MatchesTheFourteenWordsInAnyCase) {
  for (const char* w : {"DefBool", "DEFBYTE", "defint", "DefLng", "DefLngLng", "DefLngPtr",
                        "DefCur", "DefSng", "DefDbl", "DefDec", "DefDate", "DefStr", "DefObj",
                        "DefVar"}) {
    EXPECT_TRUE(is_deftype_keyword(w)) << w;
  }
  for (const char* w : {"Def", "DefLong", "DefInteger", "Dim", "defint "}) {
    EXPECT_FALSE(is_deftype_keyword(w)) << w;
  }
}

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
      // A name against the ASCII key of another, folded or not.
      EXPECT_EQ(ascii_identifier_key_equals(a, ascii_identifier_key(b)),
                ascii_identifier_key(a) == ascii_identifier_key(b))
          << "'" << a << "' and '" << b << "'";
      EXPECT_EQ(ascii_identifier_key_equals(a, b), ascii_identifier_key(a) == b)
          << "'" << a << "' and '" << b << "'";
    }
  }
  EXPECT_TRUE(identifier_keys_equal("\xC3\x84" "BC", "\xC3\xA4" "bc$"));
  EXPECT_TRUE(identifier_keys_equal("Total", "TOTAL$"));
  EXPECT_FALSE(identifier_keys_equal("Total", "Totals"));
}

}  // namespace

// The inline key must equal the string key on both sides of its buffer size.
TEST(FoldedNameTest, MatchesTheStringKeys) {
  for (const std::string& name :
       {std::string(""), std::string("Ab$"), std::string("%"), std::string(47, 'Q') + "&&",
        std::string(48, 'Q'), std::string(48, 'Q') + "#", std::string(49, 'Q'),
        std::string(200, 'X') + "yZ!", std::string("\xC3\x84rger$")}) {
    EXPECT_EQ(ascii_identifier_key_view(name).view(), ascii_identifier_key(name)) << name;
    EXPECT_EQ(ascii_lowercase_view(name).view(), ascii_lowercase(name)) << name;
  }
}
