/*
 * Tests the conditional-compilation preprocessor in layers: first name keys, literal parsing and
 * display texts, then condition evaluation through evaluate_condition, then logical lines and
 * directive helpers, and finally whole units run through preprocess_conditional_compilation. Table
 * tests turn each result into a short string with describe, so one expected text checks both the
 * kind of value and its number. Every whole-unit run goes through run, which also checks that the
 * output has the input's length and line breaks and differs from it only by spaces. The later
 * tests look at the result's diagnostics, undecided alternatives, rendered constants and variants,
 * which may_compile_together queries.
 */
#include "syntax/preprocessor.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace compile_const;

namespace {

// A compact printable form of an evaluation result for table comparisons:
// "unknown", "Boolean:True", "Number:7", "Typed:2", "String:abc", "Empty",
// "Null", "Nothing", "Date:#...#@serial".
std::string describe(const MaybeCompileValue& value) {
  // An empty optional is how the evaluator reports a condition it could not decide.
  if (!value) return "unknown";
  struct Visitor {
    std::string operator()(const Boolean& v) const { return std::string("Boolean:") + (v.value ? "True" : "False"); }
    // Number and TypedNumber print with the same shortest text, so only the prefix tells a plain
    // literal from a converted or type-suffixed value.
    std::string operator()(const Number& v) const { return "Number:" + shortest_decimal_text(v.value); }
    std::string operator()(const TypedNumber& v) const { return "Typed:" + shortest_decimal_text(v.value); }
    std::string operator()(const String& v) const { return "String:" + v.value; }
    std::string operator()(const Empty&) const { return "Empty"; }
    std::string operator()(const Null&) const { return "Null"; }
    std::string operator()(const Nothing&) const { return "Nothing"; }
    std::string operator()(const Date& v) const {
      // Both parts are printed so that one expected string checks the display text and the day
      // serial together.
      return "Date:" + v.display_text + "@" + shortest_decimal_text(v.serial);
    }
  };
  // std::visit needs an overload for each alternative of the variant, so a new value kind fails to
  // compile here until Visitor handles it.
  return std::visit(Visitor{}, *value);
}

// One row of a condition table: the condition text and the describe string it must produce.
struct EvalCase {
  const char* condition;
  const char* expected;
};

// By default no constants are given, so every name is unknown, and comparison is binary; passing
// text_compare=true makes string comparisons behave as in the LikeAndTextComparison table.
std::string eval(std::string_view condition, const CompileConstValueMap& constants = {},
                 bool text_compare = false) {
  return describe(evaluate_condition(condition, constants, text_compare));
}

void expect_table(const std::vector<EvalCase>& cases, const CompileConstValueMap& constants = {},
                  bool text_compare = false) {
  for (const EvalCase& c : cases) {
    // The condition is streamed into the failure message so a failing row can be found in a long
    // table.
    EXPECT_EQ(eval(c.condition, constants, text_compare), c.expected) << c.condition;
  }
}

// ---------------------------------------------------------------------------
// Values, literals and display texts

TEST(ConstNameKey, OneNameWithoutItsTypeCharacterLowerCased) {
  // A nullopt key means the text is rejected as a constant name.
  struct Case {
    const char* name;
    std::optional<std::string> key;
  };
  // The rows show that surrounding spaces, one trailing type character and enclosing brackets are
  // removed before lower-casing. A doubled or bare type character, an inner space or dot, a
  // leading digit, empty text and quotes give no key.
  const Case cases[] = {
      {" Win64 ", "win64"}, {"WIN64%", "win64"}, {"win64", "win64"}, {"[My Const]", "my const"},
      {"\xC3\x84" "BC", "\xC3\xA4" "bc"},  // full Unicode lower-casing
      {"X%%", std::nullopt}, {"%", std::nullopt}, {"A B", std::nullopt}, {"A.B", std::nullopt},
      {"1X", std::nullopt}, {"", std::nullopt}, {"\"a\"", std::nullopt},
  };
  // std::optional compares equal to nullopt only when it is empty, so each rejected row checks
  // that no key is produced.
  for (const Case& c : cases) EXPECT_EQ(const_name_key(c.name), c.key) << c.name;
}

TEST(ParseConstLiteral, ReadsOnlyLiteralValues) {
  // The whole text must be one literal: a trailing space, a type character, a radix prefix or an
  // expression all give unknown. 1e-400 underflows to 0, while 1E300 and 1e400 are rejected. The
  // last two rows show that seven nested CDate calls are still read and eight are not.
  const std::vector<EvalCase> cases = {
      {"TRUE", "Boolean:True"}, {"false", "Boolean:False"}, {"Empty", "Empty"}, {"NULL", "Null"},
      {"nothing", "Nothing"}, {"-1", "Number:-1"}, {"+2", "Number:2"}, {"1e3", "Number:1000"},
      {".5", "Number:0.5"}, {"5.", "Number:5"},
      {"9007199254740993", "Number:9007199254740992"},  // rounds to 2^53, then fits
      {"1e-400", "Number:0"}, {"5%", "unknown"}, {"&H10", "unknown"}, {"1E300", "unknown"},
      {"1e400", "unknown"}, {"inf", "unknown"}, {"nan", "unknown"}, {".", "unknown"},
      {"1e", "unknown"}, {"1 ", "unknown"}, {"", "unknown"},
      {"\"a\"\"b\"", "String:a\"b"}, {"\"\"", "String:"}, {"\"", "unknown"},
      {"CDate(1)", "Date:CDate(1)@1"}, {"cdate(36526.5)", "Date:CDate(36526.5)@36526.5"},
      {"CDate( 1 )", "unknown"}, {"CDate(True)", "unknown"}, {"CDate(\"x\")", "unknown"},
      {"CDate(3000000)", "unknown"},
      {"CDate(#Jan 2 2000#)", "Date:#January 2, 2000 00:00:00#@36527"},
      {"#January 2, 2000#", "Date:#January 2, 2000 00:00:00#@36527"},
      {"Win64 And 1", "unknown"},
      {"CDate(CDate(CDate(CDate(CDate(CDate(CDate(1)))))))", "Date:CDate(1)@1"},
      {"CDate(CDate(CDate(CDate(CDate(CDate(CDate(CDate(1))))))))", "unknown"},
  };
  for (const EvalCase& c : cases) {
    EXPECT_EQ(describe(parse_const_literal(c.condition, 0)), c.expected) << c.condition;
  }
}

TEST(ParseDateLiteral, GivesTheDisplayTextAndSerial) {
  // January 2, 2000 is day serial 36527. Dates display in the long form with a time part, even
  // when the input had none.
  EXPECT_EQ(describe(parse_date_literal("January 2, 2000")), "Date:#January 2, 2000 00:00:00#@36527");
  // A time alone falls on day 0, December 30, 1899; 10:30 is 10.5 of 24 hours, which gives the
  // fraction 0.4375.
  EXPECT_EQ(describe(parse_date_literal("10:30")), "Date:#December 30, 1899 10:30:00#@0.4375");
  // 1900 is not a leap year, so February 29 of that year is rejected. The purely numeric form on
  // the next line is not accepted either.
  EXPECT_EQ(describe(parse_date_literal("Feb 29 1900")), "unknown");
  EXPECT_EQ(describe(parse_date_literal("1/2/2000")), "unknown");
  // 10 PM must equal 22:00 exactly, both in display text and in serial, while 24:00 is out of
  // range.
  EXPECT_EQ(describe(parse_date_literal("10 PM")), describe(parse_date_literal("22:00")));
  EXPECT_EQ(describe(parse_date_literal("24:00")), "unknown");
  // Space, dash and slash separators with a month name all give the same date.
  const std::string same = describe(parse_date_literal("2 jan 2000"));
  EXPECT_EQ(describe(parse_date_literal("Jan-2-2000")), same);
  EXPECT_EQ(describe(parse_date_literal("jan/2/2000")), same);
}

TEST(DisplayText, NumbersPrintPositionallyAndShortest) {
  struct Case {
    double value;
    const char* text;
  };
  // Numbers print in positional form without an exponent, so 1e20 shows all 21 digits. The
  // shortest text that reads back to the same double is used, so 1/3 gives sixteen 3s. The sign of
  // negative zero is kept, and NaN and the infinities have fixed spellings.
  const Case cases[] = {
      {8, "8"}, {-1, "-1"}, {2.5, "2.5"}, {1e20, "100000000000000000000"}, {-0.0, "-0"},
      {0.0000001, "0.0000001"}, {0.1, "0.1"}, {1.0 / 3.0, "0.3333333333333333"},
      {9007199254740992.0, "9007199254740992"}, {NAN, "NaN"}, {INFINITY, "inf"}, {-INFINITY, "-inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compile_value_display_text(Number{c.value}), c.text) << c.text;
    // TypedNumber must display exactly like Number.
    EXPECT_EQ(compile_value_display_text(TypedNumber{c.value}), c.text) << c.text;
  }
  EXPECT_EQ(compile_value_display_text(String{"abc"}), "abc");
  EXPECT_EQ(compile_value_display_text(Empty{}), "Empty");
  EXPECT_EQ(compile_value_display_text(Null{}), "Null");
  EXPECT_EQ(compile_value_display_text(Nothing{}), "Nothing");
  EXPECT_EQ(compile_value_display_text(Boolean{true}), "True");
}

TEST(RenderCompileConstants, ListsKnownEntriesInKeyOrder) {
  // The unknown entry (nullopt) must be left out, and the others must come back sorted by key
  // whatever order they were inserted in.
  const CompileConstValueMap constants = {
      {"b", Number{8}}, {"a", Boolean{false}}, {"unknown", std::nullopt}, {"c", String{"x"}}};
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"a", "False"}, {"b", "8"}, {"c", "x"}};
  EXPECT_EQ(render_compile_constants(constants), expected);
}

// ---------------------------------------------------------------------------
// Operators and conversion functions, through conditions

TEST(ConditionOperators, ArithmeticAndComparisons) {
  // True counts as -1, so True + True is -2, and True < False holds. ^ is evaluated left to right:
  // 2 ^ 3 ^ 2 is (2^3)^2 = 64. Unary minus binds less tightly than ^: -2 ^ 2 is -(4). Division by
  // zero, mixed string and number operands, and ordering against a CInt value are unknown, while
  // equality with a CInt value is decided. Strings compare by binary order, and two different
  // non-ASCII strings are left unknown.
  expect_table({
      {"True + True", "Number:-2"}, {"Empty + 1", "Number:1"}, {"1 + 2 * 3", "Number:7"},
      {"2 ^ 3 ^ 2", "Number:64"}, {"-2 ^ 2", "Number:-4"}, {"2 ^ 0.5", "Number:1.4142135623730951"},
      {"1 / 0", "unknown"}, {"0 / 0", "unknown"}, {"Null + 1", "Null"}, {"\"a\" + 1", "unknown"},
      {"\"a\" + \"b\"", "String:ab"}, {"1 & 2", "unknown"}, {"CInt(1) + 1", "unknown"},
      {"1 = CInt(1)", "Boolean:True"}, {"1 < CInt(2)", "unknown"},
      {"CInt(1) <> CInt(1)", "Boolean:False"}, {"CInt(1) <= CInt(1)", "Boolean:True"},
      {"True < False", "Boolean:True"}, {"Null = Null", "Null"}, {"1 < 2", "Boolean:True"},
      {"\"a\" = \"A\"", "Boolean:False"}, {"\"ab\" < \"b\"", "Boolean:True"},
      {"\"a\" < \"ab\"", "Boolean:True"}, {"\"1\" = 1", "unknown"}, {"Nothing = 0", "unknown"},
      {"\"\xC3\xA9\" = \"\xC3\xA9\"", "Boolean:True"}, {"\"\xC3\xA9\" = \"e\"", "unknown"},
      {"Nothing Is Nothing", "Boolean:True"}, {"Empty Is Empty", "unknown"},
  });
}

TEST(ConditionOperators, IntegerDivisionAndModRoundTheirOperands) {
  expect_table({
      {"7 \\ 2", "Number:3"}, {"-7 \\ 2", "Number:-3"}, {"2.5 \\ 1", "Number:2"},
      {"3.5 \\ 1", "Number:4"}, {"5 Mod 0", "unknown"}, {"5 \\ 0.4", "unknown"},
      {"2147483648 \\ 1", "unknown"}, {"-2147483648 \\ -1", "Number:2147483648"},
      {"Null Mod 2", "Null"}, {"CInt(7) Mod 2", "unknown"},
      // The remainder takes the sign of the dividend, as in VBA.
      {"-7 Mod 3", "Number:-1"}, {"7 Mod -3", "Number:1"}, {"7 Mod 3", "Number:1"},
      {"-7 Mod -3", "Number:-1"}, {"7.5 Mod 3", "Number:2"},
      // `\` binds more tightly than Mod, and both more tightly than + and -.
      {"7 \\ 2 Mod 3", "Number:0"}, {"8 Mod 5 \\ 2", "Number:0"}, {"1 + 7 Mod 4", "Number:4"},
      {"6 * 2 \\ 5", "Number:2"},
  });
}

TEST(ConditionOperators, LogicalAndConcatenation) {
  // Logical operators work bitwise on whole numbers: True And 5 is -1 And 5 = 5, Not 5 is -6, 3 Or
  // 4 is 7, and 0 Imp 0 is -1. A fraction, a CInt value or a string as an operand makes the result
  // unknown. For &, Null counts as an empty string unless both sides are Null, and a Boolean
  // operand is unknown.
  expect_table({
      {"True And 5", "Number:5"}, {"CInt(1) And 1", "unknown"}, {"Not 0", "Number:-1"},
      {"Not 5", "Number:-6"}, {"Not 1.5", "unknown"}, {"Not Empty", "Number:-1"},
      {"Not CInt(0)", "unknown"}, {"Not Null", "Null"}, {"Not True", "Boolean:False"},
      {"True Xor False", "Boolean:True"}, {"True Eqv False", "Boolean:False"},
      {"False Imp False", "Boolean:True"}, {"3 Or 4", "Number:7"}, {"0 Imp 0", "Number:-1"},
      {"False And \"x\"", "unknown"},
      {"Null & \"x\"", "String:x"}, {"Empty & Empty", "String:"}, {"Null & Null", "Null"},
      {"\"a\" & Null", "String:a"}, {"\"a\" & True", "unknown"},
  });
}

TEST(ConditionOperators, Dates) {
  // Adding a number to a date keeps a date, displayed as CDate(serial), and the difference of two
  // dates is a Number. A result beyond serial 2958465 is unknown. Multiplying a date gives a
  // Number. Dates compare with numbers by serial, but comparisons with Booleans or strings are
  // unknown.
  expect_table({
      {"CDate(1) + 1", "Date:CDate(2)@2"}, {"CDate(2) - CDate(1)", "Number:1"},
      {"1 - CDate(2)", "Date:CDate(-1)@-1"}, {"CDate(2958465) + 1", "unknown"},
      {"#Jan 2 2000# + CInt(1)", "Date:CDate(36528)@36528"}, {"-CDate(1.5)", "Date:CDate(-1.5)@-1.5"},
      {"#Jan 2 2000# > 36526", "Boolean:True"}, {"36526 < #Jan 2 2000#", "Boolean:True"},
      {"True < #Jan 2 2000#", "unknown"}, {"#Jan 2 2000# = \"x\"", "unknown"},
      {"CDate(1) * 2", "Number:2"}, {"CDate(1) + True", "unknown"}, {"CDate(1) + Null", "Null"},
  });
}

TEST(ConditionOperators, LikeAndTextComparison) {
  // A range written backwards, such as [c-a], and a non-string left operand are unknown, while
  // Null propagates.
  expect_table({
      {"\"abc\" Like \"a*c\"", "Boolean:True"}, {"\"c\" Like \"[c-a]\"", "unknown"},
      {"Null Like \"a\"", "Null"}, {"1 Like \"1\"", "unknown"},
  });
  // Under text comparison, only Like patterns made of plain letters and equality of identical
  // strings are still decided.
  expect_table({
      {"\"abc\" Like \"a*\"", "unknown"}, {"\"abc\" Like \"abc\"", "Boolean:True"},
      {"\"a\" = \"A\"", "unknown"}, {"\"a\" = \"a\"", "Boolean:True"},
  }, {}, /*text_compare=*/true);
  // Written as appends: GCC 12 warns falsely about chains of `+` here.
  auto like_condition = [](size_t text_length, size_t pattern_letters) {
    std::string condition = "\"";
    // The text has text_length letters; the pattern has pattern_letters letters followed by *, so
    // the text always matches.
    condition.append(text_length, 'a').append("\" Like \"").append(pattern_letters, 'a');
    return condition.append("*\"");
  };
  // 499 letters against a 499-character pattern fill a (499+1) x (499+1) = 250,000-cell table and
  // are decided. One more letter on each side, 501 x 501, goes past that limit and becomes
  // unknown.
  EXPECT_EQ(eval(like_condition(499, 498)), "Boolean:True");  // 500 x 500 cells
  EXPECT_EQ(eval(like_condition(500, 499)), "unknown");
}

TEST(ConversionFunctions, DecideOnlyTheirSupportedArguments) {
  // CInt rounds half to even: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2, and 32767.5 rounds to
  // 32768, which is out of range. CCur keeps four decimals, so 1.23456 gives 1.2346. CByte(-0.4)
  // rounds to 0, but -0.6 rounds to -1, which is out of range. LenB counts two bytes per
  // character, and a character above U+FFFF has Len 2. CStr is decided only for the rows shown,
  // and CBool of a string accepts only the exact spellings listed.
  expect_table({
      {"CInt(2.5)", "Typed:2"}, {"CInt(3.5)", "Typed:4"}, {"CInt(-2.5)", "Typed:-2"},
      {"CInt(32767.4)", "Typed:32767"}, {"CInt(32767.5)", "unknown"}, {"CInt(True)", "Typed:-1"},
      {"CCur(1.23456)", "Typed:1.2346"}, {"CCur(1.00005)", "unknown"},
      {"CByte(255.5)", "unknown"}, {"CByte(254.5)", "Typed:254"}, {"CByte(-0.4)", "Typed:0"},
      {"CByte(-0.6)", "unknown"}, {"CLng(2147483647)", "Typed:2147483647"},
      {"CLng(2147483648)", "unknown"}, {"CLngPtr(2147483648)", "unknown"},
      {"CLngLng(9007199254740992)", "Typed:9007199254740992"},
      {"CSng(0.5)", "Typed:0.5"}, {"CSng(0.1)", "unknown"}, {"CDbl(True)", "Typed:-1"},
      {"CStr(True)", "String:True"}, {"CStr(12)", "String:12"}, {"CStr(-1)", "unknown"},
      {"CStr(1.5)", "unknown"}, {"CStr(Null)", "unknown"}, {"CStr(Empty)", "String:"},
      {"CBool(\"TRUE\")", "Boolean:True"}, {"CBool(\"#TRUE#\")", "Boolean:True"},
      {"CBool(\"#true#\")", "unknown"}, {"CBool(\" true\")", "unknown"}, {"CBool(0)", "Boolean:False"},
      {"CBool(Empty)", "Boolean:False"}, {"CBool(Null)", "unknown"}, {"CBool(2)", "Boolean:True"},
      {"Len(\"abc\")", "Typed:3"}, {"LenB(\"abc\")", "Typed:6"}, {"Len(Null)", "Null"},
      {"Len(5)", "unknown"}, {"Len(\"\xF0\x9F\x98\x80\")", "Typed:2"},  // one character above U+FFFF
      {"CDate(1)", "Date:CDate(1)@1"}, {"CDate(2958466)", "unknown"}, {"CDate(\"1\")", "unknown"},
      {"CVar(Null)", "Null"}, {"CVar(CInt(1))", "Typed:1"}, {"Int(-1.5)", "Typed:-2"},
      {"Fix(-1.5)", "Typed:-1"}, {"Sgn(Empty)", "Typed:0"}, {"Abs(-3)", "Typed:3"},
      {"CINT(1)", "Typed:1"}, {"CInt 2", "unknown"}, {"CInt(1, 2)", "unknown"},
  });
  // CLngPtr accepts 2147483648 only when win64 is known and true. A Boolean True and a Number 1
  // both qualify, but an unknown (nullopt) entry leaves the conversion unknown.
  CompileConstValueMap win64 = {{"win64", Boolean{true}}};
  EXPECT_EQ(eval("CLngPtr(2147483648)", win64), "Typed:2147483648");
  win64["win64"] = Number{1};
  EXPECT_EQ(eval("CLngPtr(2147483648)", win64), "Typed:2147483648");
  win64["win64"] = std::nullopt;
  EXPECT_EQ(eval("CLngPtr(2147483648)", win64), "unknown");
}

// ---------------------------------------------------------------------------
// The condition tokenizer and evaluator

TEST(EvaluateCondition, NamesAndTheConstantsMap) {
  // Keys are stored lower-cased, and a key may hold a space or the two-byte no-break space. vague
  // is present but has no value, so any condition that uses it is unknown.
  const CompileConstValueMap constants = {
      {"win64", Boolean{true}}, {"mac", Boolean{false}}, {"foo", Number{1}}, {"a b", Number{2}},
      {"a\xC2\xA0" "b", Number{3}}, {"vague", std::nullopt}};
  expect_table({
      {"Win64", "Boolean:True"}, {"WIN64", "Boolean:True"}, {"win64%", "Boolean:True"},
      {"Win64 And Not Mac", "Boolean:True"}, {"VBA7", "unknown"}, {"Vague Or True", "unknown"},
      {"Foo(1)", "unknown"}, {"A\xC2\xA0" "B", "Number:3"},  // a no-break space does not end a name
      {"True", "Boolean:True"}, {"NULL", "Null"}, {"Nothing", "Nothing"}, {"empty", "Empty"},
  }, constants);
  // Without an entry for mac the same condition cannot be decided, even though win64 is known.
  EXPECT_EQ(eval("Win64 And Not Mac", {{"win64", Boolean{true}}}), "unknown");
}

TEST(EvaluateCondition, SyntaxThatIsNotUnderstoodIsUnknown) {
  // Any text that is not one whole expression is unknown rather than partly evaluated: unbalanced
  // parentheses, two operands in a row, a comma, a statement separator, a trailing comment or a
  // line break. A leading + and the operator =< are unknown as well, while redundant parentheses
  // are fine.
  expect_table({
      {"(1", "unknown"}, {"1)", "unknown"}, {"1 2", "unknown"}, {"", "unknown"}, {"  ", "unknown"},
      {"1, 2", "unknown"}, {"x: y", "unknown"}, {"1 = 1 ' note", "unknown"}, {"+1", "unknown"},
      {"1 +", "unknown"}, {"\"abc", "unknown"}, {"#Jan 2 2000", "unknown"}, {"#1/2/2000#", "unknown"},
      {".x", "unknown"}, {"1\n", "unknown"}, {"(1)", "Number:1"}, {"((2))", "Number:2"},
      {"\"a\"\"b\"", "String:a\"b"}, {"=<", "unknown"}, {"1 =< 2", "unknown"},
      {"1 <> 2", "Boolean:True"}, {"1 >= 2", "Boolean:False"},
  });
}

TEST(EvaluateCondition, DecimalLiteralsAndTypeCharacters) {
  const CompileConstValueMap win64 = {{"win64", Boolean{true}}};
  // % allows at most 32767 and & allows at most 2147483647, and neither accepts a fraction. !
  // rounds to single precision, which is why 0.1 prints as 0.10000000149011612. # leaves a plain
  // Number, and @ keeps four decimals. A bare ^ after a literal is read as a type character only
  // when win64 is true; otherwise 5^ is unknown.
  expect_table({
      {"1e", "unknown"}, {"1e+3", "Number:1000"}, {"1.5D2", "Number:150"}, {"1e16", "unknown"},
      {".5", "Number:0.5"}, {"1.2.3", "unknown"},
      {"32767%", "Typed:32767"}, {"32768%", "unknown"}, {"1.5%", "unknown"},
      {"2147483647&", "Typed:2147483647"}, {"2147483648&", "unknown"}, {"1.5&", "unknown"},
      {"1.5& \"x\"", "unknown"},  // `&` after a fraction concatenates: a Number & String
      {"0.5!", "Typed:0.5"}, {"0.1!", "Typed:0.10000000149011612"}, {"2#", "Number:2"},
      {"1.00005@", "unknown"}, {"1.23456@", "Typed:1.2346"},
      {"5^", "unknown"}, {"5^2", "Number:25"}, {"9007199254740993", "Number:9007199254740992"},
  });
  EXPECT_EQ(eval("5^", win64), "Typed:5");
  EXPECT_EQ(eval("5^", {{"win64", Boolean{false}}}), "unknown");
}

TEST(EvaluateCondition, RadixLiterals) {
  const CompileConstValueMap win64 = {{"win64", Boolean{true}}, {"h1", Number{4}}};
  // Up to four hex digits make a 16-bit value that is sign-extended: FFFF is -1 and 8000 is
  // -32768. Five to eight digits make a 32-bit value: 10000 is 65536 and FFFFFFFF is -1. Nine
  // significant digits are unknown, but leading zeros do not count toward that limit. A & suffix
  // reads FFFF as 65535, and &O17 is 1*8 + 7 = 15.
  expect_table({
      {"&HFFFF", "Number:-1"}, {"&HFFFF&", "Typed:65535"}, {"&H8000", "Number:-32768"},
      {"&H10000", "Number:65536"}, {"&HFFFFFFFF", "Number:-1"}, {"&H100000000", "unknown"},
      {"&H10000%", "unknown"}, {"&HFFFF%", "Typed:-1"}, {"&H80000000&", "Typed:-2147483648"},
      {"&H", "unknown"}, {"&Hz", "unknown"}, {"&O17", "Number:15"}, {"&o8", "unknown"},
      {"&H1!", "unknown"}, {"&H1#", "unknown"}, {"&H1@", "unknown"},
      {"&H00000000000000000000001", "Number:1"}, {"&H10000000000000000", "unknown"},
  }, win64);
  // A space after & stops it from being a radix prefix, so & becomes concatenation with the name
  // h1.
  EXPECT_EQ(eval("& H1", win64), "unknown");  // `&` then the name h1: no left operand
  EXPECT_EQ(eval("\"x\" & H1", win64), "unknown");
  EXPECT_EQ(eval("\"x\" & \"y\"", win64), "String:xy");
  // The ^ suffix reads sixteen hex digits as a signed 64-bit value when win64 is true, so all Fs
  // give -1. 7FFF... is the largest positive value, yet the table expects unknown for it.
  EXPECT_EQ(eval("&HFFFFFFFFFFFFFFFF^", win64), "Typed:-1");
  EXPECT_EQ(eval("&H7FFFFFFFFFFFFFFF^", win64), "unknown");
  EXPECT_EQ(eval("&HFF^"), "unknown");
}

TEST(EvaluateCondition, DeepNestingIsUnknownNotACrash) {
  // Each form nests 100,000 levels, in parentheses, Not, unary minus and right-hand powers, and
  // each must be refused without exhausting the stack.
  const size_t depth = 100'000;
  const std::string parens = std::string(depth, '(') + "1" + std::string(depth, ')');
  EXPECT_EQ(eval(parens), "unknown");
  std::string nots;
  for (size_t i = 0; i < depth; ++i) nots += "Not ";
  EXPECT_EQ(eval(nots + "True"), "unknown");
  EXPECT_EQ(eval(std::string(depth, '-') + "1"), "unknown");
  std::string powers = "2";
  for (size_t i = 0; i < depth; ++i) powers += "^-1";
  EXPECT_EQ(eval(powers), "unknown");
  // Modest nesting is still decided, and long flat chains are not nesting.
  EXPECT_EQ(eval(std::string(100, '(') + "1" + std::string(100, ')')), "Number:1");
  std::string chain = "1";
  for (size_t i = 0; i < depth; ++i) chain += " + 1";
  // 100,000 additions to 1 are a flat chain that gives 100001, so length alone is not limited,
  // only depth.
  EXPECT_EQ(eval(chain), "Number:100001");
}

TEST(EvaluateCondition, WorkOnLongStringsIsBounded) {
  // One long constant compared and matched over and over: the budget runs out
  // and the condition becomes unknown instead of taking quadratic time.
  const CompileConstValueMap constants = {{"s", String{std::string(200, 'a')}},
                                          {"p", String{std::string(199, 'a') + "*"}}};
  // A single 200-character Like is well within the budget.
  EXPECT_EQ(eval("s Like p", constants), "Boolean:True");
  std::string condition = "s Like p";
  // 20,000 more Like operations on the same 200-character strings use up the per-condition budget.
  for (int i = 0; i < 20'000; ++i) condition += " And s Like p";
  EXPECT_EQ(eval(condition, constants), "unknown");
  // With a budget of zero even the literal 1 is unknown, so the budget is checked before any
  // evaluation step.
  ConditionBudget spent{0};
  EXPECT_FALSE(evaluate_condition("1", {}, false, &spent).has_value());
}

// ---------------------------------------------------------------------------
// Logical lines

TEST(LogicalLines, ContinuationsSpanPhysicalLines) {
  const std::string text = "a = 1 _\r\n  + 2\nb\n";
  const LogicalLineEnd end = next_logical_line_end(text, 0, 1);
  EXPECT_EQ(end.next_start, text.find('b'));
  EXPECT_EQ(end.next_line, 3u);
  // Joining removes the underscore and the line break but keeps the next line's indentation: "a =
  // 1 " + "  + 2" gives three spaces before +.
  EXPECT_EQ(join_logical_line(text, 0, end.next_start), "a = 1   + 2");
  // The slice stops at the first physical line break.
  EXPECT_EQ(physical_line_slice(text, 0, end.next_start), "a = 1 _");
  const std::string open = "x _";
  // A continuation at the end of the text ends the logical line at the text's end and keeps the
  // line number at 1.
  EXPECT_EQ(next_logical_line_end(open, 0, 1).next_start, open.size());
  EXPECT_EQ(next_logical_line_end(open, 0, 1).next_line, 1u);
  const std::string joined = "#If A _\n    And B Then\n";
  // A continued directive is joined the same way before it is parsed.
  EXPECT_EQ(join_logical_line(joined, 0, joined.size()), "#If A     And B Then");
}

TEST(LogicalLines, LineContinuesOnlyAfterWhiteSpaceAndUnderscore) {
  struct Case {
    const char* line;
    bool continues;
    size_t kept;
  };
  // kept_length is the length before the underscore, spaces included; when the line does not
  // continue, it is the whole line. A _ inside a string, with no space before it, on its own, or
  // followed by a trailing space does not continue the line. A comment that starts a line does not
  // continue, while one after code, after Rem or after a colon does. Remark is an ordinary word,
  // not Rem. The two-byte no-break space counts as white space, so "x" plus that space plus "_"
  // continues with 3 bytes kept.
  const Case cases[] = {
      {"a = 1 _", true, 6}, {"x = \"a _\"", false, 9}, {"x = \"a _", false, 8},
      // A comment goes on over a final « _» exactly as code does.
      {"x = 1 ' note _", true, 13}, {"Rem note _", true, 9}, {"x: rem _", true, 7},
      {"' note_", false, 7}, {"'_", false, 2}, {"' note _ ", false, 9},
      {"Remark _", true, 7}, {"_", false, 0}, {"x _ ", false, 4}, {"x_", false, 2},
      {"x\xC2\xA0_", true, 3}, {"s = \"a\"\"b\" _", true, 11},
  };
  for (const Case& c : cases) {
    const LineContinuation result = line_continues(c.line);
    EXPECT_EQ(result.continues, c.continues) << c.line;
    EXPECT_EQ(result.kept_length, c.kept) << c.line;
  }
}

TEST(LogicalLines, LineBreaksOfEveryKindCount) {
  // CRLF is one break and a lone CR is one break.
  EXPECT_EQ(next_logical_line_end("a\r\nb", 0, 1).next_start, 3u);
  EXPECT_EQ(next_logical_line_end("a\rb", 0, 1).next_start, 2u);
  const std::string lf_cr = "a\n\rb";
  EXPECT_EQ(next_logical_line_end(lf_cr, 2, 2).next_start, 3u);
  EXPECT_EQ(next_logical_line_end(lf_cr, 2, 2).next_line, 3u);
}

TEST(LogicalLines, CutCommentAndBlank) {
  // The apostrophe inside the string is not a comment, and the one after it is. Rem after Then is
  // left in place.
  EXPECT_EQ(cut_line_comment("#Const S = \"it's\" ' note"), "#Const S = \"it's\" ");
  EXPECT_EQ(cut_line_comment("#If X Then Rem c"), "#If X Then Rem c");
  // Every non-break byte becomes one space, including each byte of a multibyte character: 2 + 1 +
  // 1 gives four spaces, and CRLF stays.
  EXPECT_EQ(blank_inactive_line("\xC3\xA9\tx\r\n"), "    \r\n");
}

// ---------------------------------------------------------------------------
// Directives

TEST(DirectiveHelpers, KeywordAndThenSuffix) {
  // The keyword matches without regard to case, and must be followed by white space or the end of
  // text, in which case the rest is empty. The no-break space counts as that white space; a letter
  // right after the keyword or a shorter prefix gives nullopt.
  EXPECT_EQ(match_directive_keyword("#If X", "#If"), "X");
  EXPECT_EQ(match_directive_keyword("#if", "#If"), "");
  EXPECT_EQ(match_directive_keyword("#IfX", "#If"), std::nullopt);
  EXPECT_EQ(match_directive_keyword("#I", "#If"), std::nullopt);
  EXPECT_EQ(match_directive_keyword("#If\xC2\xA0X", "#If"), "X");
  // Then is removed only as a separate final word after white space, ignoring case and trailing
  // white space. Then alone is kept, but " Then" becomes empty.
  EXPECT_EQ(strip_then_suffix("X Then"), "X");
  EXPECT_EQ(strip_then_suffix("X  THEN \t"), "X");
  EXPECT_EQ(strip_then_suffix("XThen"), "XThen");
  EXPECT_EQ(strip_then_suffix(" Then"), "");
  EXPECT_EQ(strip_then_suffix("Then"), "Then");
  EXPECT_EQ(strip_then_suffix(" X \n"), "X");
}

// Each code is followed by a space, so expected strings end in a space, and "" means no
// diagnostics.
std::string codes(const PreprocessResult& result) {
  std::string text;
  for (const Diagnostic& d : result.diagnostics) text += d.code + " ";
  return text;
}

// The lines of a text that survived blanking, each trimmed, joined by "|".
std::string kept_lines(const std::string& text) {
  std::string kept;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    const size_t first = line.find_first_not_of(" \r");
    if (first != std::string::npos) {
      line = line.substr(first, line.find_last_not_of(" \r") - first + 1);
      kept += (kept.empty() ? "" : "|") + line;
    }
    start = end + 1;
  }
  return kept;
}

// Checks the preprocessor's central rule: the output is as long as the input, every CR and LF
// stays in place, and any byte that changed became a space, so byte offsets and line numbers map
// one to one.
void expect_same_shape(const std::string& input, const std::string& output) {
  // ASSERT_EQ leaves this function on a length mismatch, before the byte loop would index past the
  // shorter text.
  ASSERT_EQ(input.size(), output.size());
  for (size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '\r' || input[i] == '\n' || output[i] == '\r' || output[i] == '\n') {
      EXPECT_EQ(input[i], output[i]) << "at byte " << i;
    } else if (output[i] != input[i]) {
      EXPECT_EQ(output[i], ' ') << "at byte " << i;
    }
  }
}

PreprocessResult run(const std::string& text, const CompileConstantMap& constants = {}) {
  // The fixed source name is what the tests expect in Diagnostic::source.
  PreprocessResult result = preprocess_conditional_compilation("Module1.bas", text, constants);
  expect_same_shape(text, result.text);
  return result;
}

TEST(Preprocess, WithoutDirectivesTheTextIsUnchanged) {
  const std::string text = "Sub A()\r\n  x = 1\r\nEnd Sub\r\n";
  // Caller constants are rendered even when the text has no directives. Keys are made by
  // const_name_key, the value " 8 " is trimmed to 8, and a value that is not a literal (Bad) is
  // left out without any diagnostic.
  const PreprocessResult result = run(text, {{"Win64", "True"}, {"Bad", "Win64 And 1"}, {"N", " 8 "}});
  EXPECT_EQ(result.text, text);
  EXPECT_TRUE(result.diagnostics.empty());
  EXPECT_FALSE(result.compile_unknown);
  const std::map<std::string, std::string> expected = {{"n", "8"}, {"win64", "True"}};
  EXPECT_EQ(result.compile_constants, expected);
}

TEST(Preprocess, UnknownConditionKeepsAllAlternatives) {
  const std::string text = "#If Win64 Then\na\n#ElseIf Mac Then\nb\n#Else\nc\n#End If\n";
  const PreprocessResult unknown = run(text);
  // Only one warning is produced: the #ElseIf behind an undecided #If is not evaluated on its own.
  ASSERT_EQ(codes(unknown), "VBA3001 ");
  const Diagnostic& d = unknown.diagnostics[0];
  EXPECT_EQ(d.message, "conditional expression is unknown; all alternatives are retained");
  EXPECT_EQ(d.severity, Severity::Warning);
  EXPECT_EQ(d.source, "Module1.bas");
  EXPECT_EQ(d.start, 0u);
  // The span 0 to 15 covers the 14-byte "#If Win64 Then" and its line break.
  EXPECT_EQ(d.end, 15u);
  EXPECT_EQ(d.line, 1u);
  EXPECT_EQ(d.column, 1u);
  EXPECT_TRUE(unknown.compile_unknown);
  EXPECT_EQ(kept_lines(unknown.text), "a|b|c");

  const PreprocessResult known = run(text, {{"Win64", "True"}});
  EXPECT_EQ(codes(known), "");
  EXPECT_FALSE(known.compile_unknown);
  EXPECT_EQ(kept_lines(known.text), "a");
  EXPECT_EQ(known.compile_constants.at("win64"), "True");

  EXPECT_EQ(kept_lines(run(text, {{"Win64", "0"}, {"MAC", "-1"}}).text), "b");
  EXPECT_EQ(kept_lines(run(text, {{"Win64", "0"}, {"MAC", "0"}}).text), "c");
  // With Win64 false and Mac unknown, the #If is decided but the #ElseIf is not, so b and c are
  // kept.
  EXPECT_EQ(kept_lines(run(text, {{"Win64", "0"}}).text), "b|c");
}

TEST(Preprocess, UndecidedChainsListTheirKeptAlternatives) {
  struct Case {
    const char* text;
    const char* expected;  // chain.index:text of each alternative, by start
  };
  // The first row numbers chain 0 with alternatives 0, 1 and 2. In the fourth row the inner chain,
  // undecided inside alternative 0.0, becomes chain 1. Its alternatives lie within the span of
  // 0.0, which is why sorting by start interleaves them.
  const Case cases[] = {
      {"#If X Then\na\n#ElseIf Y Then\nb\n#Else\nc\n#End If\nd\n",
       "0.0:a\n 0.1:b\n 0.2:c\n "},
      // Decided branches before the first undecided one are no alternatives.
      {"#If False Then\na\n#ElseIf X Then\nb\n#Else\nc\n#End If\n", "0.0:b\n 0.1:c\n "},
      {"#If True Then\na\n#ElseIf X Then\nb\n#End If\n", ""},
      // A nested chain is numbered when it becomes undecided, and lies
      // inside the alternative that holds it.
      {"#If X Then\n#If Y Then\na\n#Else\nb\n#End If\n#Else\nc\n#End If\n",
       "0.0:#If Y Then\na\n#Else\nb\n#End If\n 1.0:a\n 1.1:b\n 0.1:c\n "},
      // Nested chains in a dropped branch are never evaluated.
      {"#If False Then\n#If Y Then\na\n#Else\nb\n#End If\n#End If\n", ""},
      // A chain left open ends its alternatives with the text; a duplicate
      // #Else keeps nothing more.
      {"#If X Then\na\n#Else\nb\n", "0.0:a\n 0.1:b\n "},
      {"#If X Then\na\n#Else\nb\n#Else\nc\n#End If\n", "0.0:a\n 0.1:b\n "},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    PreprocessResult result = run(text);
    std::vector<UndecidedAlternative> alternatives = result.alternatives;
    // Alternatives are sorted by start so the listing does not depend on the order the result
    // stores them in.
    std::sort(alternatives.begin(), alternatives.end(),
              [](const auto& a, const auto& b) { return a.start < b.start; });
    std::string listed;
    for (const UndecidedAlternative& a : alternatives) {
      listed += std::to_string(a.chain) + "." + std::to_string(a.index) + ":" +
                text.substr(a.start, a.end - a.start) + " ";
    }
    EXPECT_EQ(listed, c.expected) << c.text;
  }
}

TEST(Preprocess, InactiveBranchesAreNeverEvaluated) {
  // The inner #If Unknowable is inside a dropped branch and is never evaluated. The #ElseIf Nope
  // is reached and is unknown, so z is kept along with w.
  const std::string text =
      "#If False Then\n#If Unknowable Then\nx\n#Else\ny\n#End If\n#ElseIf Nope Then\nz\n#End If\nw\n";
  const PreprocessResult result = run(text);
  EXPECT_EQ(codes(result), "VBA3001 ");  // only the #ElseIf of the outer block
  EXPECT_EQ(kept_lines(result.text), "z|w");
}

TEST(Preprocess, ConstantsDefinedTwiceAreUnknownFromTheStart) {
  const std::string text = "#If X = 1 Then\n#Const X = 1\n#Else\n#Const X = 1\n#End If\n";
  // Because X has #Const lines in both branches, it is unknown from the start and the caller's X =
  // 1 is ignored. The #If is therefore undecided, and the name is left out of compile_constants.
  const PreprocessResult result = run(text, {{"X", "1"}});
  EXPECT_EQ(codes(result), "VBA3001 VBA3011 ");
  EXPECT_EQ(result.diagnostics[1].message,
            "conditional compilation constant 'x' is defined more than once");
  EXPECT_EQ(result.diagnostics[1].severity, Severity::Error);
  EXPECT_TRUE(result.compile_unknown);
  EXPECT_EQ(result.compile_constants.count("x"), 0u);
}

TEST(Preprocess, ConstDefinesInEveryRegionFromItsLineOn) {
  // The #Const Y inside #If False still defines Y for the lines that follow it, so the later #If Y
  // = 1 is decided true. Z is Y + 1 = 2, and the apostrophe inside the string does not start the
  // comment.
  const std::string text =
      "#If False Then\n#Const Y = 1\n#End If\n#If Y = 1 Then\nkept\n#End If\n"
      "#Const Z = Y + 1\n#Const S = \"a'b\" ' note\n";
  const PreprocessResult result = run(text);
  EXPECT_EQ(codes(result), "");
  EXPECT_EQ(kept_lines(result.text), "kept");
  const std::map<std::string, std::string> expected = {{"s", "a'b"}, {"y", "1"}, {"z", "2"}};
  EXPECT_EQ(result.compile_constants, expected);
  EXPECT_FALSE(result.compile_unknown);
}

TEST(Preprocess, MalformedDirectives) {
  struct Case {
    const char* text;
    const char* codes;
    const char* message;  // of the first diagnostic
  };
  // #EndIf without a space and #Else If with one are not directives, while a missing Then is
  // accepted. Each extra #Else adds its own VBA3004.
  const Case cases[] = {
      {"#Const\n", "VBA3008 ", "malformed #Const directive"},
      {"#Const 1X = 2\n", "VBA3008 ", "malformed #Const directive name"},
      {"#Const Z = Foo(1)\n", "VBA3007 ", "#Const expression is not a supported constant expression"},
      {"#EndIf\n", "VBA3009 ", "unrecognized conditional-compilation directive"},
      {"#IfX\n", "VBA3009 ", "unrecognized conditional-compilation directive"},
      {"#If True Then\n#Else If X Then\n#End If\n", "VBA3009 ", "unrecognized conditional-compilation directive"},
      {"#ElseIf X\n", "VBA3003 ", "#ElseIf has no matching #If"},
      {"#Else\n", "VBA3005 ", "#Else has no matching #If"},
      {"#End If\n", "VBA3006 ", "#End If has no matching #If"},
      {"#If True\n#Else\n#Else\n#Else\n#End If\n", "VBA3004 VBA3004 ", "duplicate #Else"},
      {"#If True\n#Else\n#ElseIf True\n#End If\n", "VBA3002 ", "#ElseIf appears after #Else"},
      {"#If True\nx\n", "VBA3010 ", "conditional-compilation block is not terminated"},
  };
  for (const Case& c : cases) {
    const PreprocessResult result = run(c.text);
    EXPECT_EQ(codes(result), c.codes) << c.text;
    if (!result.diagnostics.empty()) {
      EXPECT_EQ(result.diagnostics[0].message, c.message) << c.text;
    }
  }
  // Keywords match without regard to case and may be separated by more than one space.
  EXPECT_EQ(codes(run("#END  IF\n#elseif x then\n")), "VBA3006 VBA3003 ");
  const PreprocessResult bad_const = run("#Const Z = Foo(1)\n");
  // A #Const that cannot be evaluated makes the whole unit's compilation unknown and defines
  // nothing.
  EXPECT_TRUE(bad_const.compile_unknown);
  EXPECT_TRUE(bad_const.compile_constants.empty());
}

TEST(Preprocess, DuplicateElseDropsTheRestOfTheBlock) {
  // After the duplicate #Else the rest of the block is dropped: c and d go even though #ElseIf
  // True comes later, and e after #End If is kept.
  const std::string text = "#If False\na\n#Else\nb\n#Else\nc\n#ElseIf True\nd\n#End If\ne\n";
  const PreprocessResult result = run(text);
  EXPECT_EQ(codes(result), "VBA3004 VBA3002 ");
  EXPECT_EQ(kept_lines(result.text), "b|e");
}

TEST(Preprocess, ContinuedDirectivesAndComments) {
  const std::string text = "#If A _\r\n  And B Then\r\nx\r\n#End If\r\n";
  // A and B are both given, so A And B is decided false and x is dropped.
  const PreprocessResult result = run(text, {{"A", "True"}, {"B", "False"}});
  EXPECT_EQ(codes(result), "");
  EXPECT_EQ(kept_lines(result.text), "");
  // Both physical lines of the continued directive are blanked: "#If A _" becomes 7 spaces and "
  // And B Then" becomes 12, with each CRLF kept.
  EXPECT_EQ(result.text.substr(0, 23), std::string(7, ' ') + "\r\n" + std::string(12, ' ') + "\r\n");

  // The apostrophe comment is cut from the condition, but Rem after Then stays and makes the
  // condition unknown.
  EXPECT_EQ(codes(run("#If X Then ' comment\n#End If\n", {{"X", "1"}})), "");
  EXPECT_EQ(codes(run("#If X Then Rem c\n#End If\n", {{"X", "1"}})), "VBA3001 ");

  // A comment continued over the next line takes that line with it: the
  // directive's comment swallows «x = 1», and a «#Const» line after a
  // continued comment is comment, not a directive.
  const PreprocessResult swallowed =
      run("#If X Then ' note _\nx = 1\ny = 2\n#End If\n", {{"X", "1"}});
  // The continued comment takes x = 1 as part of the directive line, so only y = 2 remains inside
  // the block.
  EXPECT_EQ(codes(swallowed), "");
  EXPECT_EQ(kept_lines(swallowed.text), "y = 2");
  const PreprocessResult commented = run("x = 1 ' note _\n#Const A = 1\n");
  // The #Const belongs to the continued comment, so it is kept as text and does not define a.
  EXPECT_EQ(kept_lines(commented.text), "x = 1 ' note _|#Const A = 1");
  EXPECT_EQ(commented.compile_constants.count("a"), 0u);
}

TEST(Preprocess, SpansAreByteBased) {
  // A no-break space before the `#` is two bytes: column 3.
  const PreprocessResult result = run("x = 1\n\xC2\xA0#If Foo Then\n#End If\n");
  ASSERT_EQ(codes(result), "VBA3001 ");
  EXPECT_EQ(result.diagnostics[0].line, 2u);
  EXPECT_EQ(result.diagnostics[0].column, 3u);
  EXPECT_EQ(result.diagnostics[0].start, 6u);
  EXPECT_EQ(result.diagnostics[0].end, 21u);

  const std::string open = "a\r\n#If True\r\nb\r\n";
  const PreprocessResult unterminated = run(open);
  ASSERT_EQ(codes(unterminated), "VBA3010 ");
  const Diagnostic& d = unterminated.diagnostics[0];
  EXPECT_EQ(d.start, open.size());
  EXPECT_EQ(d.end, open.size());
  EXPECT_EQ(d.line, 3u);
  EXPECT_EQ(d.column, 1u);
  EXPECT_EQ(run("#If True\rb").diagnostics.at(0).line, 2u);
}

TEST(Preprocess, OutputKeepsEveryByteOffset) {
  // Mixed line breaks, a tab and multibyte characters in the dropped branch must all blank to the
  // same number of bytes.
  const std::string text =
      "\xC3\xA9 = 1\r#If False Then\r\n\t\xE2\x80\x83x = \"\xC3\xA9\"\n#Else\r\ny\n#End If";
  const PreprocessResult result = run(text);
  EXPECT_EQ(result.text.size(), text.size());
  EXPECT_EQ(kept_lines(result.text), "\xC3\xA9 = 1|y");
}

TEST(Preprocess, OptionCompareDecidesTextComparison) {
  // Under binary comparison, both string comparisons in this #If are decided, so no warning is
  // given.
  const std::string condition = "#If \"a\" = \"a\" And \"a\" < \"b\" Then\nk\n#End If\n";
  EXPECT_EQ(codes(run(condition)), "");
  EXPECT_EQ(codes(run("Option Compare Binary\n" + condition)), "");
  // Option Compare Text or Database switches to text comparison, where the < on strings is left
  // unknown. A continued Option line is still recognized, and a second Option Compare line also
  // makes the comparison unknown.
  EXPECT_EQ(codes(run("Option Compare Text\n" + condition)), "VBA3001 ");
  EXPECT_EQ(codes(run("Option Compare Database ' x\n" + condition)), "VBA3001 ");
  EXPECT_EQ(codes(run("Option _\n Compare Binary\n" + condition)), "");
  EXPECT_EQ(codes(run("Option Compare Binary\nOption Compare Binary\n" + condition)), "VBA3001 ");
  // A line that conditional compilation drops still counts.
  EXPECT_EQ(codes(run("#If False Then\nOption Compare Text\n#End If\n" + condition)), "VBA3001 ");
}

TEST(Preprocess, CallerConstantsAreKeyedAndParsed) {
  // WIN64% is keyed as win64, and "Weird Name" keeps its inner space in its key. The date value is
  // rendered in the long display form, and all keys come back lower-cased and sorted.
  const PreprocessResult result =
      run("#If VBA7 And Win64 Then\nk\n#End If\n",
          {{"VBA7", "True"}, {"WIN64%", "-1"}, {"When", "#Jan 2 2000#"}, {"Weird Name", "1"}});
  EXPECT_EQ(codes(result), "");
  EXPECT_EQ(kept_lines(result.text), "k");
  const std::map<std::string, std::string> expected = {{"vba7", "True"},
                                                       {"weird name", "1"},
                                                       {"when", "#January 2, 2000 00:00:00#"},
                                                       {"win64", "-1"}};
  EXPECT_EQ(result.compile_constants, expected);
}

TEST(Preprocess, RandomTextsKeepTheirShape) {
  // Fragments of directives, literals and odd bytes glued at random: whatever
  // comes out, the text keeps its length and its line breaks.
  static const char* const kPieces[] = {
      "#If ", "#ElseIf ", "#Else", "#End If", "#Const ", " Then", " _", "\r\n", "\n", "\r", "x",
      " = ", "1", "&H", "FFFF", "^", "%", "&", "@", "!", "#", "\"", "'", "(", ")", "-", "Not ",
      " And ", " Mod ", " \\ ", " Like ", "\"a*\"", "#Jan 2 2000#", "CDate(", "CInt(", "Win64",
      "\xC2\xA0", "\xC3", "\xA9", "\xE2\x80\x83", "Rem ", ":", "Option Compare Text", "[", "]",
      "1e", ".", "5", "Empty", "Null", "Nothing", "\t", "\v", ",",
  };
  // A fixed seed makes every round the same from run to run, so a failure can be repeated.
  uint64_t state = 0x9E3779B97F4A7C15u;
  // A xorshift step: three shift-and-xor operations give the next 64-bit state.
  auto next = [&state]() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  const size_t piece_count = sizeof(kPieces) / sizeof(kPieces[0]);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Each text has 0 to 59 pieces; run itself checks length and line breaks, and the loop below
    // checks that every span lies inside the text.
    const size_t pieces = next() % 60;
    for (size_t i = 0; i < pieces; ++i) text += kPieces[next() % piece_count];
    const PreprocessResult result = run(text, {{"Win64", "True"}, {"X", "CDate(1)"}});
    for (const Diagnostic& d : result.diagnostics) {
      EXPECT_LE(d.start, d.end) << text;
      EXPECT_LE(d.end, text.size()) << text;
    }
  }
}

TEST(Preprocess, LongInputsStayLinear) {
  // Many unterminated nested blocks and many lines of inactive text.
  std::string text;
  // 50,000 nested #If False blocks are never closed, and the 50,000 continued lines after them are
  // all inactive. The test expects a single VBA3010 and an output of only spaces and line feeds.
  for (int i = 0; i < 50'000; ++i) text += "#If False Then\n";
  for (int i = 0; i < 50'000; ++i) text += "x = 1 _\n";
  const PreprocessResult result = run(text);
  EXPECT_EQ(codes(result), "VBA3010 ");
  EXPECT_EQ(result.text.find_first_not_of(" \n"), std::string::npos);
}

TEST(Preprocess, StringConstantsStayWithinTheSizeOfTheText) {
  // Each line doubles the last constant, or copies it once more: without a
  // bound the unit would hold many times its own size in constants.
  std::string text = "#Const A0 = \"" + std::string(100'000, 'a') + "\"\n";
  for (int i = 1; i < 30; ++i) {
    const std::string last = "A" + std::to_string(i - 1);
    text += "#Const A" + std::to_string(i) + " = " + last + " & " + last + "\n";
    text += "#Const C" + std::to_string(i) + " = A0\n";
  }
  const PreprocessResult result = run(text);
  // Once the bound is reached, a #Const becomes VBA3007 and the unit is unknown. The rendered
  // constants must stay within twice the text's size, and A0 itself is kept in full.
  EXPECT_TRUE(result.compile_unknown);
  EXPECT_EQ(result.diagnostics.at(0).code, "VBA3007");
  size_t held = 0;
  for (const auto& [key, display] : result.compile_constants) held += display.size();
  EXPECT_LE(held, 2 * text.size());
  EXPECT_EQ(result.compile_constants.at("a0").size(), 100'000u);
}

TEST(ConditionUnknownNames, NamesWithoutValueInOrder) {
  CompileConstValueMap constants;
  // broken is present but has no value, so it counts as unknown just like a name that is absent.
  constants["win64"] = Boolean{true};
  constants["broken"] = std::nullopt;
  struct Case {
    const char* condition;
    std::vector<std::string> names;
  };
  // Names come back as keys in the order they appear, a repeated name is listed each time, and a
  // type character is removed. Known names and literals add nothing.
  const Case cases[] = {
      {"VBA7", {"vba7"}},
      {"Win64 And Not Mac", {"mac"}},
      {"CInt(Level) > 0 Or Broken", {"level", "broken"}},
      {"(Mac = 0) And (TWINBASIC = 0) And VBA7", {"mac", "twinbasic", "vba7"}},
      {"Mac Or Mac", {"mac", "mac"}},
      {"Level% = 1", {"level"}},
      {"\"a\" = \"b\"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(condition_unknown_names(c.condition, constants), c.names) << c.condition;
  }
}

// The lines of `text` (numbered from 1) that may compile together with
// `line`, as a list of line numbers among `lines`.
std::vector<uint32_t> compatible_lines(const PreprocessResult& result, uint32_t line,
                                       std::initializer_list<uint32_t> lines) {
  std::vector<uint32_t> out;
  for (uint32_t other : lines) {
    if (may_compile_together(result.variants, line, other)) out.push_back(other);
  }
  return out;
}

TEST(Preprocess, VariantsTellWhichKeptLinesCompileTogether) {
  const PreprocessResult result = run(
      "#If VBA7 Then\n"          // 1
      "Declare PtrSafe Sub F\n"  // 2
      "#Else\n"                  // 3
      "Declare Sub F\n"          // 4
      "#End If\n"                // 5
      "#If Mac Then\n"           // 6
      "Sub G()\n"                // 7
      "#ElseIf Win64 Then\n"     // 8
      "Sub G()\n"                // 9
      "#End If\n"                // 10
      "#If Not Mac Then\n"       // 11
      "Sub G()\n"                // 12
      "#End If\n"                // 13
      "x = 1\n");                // 14
  ASSERT_TRUE(result.compile_unknown);
  // Both alternatives stay in the text; they never compile together.
  EXPECT_NE(result.text.find("PtrSafe"), std::string::npos);
  EXPECT_EQ(compatible_lines(result, 2, {2, 4, 7, 9, 12, 14}),
            (std::vector<uint32_t>{2, 7, 9, 12, 14}));
  // The #ElseIf left unevaluated behind the undecided #If still varies, and
  // a later block on the same name is exclusive with the first alternative.
  EXPECT_EQ(compatible_lines(result, 7, {2, 4, 9, 12, 14}), (std::vector<uint32_t>{2, 4, 14}));
  EXPECT_EQ(compatible_lines(result, 9, {7, 12}), (std::vector<uint32_t>{12}));
  // Directive lines compile in no variant.
  EXPECT_EQ(compatible_lines(result, 3, {2, 4, 14}), (std::vector<uint32_t>{}));
}

TEST(Preprocess, VariantsOnlyWhereConditionsStayUndecided) {
  // A decided chain or a text without directives produces no variant masks.
  EXPECT_TRUE(run("#If True Then\nx\n#Else\ny\n#End If\n").variants.line_masks.empty());
  EXPECT_TRUE(run("x = 1\n").variants.line_masks.empty());
  // Given a value, the name no longer varies.
  EXPECT_TRUE(run("#If Win64 Then\nx\n#Else\ny\n#End If\n", {{"Win64", "True"}})
                  .variants.line_masks.empty());
  // A name on two #Const lines stays unknown whatever it is given: both
  // alternatives compile together in every variant.
  const PreprocessResult twice =
      run("#Const A = 1\n#Const A = 2\n#If A Then\nx\n#Else\ny\n#End If\n");
  EXPECT_TRUE(twice.variants.line_masks.empty());
}

TEST(Preprocess, NamesBeyondTheVariedOnesKeepEveryAlternative) {
  std::string text;
  for (const char* name : {"A", "B", "C", "D", "E"}) {
    text += std::string("#If ") + name + " Then\nx\n#Else\ny\n#End If\n";
  }
  const PreprocessResult result = run(text);
  // Block A: lines 2 and 4; block E: lines 22 and 24.
  EXPECT_FALSE(may_compile_together(result.variants, 2, 4));
  EXPECT_FALSE(may_compile_together(result.variants, 17, 19));
  EXPECT_TRUE(may_compile_together(result.variants, 22, 24));
}

TEST(Preprocess, ARepeatedNameTakesOneVariedSlot) {
  std::string text;
  for (const char* name : {"A", "B", "A", "C", "A", "D"}) {
    text += std::string("#If ") + name + " Then\nx\n#Else\ny\n#End If\n";
  }
  // Blocks run in the order A, B, A, C, A, D, so D, the sixth block, is the fourth distinct name.
  const PreprocessResult result = run(text);
  // Block D (lines 27 and 29) still varies: A, B, C and D are the four names.
  EXPECT_FALSE(may_compile_together(result.variants, 27, 29));
  // The variants report nothing of their own: one warning per undecided #If.
  EXPECT_EQ(result.diagnostics.size(), 6u);
  // Six undecided blocks with two alternatives each give 12 alternatives.
  EXPECT_EQ(result.alternatives.size(), 12u);
}

TEST(Preprocess, ConditionsOnLongStringsAreDecidedWithinTheBudget) {
  // Reading a long constant builds nothing, and a Like is bounded by its own
  // table: both inputs decide every condition (no VBA3001).
  std::string reads = "#Const S = \"" + std::string(2'000, 's') + "\"\n";
  for (int i = 0; i < 10; ++i) reads += "#If S <> \"\" Then\nx" + std::to_string(i) + "\n#End If\n";
  std::string likes;
  const std::string like_line = "#If \"" + std::string(499, 'a') + "\" Like \"" +
                                std::string(498, 'a') + "*\" Then\ny\n#End If\n";
  for (int i = 0; i < 8; ++i) likes += like_line;
  for (const std::string& text : {reads, likes}) {
    const PreprocessResult result = run(text);
    EXPECT_EQ(codes(result), "");
    EXPECT_FALSE(result.compile_unknown);
  }
  EXPECT_EQ(kept_lines(run(reads).text), "x0|x1|x2|x3|x4|x5|x6|x7|x8|x9");
}

TEST(Preprocess, DoublingChainsAndLikeFloodsStayBounded) {
  // Sixty #Const lines that each double the last string: the chain runs out
  // of budget after a few steps, and what the unit holds stays small.
  std::string chain = "#Const A0 = \"ab\"\n";
  for (int i = 1; i <= 60; ++i) {
    const std::string last = "A" + std::to_string(i - 1);
    chain += "#Const A" + std::to_string(i) + " = " + last + " & " + last + "\n";
  }
  const PreprocessResult doubled = run(chain);
  EXPECT_TRUE(doubled.compile_unknown);
  EXPECT_NE(codes(doubled).find("VBA3007"), std::string::npos);
  size_t held = 0;
  for (const auto& [key, display] : doubled.compile_constants) held += display.size();
  EXPECT_LE(held, 64u * 1024u);

  // Thousands of full-size Like tables over two constants: the unit's Like
  // allowance runs out and the rest are unknown instead of taking minutes.
  std::string flood = "#Const T = \"" + std::string(499, 'a') + "\"\n#Const P = \"" +
                      std::string(498, 'a') + "*\"\n";
  for (int i = 0; i < 3'000; ++i) flood += "#If T Like P Then\n#End If\n";
  const PreprocessResult matched = run(flood);
  ASSERT_NE(codes(matched).find("VBA3001"), std::string::npos);
  // About a thousand of them were decided first (the #If lines start at 3).
  EXPECT_GT(matched.diagnostics.front().line, 3u + 2u * 1000u);
}

}  // namespace
