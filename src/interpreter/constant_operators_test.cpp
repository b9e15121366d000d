/*
 * Table-driven tests of evaluate_binary_operator. Each row gives two operands, the operator text,
 * the expected rendered result or "Unknown", and a Mode that decides which Module, if any, is
 * passed. evaluate builds a fresh Module for each row, and expect_table checks every row and names
 * the failing expression. The tables cover exact 16-bit arithmetic, Boolean and bitwise logic,
 * text joining and binary-mode ordering, Null propagation, and date arithmetic on VBA's stored day
 * number.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/constant_value.h"
#include "testing/test_constant_support.h"

using namespace const_value;
using test_constant::describe;

namespace {

// NoModule passes no module at all. Binary passes a default Module, which the Binary rows expect
// to order texts. Text sets Option Compare Text. InvalidCompare marks the compare settings as
// invalid.
enum class Mode { NoModule, Binary, Text, InvalidCompare };

struct OperatorCase {
  ConstValue left;
  const char* op;
  ConstValue right;
  const char* expected;  // render_constant of the result, or "Unknown"
  // Rows that leave the mode out run with a default-constructed Module.
  Mode mode = Mode::Binary;
};

// The Module lives only for this call, so every row starts from the same settings.
std::string evaluate(const OperatorCase& c) {
  Module module;
  if (c.mode == Mode::Text) module.options.compare_mode = "Text";
  if (c.mode == Mode::InvalidCompare) module.options.compare_valid = false;
  return describe(evaluate_binary_operator(c.op, c.left, c.right, c.mode == Mode::NoModule ? nullptr : &module));
}

void expect_table(const std::vector<OperatorCase>& cases) {
  for (const OperatorCase& c : cases) {
    // The streamed text names both operands and the operator, so a failing row can be found in a
    // long table.
    EXPECT_EQ(evaluate(c), c.expected) << render_constant(c.left) << " " << c.op << " "
                                       << render_constant(c.right);
  }
}

// I, B and S wrap a number, a flag or a text in its ConstValue alternative, so each table row fits
// on one line.
ConstValue I(int64_t v) { return Integer{v}; }
ConstValue B(bool v) { return Boolean{v}; }
ConstValue S(std::string v) { return String{std::move(v)}; }
// seconds_of_day counts from midnight, so 12 * 3600 is noon.
ConstValue day(int32_t year, int32_t month, int32_t d, int64_t seconds_of_day = 0) {
  return test_constant::date_at(year, month, d, seconds_of_day);
}
const ConstValue kNull = Null{};
const ConstValue kEmpty = Empty{};

TEST(BinaryOperators, ArithmeticStaysExactAndWithinSixteenBits) {
  expect_table({
      {I(6), "\\", I(2), "3"},
      {I(-6), "\\", I(2), "-3"},
      {I(7), "\\", I(2), "Unknown"},    // not exact
      {I(6), "\\", I(0), "Unknown"},
      {I(INT64_MIN), "\\", I(-1), "Unknown"},
      {I(INT64_MIN), "\\", I(1), "Unknown"},
      {I(1), "/", I(1), "Unknown"},     // "/" never folds
      {I(32767), "+", I(1), "Unknown"},
      {I(-32768), "-", I(0), "-32768"},
      {I(INT64_MAX), "+", I(1), "Unknown"},
      {I(INT64_MIN), "-", I(1), "Unknown"},
      {I(200), "*", I(-163), "-32600"},
      {I(200), "*", I(200), "Unknown"},
      {I(INT64_MAX), "*", I(2), "Unknown"},
      {I(2), "^", I(15), "Unknown"},
      {I(-2), "^", I(15), "-32768"},
      {I(2), "^", I(14), "16384"},
      {I(5), "^", I(0), "1"},
      {I(0), "^", I(0), "1"},
      {I(2), "^", I(-1), "Unknown"},
      {I(1), "^", I(4294967295), "1"},
      {I(1), "^", I(4294967296), "Unknown"},
      {I(-1), "^", I(4294967295), "-1"},
      {I(3), "^", I(100), "Unknown"},   // overflows 64 bits on the way
      {I(7), "Mod", I(2), "1"},
      {I(7), "MOD", I(7), "0"},
      {I(-7), "mod", I(2), "Unknown"},
      {I(7), "Mod", I(-2), "Unknown"},
      {I(7), "Mod", I(0), "Unknown"},
      {I(100000), "Mod", I(7), "5"},    // a wide operand from Val
      {I(1), "&", I(2), "Unknown"},
      {I(1), "Like", I(1), "Unknown"},
      {I(1), "Is", I(1), "Unknown"},
      {I(1), "?", I(1), "Unknown"},
      {kEmpty, "+", kEmpty, "0"},
      {kEmpty, "+", I(1), "1"},
      {kEmpty, "=", I(0), "true"},
      {S("1"), "+", I(1), "Unknown"},
      {I(1), "=", S("1"), "Unknown"},
  });
}

// True counts as -1 and False as 0, so True + True is -2 and True < False holds because -1 < 0.
// Two Booleans give a Boolean. An Integer operand makes the logical operators bitwise: True And 5
// is -1 And 5, which is 5, and 12 And 10 is binary 1100 And 1010, which is 8. 0 Eqv 0 and 0 Imp 0
// are -1. Empty counts as 0, so Empty Or True is -1.
TEST(BinaryOperators, BooleansAreLogicalOrMinusOneAndZero) {
  expect_table({
      {B(true), "+", B(true), "-2"},
      {B(true), "=", I(-1), "true"},
      {B(true), "<", B(false), "true"},
      {B(true), "<=", B(false), "true"},
      {B(false), ">=", B(true), "true"},
      {B(false), "<", B(true), "false"},
      {B(true), "And", I(5), "5"},
      {B(true), "AND", B(false), "false"},
      {B(true), "or", B(false), "true"},
      {B(true), "Xor", B(true), "false"},
      {B(false), "Eqv", B(false), "true"},
      {B(true), "Imp", B(false), "false"},
      {B(false), "Imp", B(false), "true"},
      {I(12), "And", I(10), "8"},
      {I(12), "Or", I(3), "15"},
      {I(5), "Xor", I(1), "4"},
      {I(0), "Eqv", I(0), "-1"},
      {I(0), "Imp", I(0), "-1"},
      {I(-1), "Imp", I(0), "0"},
      {I(100000), "Or", I(0), "Unknown"},  // outside 16 bits
      {kEmpty, "Or", B(true), "-1"},
  });
}

TEST(BinaryOperators, TextsJoinWithinTheCapAndOrderOnlyInBinaryMode) {
  // Two halves join to exactly max_const_string_bytes, which is allowed. One more byte on the
  // right is one over the cap and gives Unknown.
  const std::string half(max_const_string_bytes / 2, 'x');
  const ConstValue joined = *evaluate_binary_operator("&", S(half), S(half), nullptr);
  EXPECT_EQ(std::get<String>(joined).value.size(), max_const_string_bytes);
  EXPECT_EQ(evaluate_binary_operator("+", S(half), S(half + "y"), nullptr), std::nullopt);
  // Equality of texts folds with no module, but ordering, case-insensitive comparison and Like
  // fold only in binary mode. "B" < "a" holds because the byte 0x42 is below 0x61. A two-byte
  // non-ASCII text is Unknown against "z" and "e" but equal to itself. A malformed Like list,
  // arithmetic or logic on texts, and a text joined to Empty are Unknown.
  expect_table({
      {S("ab"), "&", S("cd"), "\"abcd\"", Mode::NoModule},
      {S("ab"), "+", S("cd"), "\"abcd\"", Mode::NoModule},
      {S("a"), "=", S("a"), "true", Mode::NoModule},
      {S("a"), "<>", S("a"), "false", Mode::Text},
      {S("a"), "<", S("b"), "true", Mode::Binary},
      {S("a"), "<", S("b"), "Unknown", Mode::Text},
      {S("a"), "<", S("b"), "Unknown", Mode::NoModule},
      {S("a"), "<", S("b"), "Unknown", Mode::InvalidCompare},
      {S("a"), "=", S("A"), "false", Mode::Binary},
      {S("a"), "=", S("A"), "Unknown", Mode::Text},
      {S("abc"), ">", S("ab"), "true", Mode::Binary},
      {S("B"), "<", S("a"), "true", Mode::Binary},  // byte order
      {S("\xC3\xA9"), "<", S("z"), "Unknown", Mode::Binary},
      {S("\xC3\xA9"), "=", S("e"), "Unknown", Mode::Binary},
      {S("\xC3\xA9"), "=", S("\xC3\xA9"), "true", Mode::Binary},
      {S("abc"), "Like", S("a*"), "true", Mode::Binary},
      {S("abc"), "like", S("a?"), "false", Mode::Binary},
      {S("abc"), "Like", S("a*"), "Unknown", Mode::Text},
      {S("abc"), "Like", S("[a"), "Unknown", Mode::Binary},  // malformed list
      {S("a"), "-", S("b"), "Unknown", Mode::Binary},
      {S("a"), "And", S("b"), "Unknown", Mode::Binary},
      {S(""), "&", kEmpty, "Unknown", Mode::Binary},
  });
}

// Null gives a Boolean only where the Boolean on the other side fixes the answer: Null Or True is
// True, Null And False is False, and False Imp Null and Null Imp True are True. Null Eqv 3 and
// Null = Null stay Null. Null And 1, 0 Or Null, Null Imp -1, Null + 1, Null & "x" and Null / Null
// are Unknown.
TEST(BinaryOperators, NullDecidesOnlyWhereTheOtherSideFixesTheAnswer) {
  expect_table({
      {kNull, "Or", B(true), "true"},
      {B(true), "Or", kNull, "true"},
      {kNull, "Or", B(false), "Null"},
      {kNull, "Or", kNull, "Null"},
      {kNull, "And", B(false), "false"},
      {B(false), "And", kNull, "false"},
      {kNull, "And", B(true), "Null"},
      {B(false), "Imp", kNull, "true"},
      {kNull, "Imp", B(true), "true"},
      {kNull, "Imp", B(false), "Null"},
      {B(true), "Imp", kNull, "Null"},
      {kNull, "Imp", kNull, "Null"},
      {kNull, "=", kNull, "Null"},
      {kNull, "<", S("a"), "Null"},
      {I(1), "Like", kNull, "Null"},
      {kNull, "Xor", B(true), "Null"},
      {kNull, "Eqv", I(3), "Null"},
      {kNull, "+", I(1), "Unknown"},
      {kNull, "&", S("x"), "Unknown"},
      {kNull, "And", I(1), "Unknown"},
      {I(0), "Or", kNull, "Unknown"},
      {kNull, "Imp", I(-1), "Unknown"},
      {kNull, "/", kNull, "Unknown"},
  });
}

// Dates subtract to whole days: 9999-12-31 minus 0100-01-01 is 3,615,899, kept even though it is
// far beyond 16 bits, while a half-day difference is Unknown. An Integer is a day count from
// 1899-12-30, so 1900-01-01 equals 2. Moving by days must stay between 0100-01-01 and 9999-12-31.
// Subtracting a Date from an Integer, adding two Dates, and pairing a Date with Empty, a Boolean
// or a String are all Unknown.
TEST(BinaryOperators, DatesMoveByWholeDaysWithinTheCalendar) {
  // The expected Date is rendered once, so several rows can compare against its text.
  const std::string jan2 = render_constant(day(2000, 1, 2));
  expect_table({
      {day(2000, 1, 2), "-", day(2000, 1, 1), "1"},
      {day(2000, 1, 1), "-", day(2000, 1, 2), "-1"},
      {day(9999, 12, 31), "-", day(100, 1, 1), "3615899"},  // wide, not held to 16 bits
      {day(2000, 1, 1, 12 * 3600), "-", day(2000, 1, 1), "Unknown"},
      {day(2000, 1, 1), "+", I(1), jan2.c_str()},
      {I(1), "+", day(2000, 1, 1), jan2.c_str()},
      {day(2000, 1, 3), "-", I(1), jan2.c_str()},
      {I(1), "-", day(2000, 1, 1), "Unknown"},
      {day(2000, 1, 1), "+", day(2000, 1, 1), "Unknown"},
      {day(2000, 1, 1), "*", I(2), "Unknown"},
      {day(2000, 1, 1), "=", kEmpty, "Unknown"},
      {day(2000, 1, 1), "+", B(true), "Unknown"},
      {day(2000, 1, 1), "=", S("x"), "Unknown"},
      {day(2000, 1, 1), "<", day(2000, 1, 2), "true"},
      {day(1900, 1, 1), "=", I(2), "true"},     // an Integer is a day count
      {day(1900, 1, 1), ">", I(INT64_MAX), "Unknown"},
      {day(9999, 12, 31), "+", I(1), "Unknown"},  // beyond 9999-12-31
      {day(100, 1, 1), "-", I(1), "Unknown"},     // before 0100-01-01
      {day(9999, 12, 31, 86399), "-", I(1), render_constant(day(9999, 12, 30, 86399)).c_str()},
  });
}

// The rows trace the stored number: 1.5 - (-1.5) is 3, and -1.5 - 1 is -2.5, which reads back as
// 1899-12-28 12:00.
TEST(BinaryOperators, DatesBeforeTheOriginCountAsVbaStoresThem) {
  // 1899-12-29 12:00 is stored as -1.5 and 1899-12-31 12:00 as 1.5; on a
  // day before the origin a later time is stored as a smaller number.
  const ConstValue before_noon = day(1899, 12, 29, 12 * 3600);
  // On 1800-01-01 the stored numbers are the negative day count minus 0.25 and minus 0.5. So the
  // 06:00 instant compares above the noon one, and their difference of 0.25 day is Unknown.
  const ConstValue early = day(1800, 1, 1, 6 * 3600);
  const ConstValue noon = day(1800, 1, 1, 12 * 3600);
  expect_table({
      {day(1899, 12, 31, 12 * 3600), "-", before_noon, "3"},
      {before_noon, "-", day(1899, 12, 31, 12 * 3600), "-3"},
      {early, "<", noon, "false"},
      {early, ">", noon, "true"},
      {early, "-", noon, "Unknown"},  // 0.25 of a day
      {day(1800, 1, 2, 6 * 3600), "-", early, "1"},
      {before_noon, "<", I(-1), "true"},
      {before_noon, "-", I(1), render_constant(day(1899, 12, 28, 12 * 3600)).c_str()},
      // -1.5 + 2 is 0.5, noon of the origin's day.
      {before_noon, "+", I(2), render_constant(day(1899, 12, 30, 12 * 3600)).c_str()},
      // -0.5 reads as noon of 1899-12-30 but compares below 0.
      {before_noon, "+", I(1), "Unknown"},
      {day(1899, 12, 30, 12 * 3600), "-", I(1), "Unknown"},
      {day(1899, 12, 29), "-", day(1899, 12, 28), "1"},
  });
}

}  // namespace
