/*
 * Tests of the Floating and Currency folding: each test runs a table of cases through one function
 * and compares a printed form of the result, so that an absent value, a Long and a text all read
 * as plain strings. The literal readers are fed parsed expressions, and the rounding functions are
 * fed doubles directly.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>

#include "types/constfold.h"

namespace {

std::string show(const std::optional<double>& value) {
  if (!value) return "none";
  // The shortest text that reads back as the value.
  char buffer[64];
  // std::to_chars without a format gives the shortest round-trip text, so 0.1 rounded to Single
  // prints as 0.10000000149011612, not as 0.1.
  auto end = std::to_chars(buffer, buffer + sizeof buffer, *value).ptr;
  return std::string(buffer, end);
}

std::string show(const LongOrText& value) {
  if (const auto* n = std::get_if<int32_t>(&value)) return "long " + std::to_string(*n);
  return "text " + std::get<std::string>(value);
}

Expression parsed(const std::string& text) {
  std::optional<Expression> e = parse_expression_text(text);
  EXPECT_TRUE(e.has_value()) << text;
  // A parse failure is already recorded by EXPECT_TRUE; the placeholder is neither a literal, a
  // prefix nor parentheses, so the readers return none for it and the loop carries on.
  if (!e) return Expression(Placeholder{"unparsed", {}});
  return std::move(*e);
}

TEST(FloatingLiteral, ReadsDecimalFloatsAndSingleRounding) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // "1E-400" underflows with an "E-" exponent and reads as 0, while "1E400" overflows and is
  // refused. "7" is accepted because an unsuffixed text without point or exponent must be all
  // digits, which "&H10" is not.
  const Case cases[] = {
      {"2.5", "2.5"},         {"1.5E2", "150"},     {"1.5D2", "150"},
      {"1.5d-1", "0.15"},            {"3#", "3"},
      {"1.5!", "1.5"},        {"0.1!", "0.10000000149011612"},
      {"1E39!", "none"},      {"1E39", "1e+39"},
      {"1E400", "none"},      {"1E-400", "0"},      {".5", "0.5"},
      {"-(2.5)", "-2.5"},     {"+-1.5", "-1.5"},    {"5%", "none"},
      {"5&", "none"},         {"5^", "none"},       {"5@", "none"},
      {"&H10", "none"},       {"&H10#", "none"},    {"7", "7"},
      {"Not 1.5", "none"},    {"x", "none"},        {"1.5 + 1", "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(floating_literal_value(parsed(c.text))), c.expected) << c.text;
  }
}

TEST(CurrencyLiteral, KeepsFourDecimalsAndRefusesTies) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // The ties: 0.00005 times 10000 is exactly 0.5 and 0.00015 gives 1.5, so both are refused.
  // "1E15@" gives 1e19 ten-thousandths, above 2^53, so it is refused too.
  const Case cases[] = {
      {"1.23456@", "1.2346"},  {"0.00005@", "none"},   {"0.00015@", "none"},
      {"-1.23454@", "-1.2345"}, {"3000000000@", "3e+09"},
      {"1D3@", "1000"},        {"1E15@", "none"},      {"2.5", "none"},
      {"(+(7@))", "7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(currency_literal_value(parsed(c.text))), c.expected) << c.text;
  }
}

TEST(RoundToLong, HalfToEvenInsideTheRangeAndShortestTextOutside) {
  struct Case {
    double x;
    const char* expected;
  };
  const Case cases[] = {
      {2.5, "long 2"},
      {3.5, "long 4"},
      {-2.5, "long -2"},
      {-6.5, "long -6"},
      {2.4999999999999996, "long 2"},
      {2147483647.0, "long 2147483647"},
      {-2147483648.0, "long -2147483648"},
      {2147483647.5, "text 2147483647.5"},
      {2147483647.2, "text 2147483647.2"},
      {-2147483648.5, "text -2147483648.5"},
      {3000000000.0, "text 3000000000"},
      {-4294967296.0, "text -4294967296"},
      {1e21, "text 1000000000000000000000"},
      {3000000000.5, "text 3000000000.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(round_to_long(c.x)), c.expected) << c.x;
  // The largest double has 309 integral digits and no fraction, so its fixed text is exactly 309
  // characters long.
  EXPECT_EQ(std::get<std::string>(round_to_long(1.7976931348623157e308)).size(), 309u);
}

TEST(RoundingTie, ToleranceScalesWithMagnitudeAndPrecision) {
  struct Case {
    const char* type;
    double x;
    bool tie;
  };
  // For Single at 1000000.25 the tolerance is 1e6 × 1.19e-7 × 8 ≈ 0.95, which covers the 0.25
  // distance from the half. For Double at 0.5 + 8 eps the tolerance is exactly 8 eps, so it counts
  // as a tie, but 16 eps does not.
  const Case cases[] = {
      {"double", 2.5, true},
      {"double", 2.4, false},
      {"single", 1000000.5, true},
      {"double", 1000000.4, false},
      {"single", 1000000.25, true},
      {"double", 0.5 + 8 * 2.220446049250313e-16, true},
      {"double", 0.5 + 16 * 2.220446049250313e-16, false},
      {"double", -2.5, true},
      {"double", INFINITY, true},
      {"double", NAN, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_rounding_tie(c.type, c.x), c.tie) << c.type << " " << c.x;
  }
}

TEST(ConstantExpressionShape, BinaryOperatorsTypeTestsAndIntegerDivision) {
  struct Case {
    const char* text;
    bool binary_or_type_test;
    bool integer_division;
  };
  const Case cases[] = {
      {"1.5", false, false},
      {"-(1.5)", false, false},
      {"1.5 + 1", true, false},
      {"F(1 + 2)", true, false},
      {"A.B", false, false},
      {"F(x := 7 \\ 2)", true, true},
      {"TypeOf x Is C", true, false},
      {"(-7) Mod 2", true, true},
      {"7 MOD 2", true, true},
      {"-(7.5 \\ 2)", true, true},
      {"F(2)(7 \\ 2).X", true, true},
  };
  for (const Case& c : cases) {
    Expression e = parsed(c.text);
    EXPECT_EQ(contains_binary_or_type_test(e), c.binary_or_type_test) << c.text;
    EXPECT_EQ(contains_integer_division(e), c.integer_division) << c.text;
  }
}

TEST(RoundToSingle, OverflowIsAbsent) {
  // The largest finite float survives the cast unchanged, while 1e39 becomes infinite as a float
  // and is therefore absent.
  EXPECT_EQ(show(round_to_single(3.4028234663852886e38)), "3.4028234663852886e+38");
  EXPECT_EQ(show(round_to_single(1e39)), "none");
  EXPECT_EQ(show(round_to_single(-1e39)), "none");
}

}  // namespace
