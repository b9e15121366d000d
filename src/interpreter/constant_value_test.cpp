/*
 * Tests of the value record's text forms and integer parses. They cover render_constant's display
 * text for every variant, constant_to_expression's tree shape and all-zero spans, and the exact
 * round trip of a Date's day count. They also cover the vb constant lookup, the 16-bit and
 * string-length limits, and the integer readings behind CInt and Val. Each test runs a table of
 * cases and names the failing case in its message.
 */
#include "interpreter/constant_value.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "syntax/preprocessor.h"
#include "testing/test_constant_support.h"
#include "testing/test_parser_support.h"

using namespace const_value;

namespace {

struct RenderCase {
  ConstValue value;
  const char* text;
};

TEST(RenderConstant, WritesEachVariantsDisplayText) {
  // Date{1} renders as 1 / 86,400 of a day, and 1899-12-29 12:00 as -0.5 on the continuous count.
  // A text holding one quote renders as three quotes because nothing is doubled.
  const RenderCase cases[] = {
      {Date{0}, "CDate(0)"},
      {test_constant::date_at(1899, 12, 29, 12 * 3600), "CDate(-0.5)"},
      {Date{1}, "CDate(0.000011574074074074073)"},
      {Date{43831 * kSecondsPerDay}, "CDate(43831)"},
      {Date{43831 * kSecondsPerDay + 12 * 3600}, "CDate(43831.5)"},
      {Date{-657434 * kSecondsPerDay}, "CDate(-657434)"},
      {String{"\""}, "\"\"\""},
      {String{""}, "\"\""},
      {String{"a b"}, "\"a b\""},
      {Integer{-32768}, "-32768"},
      {Integer{100000}, "100000"},
      {Integer{0}, "0"},
      {Boolean{true}, "true"},
      {Boolean{false}, "false"},
      {Null{}, "Null"},
      {Empty{}, "Empty"},
  };
  for (const RenderCase& c : cases) EXPECT_EQ(render_constant(c.value), c.text) << c.text;
}

struct SpellingCase {
  ConstValue value;
  const char* tree;  // as test_parser::show_into writes it
};

// Every field of the span must be zero: the start and end offsets as well as the line and column.
bool has_zero_span(const Expression& e) {
  const SourceSpan& s = e.span();
  return s.start == 0 && s.end == 0 && s.line == 0 && s.column == 0;
}

TEST(ConstantToExpression, SpellsTheValueWithAllZeroSpans) {
  // The text with an inner quote shows unchanged between quotes, and the Date shows as a CDate
  // call on its day count.
  const SpellingCase cases[] = {
      {Boolean{true}, "True"},       {Boolean{false}, "False"},
      {Integer{7}, "7"},             {Integer{-7}, "-7"},
      {String{"a\"b"}, "\"a\"b\""},  {Null{}, "Null"},
      {Empty{}, "Empty"},            {Date{43831 * kSecondsPerDay + 12 * 3600}, "CDate[43831.5]"},
  };
  for (const SpellingCase& c : cases) {
    // Each value is spelled, shown as a tree text and checked for a zero span on its root.
    const Expression e = constant_to_expression(c.value);
    std::string shown;
    test_parser::show_into(e, shown);
    EXPECT_EQ(shown, c.tree);
    EXPECT_TRUE(has_zero_span(e)) << c.tree;
  }
  // The kinds that the interpreter tells apart: keywords are identifiers,
  // numbers and day counts are number literals, texts are string literals.
  EXPECT_TRUE(constant_to_expression(Boolean{true}).is<Identifier>());
  // Integer 7 and String "7" differ only by literal kind, which decides how the interpreter reads
  // them back.
  EXPECT_EQ(constant_to_expression(Integer{7}).get_if<Literal>()->kind, LiteralKind::Number);
  EXPECT_EQ(constant_to_expression(String{"7"}).get_if<Literal>()->kind, LiteralKind::String);
  const Expression date = constant_to_expression(Date{1});
  // The ASSERT stops the test here when the Date is not a Call, so the argument checks never
  // dereference a missing node.
  const Call* call = date.get_if<Call>();
  ASSERT_NE(call, nullptr);
  ASSERT_EQ(call->arguments.size(), 1u);
  EXPECT_TRUE(has_zero_span(*call->callee));
  EXPECT_TRUE(has_zero_span(*call->arguments[0]));
  EXPECT_EQ(call->arguments[0]->get_if<Literal>()->kind, LiteralKind::Number);
}

TEST(ConstantToExpression, DayCountReadsBackAsTheSameSecond) {
  // The day count is a shortest round-trip text, so the second it stands for
  // survives being written and read again, at both ends of the calendar too.
  const int64_t seconds[] = {1, -1, 43200, -43199, 2958465 * kSecondsPerDay + 86399,
                             -657434 * kSecondsPerDay + 1, 36526 * kSecondsPerDay + 3723};
  // Each second is spelled through constant_to_expression, its literal text is read back as a
  // double, and that double is turned into a Date again, which must be the same second. One second
  // is 1 / 86,400 of a day, so the text needs many digits to survive.
  for (int64_t s : seconds) {
    const Expression e = constant_to_expression(Date{s});
    const std::string& text = e.get_if<Call>()->arguments[0]->get_if<Literal>()->text;
    const std::optional<double> serial = read_decimal_number(text);
    ASSERT_TRUE(serial) << text;
    EXPECT_EQ(date_constant_from_serial(*serial), MaybeConstValue(Date{s})) << text;
  }
}

TEST(VbConstantValue, LooksUpTheNamesKey) {
  struct Case {
    const char* name;
    std::optional<int16_t> value;
  };
  // Lookup ignores letter case and a trailing type character. Names outside the table, the empty
  // name and a name with a space give none.
  const Case cases[] = {
      {"VbTextCompare", 1},        {"vbtextcompare", 1},    {"vbTextCompare%", 1},
      {"vbUseCompareOption", -1},  {"vbArray", 8192},       {"vbUserDefinedType", 36},
      {"vbByte", 17},              {"VBEMPTY", 0},          {"vbLongLong", std::nullopt},
      {"vbCr", std::nullopt},      {"vbRed", std::nullopt}, {"", std::nullopt},
      {"vb String", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(vb_constant_value(c.name), c.value) << c.name;
}

TEST(ValueLimits, IntegersKeepTheSixteenBitRangeAndStringsTheCap) {
  // Both ends of VBA's Integer range fold, and one step past either end does not. The string cap
  // is checked the same way, at the cap and one byte over.
  EXPECT_EQ(small_integer_constant(-32768), MaybeConstValue(Integer{-32768}));
  EXPECT_EQ(small_integer_constant(32767), MaybeConstValue(Integer{32767}));
  EXPECT_EQ(small_integer_constant(32768), std::nullopt);
  EXPECT_EQ(small_integer_constant(-32769), std::nullopt);
  EXPECT_EQ(string_constant(std::string(max_const_string_bytes, 'x')),
            MaybeConstValue(String{std::string(max_const_string_bytes, 'x')}));
  EXPECT_EQ(string_constant(std::string(max_const_string_bytes + 1, 'x')), std::nullopt);
}

struct IntegerTextCase {
  const char* text;
  std::optional<int64_t> value;
};

TEST(ParseIntegerText, ReadsASignedRunOfDigitsBetweenBlanks) {
  // Leading zeros are read as decimal, so "007" is 7. A blank between digits, a letter, a second
  // sign or a hexadecimal prefix gives none. "9223372036854775808" is one past INT64_MAX.
  const IntegerTextCase cases[] = {
      {" 12 ", 12},
      {"+5", 5},
      {"-5", -5},
      {"\xC2\xA0" "7\t", 7},  // Unicode white space at both ends
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"1e3", std::nullopt},
      {"1.0", std::nullopt},
      {"1E3", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"12a", std::nullopt},
      {"1 2", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"&H10", std::nullopt},
  };
  for (const IntegerTextCase& c : cases) EXPECT_EQ(parse_integer_text(c.text), c.value) << c.text;
}

TEST(ValIntegerPrefix, ReadsTheWholeNumberThatStartsTheText) {
  // Val keeps the digits before any other character, so "1,000" is 1 and "1-2" is 1. Blanks
  // between digits join them. A fraction or exponent after the run, no digit at all, or a run
  // beyond 64 bits gives none.
  const IntegerTextCase cases[] = {
      {"  42abc", 42},
      {"-7 days", -7},
      {"100000", 100000},
      {"12 34", 1234},          // blanks inside the number are skipped
      {"1\t2\n3", 123},
      {"- 7", -7},
      {"+5", 5},
      {"1,000", 1},
      {"1-2", 1},
      {"1e", 1},                // no exponent without its digits
      {"1dollar", 1},
      {"1.5", std::nullopt},    // a fraction follows
      {"1.", std::nullopt},
      {"1e3", std::nullopt},    // an exponent follows
      {"1E+3", std::nullopt},
      {"2d-1", std::nullopt},
      {"1 e 3", std::nullopt},
      {"+", std::nullopt},
      {"-x", std::nullopt},
      {"abc", std::nullopt},
      {"&H10", std::nullopt},
      {"", std::nullopt},
      {" \t\n", std::nullopt},
      {"\r5", std::nullopt},    // only blanks, tabs and line feeds are skipped
      {"99999999999999999999", std::nullopt},
  };
  for (const IntegerTextCase& c : cases) EXPECT_EQ(val_integer_prefix(c.text), c.value) << c.text;
}

}  // namespace
