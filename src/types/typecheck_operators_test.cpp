/*
 * Table-driven tests fix the result types the type checker gives to numeric literals and to unary,
 * binary and integral operators. Every function under test takes type names or operator text as
 * strings and returns a type name. Each row streams its inputs into the failure message, so a
 * failing row names itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "types/typecheck.h"

namespace {

// Size picks Integer or Long at the 32767 and -32768 bounds, so 32768 and -32769 become Long; a
// type character suffix overrides size; &H literals are Long unless suffixed with %; an overlong
// digit string still yields Long.
TEST(OperatorTypes, NumberLiterals) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"1.5", "Double"},    {"1E3", "Double"},     {"1D3", "Double"},    {"32767", "Integer"},
      {"-32768", "Integer"}, {"007", "Integer"},   {"32768", "Long"},    {"-32769", "Long"},
      {"&HFF", "Long"},     {"&HDE", "Long"},      {"&H1E", "Long"},     {"&HFF%", "Integer"},
      {"5!", "Single"},     {"5@", "Currency"},    {"5^", "LongLong"},   {"5#", "Double"},
      {"99999999999999999999999", "Long"},
  };
  for (const Case& c : cases) EXPECT_EQ(numeric_literal_type(c.text), c.expected) << c.text;
}

// Each row gives one operand type and the expected types of Not, unary minus and unary plus:
// Boolean keeps its type under Not but becomes Integer under minus and plus; a String,
// fixed-length or not, gives Long under Not and Double under the signs.
TEST(OperatorTypes, UnaryOperators) {
  struct Case {
    const char* operand;
    const char* not_type;
    const char* minus_type;
    const char* plus_type;
  };
  const Case cases[] = {
      {"Boolean", "Boolean", "Integer", "Integer"},
      {"Byte", "Byte", "Integer", "Byte"},
      {"Double", "Long", "Double", "Double"},
      {"String", "Long", "Double", "Double"},
      {"String * 10", "Long", "Double", "Double"},
      {"Date", "Long", "Date", "Date"},
      {"Long", "Long", "Long", "Long"},
      {"LongLong", "LongLong", "LongLong", "LongLong"},
      {"Object", "Variant", "Variant", "Variant"},
      {"LongPtr", "Variant", "Variant", "Variant"},
      {"host-dependent Variant", "Variant", "Variant", "Variant"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(not_result_type(c.operand), c.not_type) << c.operand;
    EXPECT_EQ(negate_result_type(c.operand), c.minus_type) << c.operand;
    EXPECT_EQ(unary_plus_result_type(c.operand), c.plus_type) << c.operand;
  }
}

// Mixed rows show the result is not simply the wider side: Long * Single gives Double while
// Integer * Single stays Single, and Currency + Double is Currency but Currency * Double is
// Double. Operator text is matched ignoring case and surrounding spaces; an unknown or empty
// operator, and Object, LongPtr or a user type in arithmetic, give Variant.
TEST(OperatorTypes, BinaryOperators) {
  struct Case {
    const char* left;
    const char* op;
    const char* right;
    const char* expected;
  };
  const Case cases[] = {
      {"Integer", "+", "Long", "Long"},
      {"Byte", "+", "Byte", "Byte"},
      {"Boolean", "+", "Boolean", "Integer"},
      {"Integer", "*", "Single", "Single"},
      {"Single", "*", "Single", "Single"},
      {"Long", "*", "Single", "Double"},
      {"Currency", "*", "Double", "Double"},
      {"Currency", "+", "Double", "Currency"},
      {"String", "+", "String", "String"},
      {"String", "-", "String", "Double"},
      {"Integer", "+", "String", "Double"},
      {"Date", "-", "Date", "Double"},
      {"Date", "+", "Integer", "Date"},
      {"Date", "*", "Integer", "Double"},
      {"Long", "/", "Long", "Double"},
      {"Integer", "^", "Integer", "Double"},
      {"Long", "\\", "Integer", "Long"},
      {"Double", "Mod", "Integer", "Long"},
      {"LongLong", "Mod", "Integer", "LongLong"},
      {"Integer", "And", "Long", "Long"},
      {"Boolean", "Or", "Boolean", "Boolean"},
      {"LongLong", "Xor", "Integer", "LongLong"},
      {"Double", "And", "Double", "Long"},
      {"Object", "+", "Integer", "Variant"},
      {"LongPtr", "+", "Long", "Variant"},
      {"Point", "+", "Long", "Variant"},
      {"Integer", "&", "Date", "String"},
      {"Object", "&", "String", "Variant"},
      {"Object", "=", "Object", "Boolean"},
      {"Variant", "=", "Long", "Variant"},
      {"host-dependent Variant", "<", "Long", "Variant"},
      {"Variant", "Is", "Variant", "Boolean"},
      {"Integer", " MOD ", "Integer", "Integer"},
      {"Long", " And ", "Long", "Long"},
      {"Long", "LIKE", "String", "Boolean"},
      {"Long", "??", "Long", "Variant"},
      {"Long", "", "Long", "Variant"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(binary_result_type(c.op, c.left, c.right), c.expected)
        << c.left << " " << c.op << " " << c.right;
  }
}

// value_or("-") turns an empty optional into a printable mismatch; type names are matched
// case-insensitively, and a Double on either side leaves the result empty.
TEST(OperatorTypes, IntegralResult) {
  EXPECT_EQ(integral_result_type("Boolean", "Boolean").value_or("-"), "Integer");
  EXPECT_EQ(integral_result_type("byte", "BYTE").value_or("-"), "Byte");
  EXPECT_EQ(integral_result_type("Integer", "LongLong").value_or("-"), "LongLong");
  EXPECT_EQ(integral_result_type("Integer", "Long").value_or("-"), "Long");
  EXPECT_FALSE(integral_result_type("Integer", "Double"));
}

}  // namespace
