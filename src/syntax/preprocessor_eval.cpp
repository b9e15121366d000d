// Three-valued evaluation of conditional-compilation conditions: the
// operators, the conversion functions, the condition tokenizer and the
// precedence-climbing evaluator. Every case an operator does not decide is
// unknown, and unknown anywhere makes the whole condition unknown.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "base/identifier.h"
#include "base/like.h"
#include "base/result.h"
#include "syntax/lexer.h"
#include "syntax/preprocessor.h"
#include "syntax/vba_date.h"

using namespace compile_const;

namespace {

// 2^53. Every integer up to this magnitude is exact in a double, so the integer checks below use
// it as the largest magnitude they accept.
constexpr double kTwoPow53 = 9007199254740992.0;

bool is_ascii_digit(uint32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The isfinite test keeps NaN and the infinities out; trunc(inf) equals inf and would otherwise
// pass.
bool is_integral(double x) { return std::isfinite(x) && std::trunc(x) == x; }

// A finite integer of magnitude at most 2^53, as a signed 64-bit integer.
std::optional<int64_t> to_exact_integer(double x) {
  // Within ±2^53 the value is an exact integer and fits int64_t with room to spare, so the cast
  // loses nothing. For example, 3.0 gives 3, while 3.5 or 1e16 give nothing.
  if (!is_integral(x) || std::fabs(x) > kTwoPow53) return std::nullopt;
  return static_cast<int64_t>(x);
}

// The nearest single-precision value, or nothing beyond the single range.
std::optional<double> to_single(double x) {
  // Values beyond the single range are refused rather than turned into an infinity.
  if (!std::isfinite(x) || std::fabs(x) > FLT_MAX) return std::nullopt;
  // The round trip through float yields the nearest single as a double; 0.1 comes back as a
  // slightly different double.
  return static_cast<double>(static_cast<float>(x));
}

// Currency: four decimals, ties refused as undecidable.
std::optional<double> to_currency(double x) {
  // The value is scaled to ten-thousandths. For example, x = 1.23456 gives y = 12345.6, which
  // rounds to 12346, and the result is 1.2346.
  const double y = x * 10000.0;
  if (!std::isfinite(y) || std::fabs(y) > kTwoPow53) return std::nullopt;
  // A scaled fraction within 1e-9 of one half counts as a tie and is refused. For example, 0.00005
  // scales to about 0.5 and is unknown, because the scaled double may sit on either side of the
  // tie.
  if (std::fabs(std::fabs(y - std::trunc(y)) - 0.5) < 1e-9) return std::nullopt;
  return round_half_even(y) / 10000.0;
}

int compare_numbers(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

MaybeCompileValue compare_values(CompileOperator op, const CompileConstValue& left,
                                 const CompileConstValue& right, bool text_compare) {
  // Null on either side yields Null before any type is checked, so Null = "a" is Null rather than
  // unknown.
  if (std::holds_alternative<Null>(left) || std::holds_alternative<Null>(right)) return Null{};
  const bool left_date = std::holds_alternative<Date>(left);
  const bool right_date = std::holds_alternative<Date>(right);
  if (left_date || right_date) {
    const bool left_numeric =
        std::holds_alternative<Number>(left) || std::holds_alternative<TypedNumber>(left);
    // Beside a Date, the left operand may be a Date, or a Number or TypedNumber when the right is
    // the Date; a String or Boolean beside a Date is unknown.
    if (!left_date && !(left_numeric && right_date)) return std::nullopt;
    // Both sides must lie in the date range. A numeric side is read with compile_value_to_number,
    // which is sure to succeed for Number, TypedNumber and Date.
    if (!is_date_serial_in_range(left) || !is_date_serial_in_range(right)) return std::nullopt;
    const double a = left_date ? std::get<Date>(left).serial : *compile_value_to_number(left);
    const double b = right_date ? std::get<Date>(right).serial : *compile_value_to_number(right);
    return Boolean{comparison_holds(op, compare_numbers(a, b))};
  }
  const auto* left_string = std::get_if<String>(&left);
  const auto* right_string = std::get_if<String>(&right);
  if (left_string && right_string) {
    std::optional<bool> result =
        compare_compile_strings(op, left_string->value, right_string->value, text_compare);
    if (!result) return std::nullopt;
    return Boolean{*result};
  }
  // Booleans read as -1 or 0 and Empty as 0, so True < 0 holds and Empty = 0 is True. Strings
  // beside numbers give nothing here and are unknown.
  const std::optional<double> a = compile_value_to_number(left);
  const std::optional<double> b = compile_value_to_number(right);
  if (!a || !b) return std::nullopt;
  if (std::holds_alternative<TypedNumber>(left) || std::holds_alternative<TypedNumber>(right)) {
    // A typed number's exact VBA type is not modelled: only equality is sure.
    if (*a != *b) return std::nullopt;
    // For example, 1% = 1 and 1% <= 1 are True, while 1% < 2 is unknown because the operands
    // differ.
    return Boolean{comparison_holds(op, 0)};
  }
  return Boolean{comparison_holds(op, compare_numbers(*a, *b))};
}

MaybeCompileValue logical_operator(CompileOperator op, const CompileConstValue& left,
                                   const CompileConstValue& right) {
  const auto* left_bool = std::get_if<Boolean>(&left);
  const auto* right_bool = std::get_if<Boolean>(&right);
  // Two Booleans combine logically. A Boolean beside a number combines bit by bit as -1 or 0, so
  // True And 3 is the Number 3.
  if (left_bool && right_bool) return Boolean{logical_operator_holds(op, left_bool->value, right_bool->value)};
  // A typed operand is refused before any bits are combined.
  if (std::holds_alternative<TypedNumber>(left) || std::holds_alternative<TypedNumber>(right)) {
    return std::nullopt;
  }
  const std::optional<double> x = compile_value_to_number(left);
  const std::optional<double> y = compile_value_to_number(right);
  if (!x || !y) return std::nullopt;
  const std::optional<int64_t> a = to_exact_integer(*x);
  const std::optional<int64_t> b = to_exact_integer(*y);
  // Both operands must be exact integers within ±2^53; 1.5 Or 2 is unknown.
  if (!a || !b) return std::nullopt;
  return Number{static_cast<double>(bitwise_operator_result(op, *a, *b))};
}

MaybeCompileValue concatenate(const CompileConstValue& left, const CompileConstValue& right) {
  // String, Empty and Null join as texts; Null & Null stays Null.
  auto text_of = [](const CompileConstValue& v) -> std::optional<std::string_view> {
    if (const auto* s = std::get_if<String>(&v)) return std::string_view(s->value);
    if (std::holds_alternative<Empty>(v) || std::holds_alternative<Null>(v)) return std::string_view();
    return std::nullopt;
  };
  const std::optional<std::string_view> a = text_of(left);
  const std::optional<std::string_view> b = text_of(right);
  if (!a || !b) return std::nullopt;
  // Null is an empty text beside a String or Empty, so Null & "a" is "a". Only two Nulls stay
  // Null. Numbers and Booleans are unknown.
  if (std::holds_alternative<Null>(left) && std::holds_alternative<Null>(right)) return Null{};
  std::string joined(*a);
  joined += *b;
  return String{std::move(joined)};
}

std::optional<double> apply_arithmetic(CompileOperator op, double a, double b) {
  double result = 0;
  switch (op) {
    case CompileOperator::Add: result = a + b; break;
    case CompileOperator::Subtract: result = a - b; break;
    case CompileOperator::Multiply: result = a * b; break;
    case CompileOperator::Divide: result = a / b; break;
    case CompileOperator::Power: result = std::pow(a, b); break;
    default: throw InternalError("not an arithmetic operator");
  }
  // Overflow, division by zero and 0/0 all give non-finite results, so 1/0 and 10^400 are unknown
  // rather than an infinity or NaN.
  if (!std::isfinite(result)) return std::nullopt;
  return result;
}

MaybeCompileValue date_arithmetic(CompileOperator op, const CompileConstValue& left,
                                  const CompileConstValue& right) {
  const bool left_date = std::holds_alternative<Date>(left);
  const bool right_date = std::holds_alternative<Date>(right);
  // The operand beside a Date reads as a number; Null makes the result Null.
  // A Date reads as its serial.
  auto read = [](const CompileConstValue& v) -> std::optional<double> {
    if (const auto* n = std::get_if<Number>(&v)) return n->value;
    if (const auto* t = std::get_if<TypedNumber>(&v)) return t->value;
    if (std::holds_alternative<Empty>(v)) return 0.0;
    if (const auto* d = std::get_if<Date>(&v)) return d->serial;
    return std::nullopt;
  };
  // Null is checked before the operands are read, so Null beside a Date yields Null whatever the
  // operator.
  if (std::holds_alternative<Null>(left) || std::holds_alternative<Null>(right)) return Null{};
  const std::optional<double> a = read(left);
  const std::optional<double> b = read(right);
  // A String, Boolean or Nothing beside a Date is unknown. A TypedNumber is accepted here, unlike
  // in plain arithmetic.
  if (!a || !b) return std::nullopt;
  const std::optional<double> result = apply_arithmetic(op, *a, *b);
  if (!result) return std::nullopt;
  // Date + 1 and 1 - Date are Dates, and are unknown outside the range. Date - Date is a Number of
  // days. Multiply, Divide and Power give a Number of the serials.
  switch (op) {
    case CompileOperator::Add: return make_date_value(*result);
    case CompileOperator::Subtract:
      if (left_date && right_date) return Number{*result};
      return make_date_value(*result);
    default: return Number{*result};
  }
}

MaybeCompileValue arithmetic(CompileOperator op, const CompileConstValue& left,
                             const CompileConstValue& right) {
  if (op == CompileOperator::Add) {
    const auto* a = std::get_if<String>(&left);
    const auto* b = std::get_if<String>(&right);
    // Only Add joins two Strings: "a" + "b" is "ab". "a" + 1 reaches compile_value_to_number and
    // is unknown.
    if (a && b) return String{a->value + b->value};
  }
  // Dates are handled before the TypedNumber refusal, so a typed number beside a Date still
  // computes.
  if (std::holds_alternative<Date>(left) || std::holds_alternative<Date>(right)) {
    return date_arithmetic(op, left, right);
  }
  // Because this precedes the Null check, 1% + Null is unknown, not Null.
  if (std::holds_alternative<TypedNumber>(left) || std::holds_alternative<TypedNumber>(right)) {
    return std::nullopt;
  }
  if (std::holds_alternative<Null>(left) || std::holds_alternative<Null>(right)) return Null{};
  const std::optional<double> a = compile_value_to_number(left);
  const std::optional<double> b = compile_value_to_number(right);
  if (!a || !b) return std::nullopt;
  const std::optional<double> result = apply_arithmetic(op, *a, *b);
  if (!result) return std::nullopt;
  return Number{*result};
}

// A 32-bit operand of `\` and Mod, rounded to the nearest integer.
std::optional<int64_t> to_long_operand(double x) {
  constexpr double kLow = -2147483648.0;
  constexpr double kHigh = 2147483647.0;
  // The range is checked once before rounding and once after. 2147483647.5 passes the first check
  // but rounds half-even to 2147483648 and is refused by the second.
  if (!std::isfinite(x) || x < kLow || x > kHigh) return std::nullopt;
  const double r = round_half_even(x);
  if (r < kLow || r > kHigh) return std::nullopt;
  return static_cast<int64_t>(r);
}

MaybeCompileValue integer_division(CompileOperator op, const CompileConstValue& left,
                                   const CompileConstValue& right) {
  if (std::holds_alternative<TypedNumber>(left) || std::holds_alternative<TypedNumber>(right)) {
    return std::nullopt;
  }
  if (std::holds_alternative<Null>(left) || std::holds_alternative<Null>(right)) return Null{};
  const std::optional<double> x = compile_value_to_number(left);
  const std::optional<double> y = compile_value_to_number(right);
  if (!x || !y) return std::nullopt;
  const std::optional<int64_t> a = to_long_operand(*x);
  const std::optional<int64_t> b = to_long_operand(*y);
  if (!a || !b || *b == 0) return std::nullopt;
  // Both operands are 32-bit values held in 64 bits: no overflow. The
  // remainder of the truncated division takes the sign of the dividend, as
  // VBA's Mod does (-7 Mod 3 is -1, 7 Mod -3 is 1).
  if (op == CompileOperator::IntegerDivide) return Number{static_cast<double>(*a / *b)};
  return Number{static_cast<double>(*a % *b)};
}

MaybeCompileValue like_operator(const CompileConstValue& left, const CompileConstValue& right,
                                bool text_compare) {
  if (std::holds_alternative<Null>(left) || std::holds_alternative<Null>(right)) return Null{};
  const auto* text = std::get_if<String>(&left);
  const auto* pattern = std::get_if<String>(&right);
  if (!text || !pattern) return std::nullopt;
  // Equal texts with no wildcard match even under Option Compare Text; text comparison otherwise
  // leaves Like undecided.
  if (text->value == pattern->value && !pattern_has_wildcards(pattern->value)) return Boolean{true};
  if (text_compare) return std::nullopt;
  const std::optional<bool> matched = like_match(text->value, pattern->value);
  // like_match gives nothing when it cannot decide, and then the Like is unknown.
  if (!matched) return std::nullopt;
  return Boolean{*matched};
}

// The number of UTF-16 code units of UTF-8 text.
uint64_t utf16_length(std::string_view text) {
  uint64_t units = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t length = 0;
    const uint32_t code_point = decode_utf8_at(text, pos, &length);
    // Code points above U+FFFF count two units, so "a" followed by one emoji is 3.
    units += code_point > 0xFFFF ? 2 : 1;
    pos += length;
  }
  return units;
}

}  // namespace

namespace {

struct OperatorText {
  std::string_view text;
  CompileOperator op;
};
// The word entries are lower case, and compile_operator_from_text matches them ASCII
// case-insensitively, so "MOD" and "Mod" both find Mod.
constexpr OperatorText kOperatorTexts[] = {
    {"^", CompileOperator::Power},        {"*", CompileOperator::Multiply},
    {"/", CompileOperator::Divide},       {"\\", CompileOperator::IntegerDivide},
    {"mod", CompileOperator::Mod},        {"+", CompileOperator::Add},
    {"-", CompileOperator::Subtract},     {"&", CompileOperator::Concatenate},
    {"=", CompileOperator::Equal},        {"<>", CompileOperator::NotEqual},
    {"<", CompileOperator::Less},         {">", CompileOperator::Greater},
    {"<=", CompileOperator::LessEqual},   {">=", CompileOperator::GreaterEqual},
    {"is", CompileOperator::Is},          {"like", CompileOperator::Like},
    {"and", CompileOperator::And},        {"or", CompileOperator::Or},
    {"xor", CompileOperator::Xor},        {"eqv", CompileOperator::Eqv},
    {"imp", CompileOperator::Imp},
};

}  // namespace

std::optional<CompileOperator> compile_operator_from_text(std::string_view text) {
  // A linear scan over 21 exact entries, so the order of the table does not matter.
  for (const OperatorText& entry : kOperatorTexts) {
    if (ascii_iequals(text, entry.text)) return entry.op;
  }
  return std::nullopt;
}

bool is_comparison_operator(CompileOperator op) {
  switch (op) {
    case CompileOperator::Equal: case CompileOperator::NotEqual: case CompileOperator::Less:
    case CompileOperator::Greater: case CompileOperator::LessEqual: case CompileOperator::GreaterEqual:
      return true;
    default:
      return false;
  }
}

bool comparison_holds(CompileOperator op, int ordering) {
  switch (op) {
    case CompileOperator::Equal: return ordering == 0;
    case CompileOperator::NotEqual: return ordering != 0;
    case CompileOperator::Less: return ordering < 0;
    case CompileOperator::Greater: return ordering > 0;
    case CompileOperator::LessEqual: return ordering <= 0;
    case CompileOperator::GreaterEqual: return ordering >= 0;
    // The throw marks a call with a non-comparison; compare_values is only reached for the six
    // comparisons.
    default: throw InternalError("not a comparison operator");
  }
}

bool logical_operator_holds(CompileOperator op, bool left, bool right) {
  switch (op) {
    case CompileOperator::And: return left && right;
    case CompileOperator::Or: return left || right;
    case CompileOperator::Xor: return left != right;
    case CompileOperator::Eqv: return left == right;
    case CompileOperator::Imp: return !left || right;
    default: throw InternalError("not a logical operator");
  }
}

int64_t bitwise_operator_result(CompileOperator op, int64_t left, int64_t right) {
  switch (op) {
    case CompileOperator::And: return left & right;
    case CompileOperator::Or: return left | right;
    case CompileOperator::Xor: return left ^ right;
    // Eqv and Imp follow from the Boolean laws bit by bit: 0 Eqv 0 is -1, and 5 Imp 5 is ~5 | 5,
    // which is -1.
    case CompileOperator::Eqv: return ~(left ^ right);
    case CompileOperator::Imp: return ~left | right;
    default: throw InternalError("not a logical operator");
  }
}

bool pattern_has_wildcards(std::string_view pattern) {
  // These are the four characters that make a Like pattern more than a literal text.
  return pattern.find_first_of("#*?[") != std::string_view::npos;
}

std::optional<bool> compare_compile_strings(CompileOperator op, std::string_view left,
                                            std::string_view right, bool text_compare) {
  int ordering = 0;
  // Equal texts decide every comparison, even under text compare or with non-ASCII bytes. Only
  // unequal texts need an order.
  if (left != right) {
    // Case-insensitive order is not modelled, so unequal texts under text compare are unknown.
    if (text_compare) return std::nullopt;
    for (char c : left) {
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    }
    for (char c : right) {
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    }
    // Plain byte order on ASCII: "B" < "a" holds, and "a" < "ab" holds because a proper prefix
    // sorts first.
    ordering = left < right ? -1 : 1;  // byte order; a proper prefix first
  }
  return comparison_holds(op, ordering);
}

MaybeCompileValue compile_negate(const CompileConstValue& operand) {
  // A negated Date is a new Date and is unknown when the negated serial leaves the range.
  if (const auto* d = std::get_if<Date>(&operand)) return make_date_value(-d->serial);
  if (std::holds_alternative<String>(operand) || std::holds_alternative<Null>(operand) ||
      std::holds_alternative<Nothing>(operand)) {
    return std::nullopt;
  }
  // Only Boolean, Number, TypedNumber and Empty remain, and each has a number: -True is 1 and
  // -Empty is -0.
  return Number{-*compile_value_to_number(operand)};
}

MaybeCompileValue compile_not(const CompileConstValue& operand) {
  if (const auto* b = std::get_if<Boolean>(&operand)) return Boolean{!b->value};
  if (const auto* n = std::get_if<Number>(&operand)) {
    const std::optional<int64_t> integer = to_exact_integer(n->value);
    // Not works bit by bit on exact integers: Not 0 is -1, and Not 1.5 is unknown.
    if (!integer) return std::nullopt;
    return Number{static_cast<double>(~*integer)};
  }
  if (std::holds_alternative<Empty>(operand)) return Number{-1.0};
  if (std::holds_alternative<Null>(operand)) return Null{};
  // TypedNumber, String, Date and Nothing fall through to unknown.
  return std::nullopt;
}

MaybeCompileValue apply_compile_operator(CompileOperator op, const CompileConstValue& left,
                                         const CompileConstValue& right, bool text_compare) {
  switch (op) {
    case CompileOperator::Power:
    case CompileOperator::Multiply:
    case CompileOperator::Divide:
    case CompileOperator::Add:
    case CompileOperator::Subtract:
      return arithmetic(op, left, right);
    case CompileOperator::IntegerDivide:
    case CompileOperator::Mod:
      return integer_division(op, left, right);
    case CompileOperator::Concatenate:
      return concatenate(left, right);
    case CompileOperator::Is:
      // Only Nothing Is Nothing is decided; every other Is is unknown.
      if (std::holds_alternative<Nothing>(left) && std::holds_alternative<Nothing>(right)) {
        return Boolean{true};
      }
      return std::nullopt;
    case CompileOperator::Like:
      return like_operator(left, right, text_compare);
    case CompileOperator::And:
    case CompileOperator::Or:
    case CompileOperator::Xor:
    case CompileOperator::Eqv:
    case CompileOperator::Imp:
      return logical_operator(op, left, right);
    default:
      // The six comparisons reach compare_values through the default branch.
      if (is_comparison_operator(op)) return compare_values(op, left, right, text_compare);
      throw InternalError("unhandled conditional-compilation operator");
  }
}

// ---------------------------------------------------------------------------
// Conversion functions

const MaybeCompileValue* lookup_win64_constant(const CompileConstValueMap& constants) {
  // Keys are stored lower-cased without type characters, so the exact key "win64" finds the
  // constant however it was written.
  const auto it = constants.find("win64");
  return it == constants.end() ? nullptr : &it->second;
}

bool is_win64_truthy(const CompileConstValueMap& constants) {
  const MaybeCompileValue* entry = lookup_win64_constant(constants);
  if (entry == nullptr || !entry->has_value()) return false;
  const CompileConstValue& value = **entry;
  if (const auto* b = std::get_if<Boolean>(&value)) return b->value;
  // Any nonzero number counts as True. Strings, Dates, Empty, Null and Nothing count as False, as
  // does an unknown or absent win64.
  if (const auto* n = std::get_if<Number>(&value)) return n->value != 0.0 || std::isnan(n->value);
  if (const auto* t = std::get_if<TypedNumber>(&value)) return t->value != 0.0 || std::isnan(t->value);
  return false;
}

MaybeCompileValue eval_conversion_function(std::string_view name, const CompileConstValue& argument,
                                           const CompileConstValueMap& constants) {
  // CVar passes any value through unchanged.
  if (name == "cvar") return argument;
  if (name == "cstr") {
    if (const auto* b = std::get_if<Boolean>(&argument)) return String{b->value ? "True" : "False"};
    if (std::holds_alternative<String>(argument)) return argument;
    if (std::holds_alternative<Empty>(argument)) return String{};
    if (std::holds_alternative<Number>(argument) || std::holds_alternative<TypedNumber>(argument)) {
      const double x = *compile_value_to_number(argument);
      // Numbers convert only when they are non-negative integers, so CStr(1) is "1" while CStr(-1)
      // and CStr(0.5) are unknown.
      if (x < 0 || !is_integral(x)) return std::nullopt;
      return String{shortest_decimal_text(x)};
    }
    return std::nullopt;
  }
  if (name == "cbool") {
    if (std::holds_alternative<Boolean>(argument)) return argument;
    if (std::holds_alternative<Number>(argument) || std::holds_alternative<TypedNumber>(argument)) {
      // Any nonzero number is True, and 0 is False.
      return Boolean{*compile_value_to_number(argument) != 0.0 ||
                     std::isnan(*compile_value_to_number(argument))};
    }
    if (const auto* s = std::get_if<String>(&argument)) {
      // Strings convert when they spell true or false ASCII case-insensitively, or are exactly
      // "#TRUE#" or "#FALSE#"; CBool("yes") is unknown.
      if (ascii_iequals(s->value, "true") || s->value == "#TRUE#") return Boolean{true};
      if (ascii_iequals(s->value, "false") || s->value == "#FALSE#") return Boolean{false};
      return std::nullopt;
    }
    if (std::holds_alternative<Empty>(argument)) return Boolean{false};
    return std::nullopt;
  }
  if (name == "cdate") {
    if (std::holds_alternative<Boolean>(argument)) return std::nullopt;
    return convert_to_date(argument);
  }
  if (name == "len" || name == "lenb") {
    if (std::holds_alternative<Null>(argument)) return Null{};
    const auto* s = std::get_if<String>(&argument);
    if (!s) return std::nullopt;
    // Len counts UTF-16 units, not bytes, and LenB is twice that.
    const uint64_t units = utf16_length(s->value);
    if (name == "len") return TypedNumber{static_cast<double>(units)};
    // LenB is refused once twice the unit count reaches 2^30.
    if (units * 2 >= (uint64_t{1} << 30)) return std::nullopt;
    return TypedNumber{static_cast<double>(units * 2)};
  }

  // The numeric functions below refuse Strings and Dates. Null and Nothing are refused at the next
  // step, because they have no number.
  if (std::holds_alternative<String>(argument) || std::holds_alternative<Date>(argument)) {
    return std::nullopt;
  }
  const std::optional<double> number = compile_value_to_number(argument);
  if (!number) return std::nullopt;
  const double x = *number;
  // r is rounded half to even for the integer conversions: CInt(2.5) is 2, CByte(255.5) rounds to
  // 256 and is unknown, and CInt(True) is -1.
  const double r = round_half_even(x);
  auto typed_if = [](bool ok, double value) -> MaybeCompileValue {
    if (!ok) return std::nullopt;
    return TypedNumber{value};
  };
  if (name == "abs") return TypedNumber{std::fabs(x)};
  if (name == "fix") return TypedNumber{std::trunc(x)};
  if (name == "int") return TypedNumber{std::floor(x)};
  if (name == "sgn") return TypedNumber{x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0)};
  if (name == "cdbl") return TypedNumber{x};
  if (name == "csng") {
    const std::optional<double> single = to_single(x);
    // CSng keeps only values a single holds exactly: CSng(0.5) is 0.5, while CSng(0.1) is unknown.
    return typed_if(single && *single == x, x);
  }
  if (name == "cbyte") return typed_if(!(r > 255.0 || r < 0.0), r);
  if (name == "cint") return typed_if(r >= -32768.0 && r <= 32767.0, r);
  if (name == "clng") return typed_if(r >= -2147483648.0 && r <= 2147483647.0, r);
  if (name == "clnglng") return typed_if(std::fabs(r) <= kTwoPow53, r);
  if (name == "clngptr") {
    // CLngPtr has the LongLong range when win64 is truthy and the Long range otherwise.
    if (is_win64_truthy(constants)) return typed_if(std::fabs(r) <= kTwoPow53, r);
    return typed_if(r >= -2147483648.0 && r <= 2147483647.0, r);
  }
  if (name == "ccur") {
    const std::optional<double> currency = to_currency(x);
    if (!currency) return std::nullopt;
    return TypedNumber{*currency};
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Condition tokens

namespace {

enum class ConditionTokenKind : uint8_t { Value, Identifier, Operator, OpenParen, CloseParen };

struct ConditionToken {
  ConditionTokenKind kind = ConditionTokenKind::Value;
  CompileConstValue value;  // Value
  std::string name;         // Identifier: lower-cased, without its type character
  // Operator: unary or infix; `op` is meaningful for infix operators only.
  bool is_not = false;
  bool is_minus = false;
  std::optional<CompileOperator> op;
};

ConditionToken operator_token(std::optional<CompileOperator> op) {
  ConditionToken token;
  token.kind = ConditionTokenKind::Operator;
  token.op = op;
  return token;
}

ConditionToken value_token(CompileConstValue value) {
  ConditionToken token;
  token.kind = ConditionTokenKind::Value;
  token.value = std::move(value);
  return token;
}

class ConditionTokenizer {
 public:
  ConditionTokenizer(std::string_view text, const CompileConstValueMap& constants)
      : text_(text), constants_(constants) {}

  enum class Step : uint8_t { Token, End, Failed };

  // Reads the next token into `out`. Failed when a character or literal is
  // not understood (the whole condition is then unknown).
  Step next(ConditionToken& out) {
    while (pos_ < text_.size()) {
      size_t length = 0;
      const uint32_t c = decode_utf8_at(text_, pos_, &length);
      if (is_vba_whitespace(c)) {
        pos_ += length;
        continue;
      }
      return next_token(c, length, out) ? Step::Token : Step::Failed;
    }
    return Step::End;
  }

 private:
  bool next_token(uint32_t c, size_t length, ConditionToken& out) {
    // next is the raw byte after the current one. It is compared only with ASCII characters, so a
    // multi-byte character never matches.
    const char next = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    if (c == '#') return date_literal(out);
    if (c == '"') return string_literal(out);
    // A point followed by a digit starts a number, so .5 reads as 0.5.
    if (is_ascii_digit(c) || (c == '.' && is_ascii_digit(static_cast<unsigned char>(next)))) {
      return decimal_literal(out);
    }
    // & followed by H or O starts a hex or octal literal; any other & is concatenation.
    if (c == '&' && (next == 'H' || next == 'h' || next == 'O' || next == 'o')) {
      return radix_literal(out);
    }
    // Every non-ASCII start begins a name, so letters outside ASCII can form constant names.
    if (is_ascii_letter(c) || c == '_' || c >= 0x80) return name(out);
    // pos_ passes the first character here, and the two-character operators step over their second
    // byte as well.
    pos_ += length;
    switch (c) {
      case '(': out = ConditionToken{}; out.kind = ConditionTokenKind::OpenParen; return true;
      case ')': out = ConditionToken{}; out.kind = ConditionTokenKind::CloseParen; return true;
      case '<':
        if (next == '=') { ++pos_; out = operator_token(CompileOperator::LessEqual); return true; }
        if (next == '>') { ++pos_; out = operator_token(CompileOperator::NotEqual); return true; }
        out = operator_token(CompileOperator::Less);
        return true;
      case '>':
        if (next == '=') { ++pos_; out = operator_token(CompileOperator::GreaterEqual); return true; }
        out = operator_token(CompileOperator::Greater);
        return true;
      case '=': out = operator_token(CompileOperator::Equal); return true;
      case '&': out = operator_token(CompileOperator::Concatenate); return true;
      case '+': out = operator_token(CompileOperator::Add); return true;
      case '-': {
        ConditionToken token = operator_token(CompileOperator::Subtract);
        token.is_minus = true;
        out = std::move(token);
        return true;
      }
      case '*': out = operator_token(CompileOperator::Multiply); return true;
      case '/': out = operator_token(CompileOperator::Divide); return true;
      case '\\': out = operator_token(CompileOperator::IntegerDivide); return true;
      case '^': out = operator_token(CompileOperator::Power); return true;
      // Any other character, such as a comma, a lone ! or a semicolon, makes the whole condition
      // unknown.
      default: return false;
    }
  }

  bool date_literal(ConditionToken& out) {
    // The date text runs to the next #, and no escape exists inside it.
    const size_t close = text_.find('#', pos_ + 1);
    if (close == std::string_view::npos) return false;
    MaybeCompileValue date = parse_date_literal(text_.substr(pos_ + 1, close - pos_ - 1));
    if (!date) return false;
    out = value_token(std::move(*date));
    pos_ = close + 1;
    return true;
  }

  bool string_literal(ConditionToken& out) {
    std::string content;
    size_t pos = pos_ + 1;
    while (true) {
      // A doubled quote inside the literal is one quote, so "a""b" reads as a"b. A string without
      // a closing quote fails.
      const size_t quote = text_.find('"', pos);
      if (quote == std::string_view::npos) return false;
      content.append(text_.substr(pos, quote - pos));
      if (quote + 1 < text_.size() && text_[quote + 1] == '"') {
        content += '"';
        pos = quote + 2;
        continue;
      }
      pos_ = quote + 1;
      break;
    }
    out = value_token(String{std::move(content)});
    return true;
  }

  char peek(size_t pos) const { return pos < text_.size() ? text_[pos] : '\0'; }

  bool caret_is_type_character(size_t pos) const {
    return peek(pos) == '^' && type_character_ends_identifier(text_, pos, false);
  }

  bool decimal_literal(ConditionToken& out) {
    const size_t start = pos_;
    size_t pos = pos_;
    bool seen_point = false;
    // Only one point is taken, so 1.2.3 reads 1.2 and then .3 as a second value. That leftover
    // token makes the condition unknown.
    while (pos < text_.size()) {
      const char c = text_[pos];
      if (is_ascii_digit(static_cast<unsigned char>(c))) {
        ++pos;
      } else if (c == '.' && !seen_point) {
        seen_point = true;
        ++pos;
      } else {
        break;
      }
    }
    bool has_exponent = false;
    const char e = peek(pos);
    if (e == 'd' || e == 'D' || e == 'e' || e == 'E') {
      size_t exponent = pos + 1;
      if (peek(exponent) == '+' || peek(exponent) == '-') ++exponent;
      // An exponent letter must be followed by digits; 1e and 1e+ fail the whole condition rather
      // than reading as 1 followed by a name.
      if (!is_ascii_digit(static_cast<unsigned char>(peek(exponent)))) return false;
      while (is_ascii_digit(static_cast<unsigned char>(peek(exponent)))) ++exponent;
      has_exponent = true;
      pos = exponent;
    }
    const bool integer_form = !seen_point && !has_exponent;
    std::string literal(text_.substr(start, pos - start));
    // The D exponent form is rewritten to E because read_decimal_number accepts only e or E.
    for (char& c : literal) {
      if (c == 'd' || c == 'D') c = 'E';
    }
    const std::optional<double> read = read_decimal_number(literal);
    // Literals above 2^53 fail, so 1e16 makes the condition unknown.
    if (!read || std::fabs(*read) > kTwoPow53) return false;
    const double value = *read;
    pos_ = pos;

    const char type = peek(pos);
    MaybeCompileValue result;
    switch (type) {
      case '!': {
        ++pos_;
        const std::optional<double> single = to_single(value);
        if (!single) return false;
        result = TypedNumber{*single};
        break;
      }
      case '#':
        ++pos_;
        result = Number{value};
        break;
      case '%':
        if (!integer_form) return false;  // an untaken `%` is no token at all
        ++pos_;
        // The literal itself never carries a sign, since minus is its own token, so only the upper
        // bound is checked.
        if (value > 32767.0) return false;
        result = TypedNumber{value};
        break;
      case '&':
        if (!integer_form) {
          result = Number{value};  // the `&` is the concatenation operator
          break;
        }
        ++pos_;
        if (value > 2147483647.0) return false;
        result = TypedNumber{value};
        break;
      case '@': {
        ++pos_;
        const std::optional<double> currency = to_currency(value);
        if (!currency) return false;
        result = TypedNumber{*currency};
        break;
      }
      case '^':
        // A ^ that is a type character makes a LongLong, which exists only when win64 is truthy.
        // Otherwise the literal fails. A ^ that is not a type character stays as the Power
        // operator, as in 2^3.
        if (integer_form && caret_is_type_character(pos)) {
          ++pos_;
          if (!is_win64_truthy(constants_)) return false;
          result = TypedNumber{value};
        } else {
          result = Number{value};
        }
        break;
      default:
        result = Number{value};
        break;
    }
    out = value_token(std::move(*result));
    return true;
  }

  bool radix_literal(ConditionToken& out) {
    // next_token has already seen H or O at pos_ + 1, so that byte exists.
    const bool hex = text_[pos_ + 1] == 'H' || text_[pos_ + 1] == 'h';
    size_t pos = pos_ + 2;
    uint64_t value = 0;
    size_t digits = 0;
    while (pos < text_.size()) {
      const char c = text_[pos];
      unsigned digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<unsigned>(c - '0');
      } else if (hex && c >= 'a' && c <= 'f') {
        digit = static_cast<unsigned>(c - 'a' + 10);
      } else if (hex && c >= 'A' && c <= 'F') {
        digit = static_cast<unsigned>(c - 'A' + 10);
      } else {
        break;
      }
      // Octal stops at 8 or 9 and leaves that digit to be read as the next token.
      if (!hex && digit > 7) break;
      const unsigned shift = hex ? 4 : 3;
      // The check comes before the shift, so a literal that needs more than 64 bits fails instead
      // of losing its high digits.
      if (value > (UINT64_MAX >> shift)) return false;  // overflow
      value = (value << shift) | digit;
      ++digits;
      ++pos;
    }
    if (digits == 0) return false;
    pos_ = pos;
    constexpr uint64_t kTwoPow32 = uint64_t{1} << 32;
    const char type = peek(pos);
    MaybeCompileValue result;
    if (type == '%') {
      ++pos_;
      if (value > 0xFFFF) return false;
      // Integer literals wrap as 16-bit: &HFFFF% is -1 and &H8000% is -32768.
      result = TypedNumber{value >= 0x8000 ? static_cast<double>(value) - 65536.0 : static_cast<double>(value)};
    } else if (type == '&') {
      ++pos_;
      if (value >= kTwoPow32) return false;
      result = TypedNumber{(value & 0x80000000u) ? static_cast<double>(value) - 4294967296.0
                                                 : static_cast<double>(value)};
    } else if (type == '!' || type == '#' || type == '@') {
      return false;
    } else if (type == '^' && caret_is_type_character(pos)) {
      ++pos_;
      if (!is_win64_truthy(constants_)) return false;
      // The 64 bits are read as signed, so all sixteen F digits give -1. The result must then lie
      // within ±2^53.
      const auto signed_value = static_cast<int64_t>(value);
      if (signed_value > static_cast<int64_t>(kTwoPow53) || signed_value < -static_cast<int64_t>(kTwoPow53)) {
        return false;
      }
      result = TypedNumber{static_cast<double>(signed_value)};
    } else if (value <= 0xFFFF) {
      result = Number{value >= 0x8000 ? static_cast<double>(value) - 65536.0 : static_cast<double>(value)};
    } else if (value < kTwoPow32) {
      result = Number{(value & 0x80000000u) ? static_cast<double>(value) - 4294967296.0
                                            : static_cast<double>(value)};
    } else {
      return false;
    }
    out = value_token(std::move(*result));
    return true;
  }

  bool name(ConditionToken& out) {
    const size_t start = pos_;
    size_t pos = pos_;
    while (pos < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos]);
      // Bytes from 0x80 up are taken whole, so a UTF-8 sequence stays inside the name.
      if (is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c >= 0x80) {
        ++pos;
      } else {
        break;
      }
    }
    const std::string word = unicode_lowercase(text_.substr(start, pos - start));
    const char type = peek(pos);
    // One type character is read and left out of the key, so x$, x% and x all name the same
    // constant.
    if (type == '!' || type == '#' || type == '$' || type == '%' || type == '&' || type == '@' ||
        caret_is_type_character(pos)) {
      ++pos;
    }
    pos_ = pos;
    // A name is never one of the symbol operators, so only the word operators
    // can match here.
    if (const std::optional<CompileOperator> op = compile_operator_from_text(word)) {
      out = operator_token(*op);
      return true;
    }
    // Not has no infix op, so the infix loop stops at it and eval_operand reads it as a unary
    // operator.
    if (word == "not") {
      ConditionToken token = operator_token(std::nullopt);
      token.is_not = true;
      out = std::move(token);
    } else if (word == "true" || word == "false") {
      out = value_token(Boolean{word == "true"});
    } else if (word == "null") {
      out = value_token(Null{});
    } else if (word == "empty") {
      out = value_token(Empty{});
    } else if (word == "nothing") {
      out = value_token(Nothing{});
    } else {
      ConditionToken token;
      token.kind = ConditionTokenKind::Identifier;
      token.name = word;
      out = std::move(token);
    }
    return true;
  }

  std::string_view text_;
  const CompileConstValueMap& constants_;
  size_t pos_ = 0;
};

// ---------------------------------------------------------------------------
// Evaluation by precedence climbing

// Binding levels of the infix operators; a higher level binds more tightly.
// `\` ranks above Mod, as in VBA: (7 \ 2) Mod 3.
int infix_level(CompileOperator op) {
  // Levels 6 and 13 belong to no infix operator; they are the operand levels of Not and negation.
  switch (op) {
    case CompileOperator::Imp: return 1;
    case CompileOperator::Eqv: return 2;
    case CompileOperator::Xor: return 3;
    case CompileOperator::Or: return 4;
    case CompileOperator::And: return 5;
    case CompileOperator::Equal: case CompileOperator::NotEqual: case CompileOperator::Less:
    case CompileOperator::Greater: case CompileOperator::LessEqual: case CompileOperator::GreaterEqual:
    case CompileOperator::Is: case CompileOperator::Like:
      return 7;
    case CompileOperator::Concatenate: return 8;
    case CompileOperator::Add: case CompileOperator::Subtract: return 9;
    case CompileOperator::Mod: return 10;
    case CompileOperator::IntegerDivide: return 11;
    case CompileOperator::Multiply: case CompileOperator::Divide: return 12;
    case CompileOperator::Power: return 14;
  }
  return 0;
}
// Not takes comparisons and tighter operators as its operand: Not a = b is Not (a = b), while Not
// a And b is (Not a) And b.
constexpr int kNotOperandLevel = 6;
// Negation takes only ^ into its operand: -2 ^ 2 is -(2 ^ 2), which is -4, while -2 * 3 is (-2) *
// 3.
constexpr int kNegationOperandLevel = 13;

bool is_conversion_function_name(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "abs",  "fix",  "int",  "len",   "sgn",   "ccur",  "cdbl",    "cint",   "clng",
      "csng", "cstr", "cvar", "lenb",  "cbool", "cbyte", "cdate", "clnglng", "clngptr"};
  for (std::string_view candidate : kNames) {
    if (name == candidate) return true;
  }
  return false;
}

// Tokens are read one at a time as the evaluator advances, so memory stays
// bounded by the nesting, not by the length of the condition.
struct ConditionParser {
  ConditionTokenizer& tokenizer;
  const CompileConstValueMap& constants;
  ConditionBudget& budget;
  bool text_compare = false;
  uint32_t depth = 0;
  // The ConditionParser owns this token. eval_operand moves it out before advance overwrites it.
  ConditionToken token;       // the current token, when has_token
  bool has_token = false;
  // This flag stays set once raised. advance then reads nothing more, so evaluate_condition sees
  // the failure.
  bool failed = false;        // the tokenizer met text it does not understand

  void advance() {
    // Clearing the flag first means the end of the text or a failure leaves no stale token behind.
    has_token = false;
    if (failed) return;
    switch (tokenizer.next(token)) {
      case ConditionTokenizer::Step::Token: has_token = true; break;
      case ConditionTokenizer::Step::End: break;
      case ConditionTokenizer::Step::Failed: failed = true; break;
    }
  }

  // Takes `units` of work from the budget; false when it is spent.
  bool charge(uint64_t units) { return take(budget.remaining, units); }
  bool charge_like_cells(uint64_t cells) { return take(budget.like_cells, cells); }

  // A charge equal to what remains also fails and empties the budget. Once it is zero, every later
  // charge fails, including one of zero units.
  static bool take(uint64_t& remaining, uint64_t units) {
    if (units >= remaining) {
      remaining = 0;
      return false;
    }
    remaining -= units;
    return true;
  }

  const ConditionToken* current() const { return has_token ? &token : nullptr; }
  bool at(ConditionTokenKind kind) const { return has_token && token.kind == kind; }
};

// A value during evaluation: one the evaluation made, or a constant of the
// map read in place. The map does not change while a condition is
// evaluated, so a constant is never copied just to be compared or joined.
struct Operand {
  MaybeCompileValue made;
  const CompileConstValue* constant = nullptr;

  static Operand unknown() { return Operand{}; }
  // A borrowed constant takes precedence. An Operand with neither a constant nor a made value is
  // unknown.
  const CompileConstValue* value() const { return constant != nullptr ? constant : made ? &*made : nullptr; }
  explicit operator bool() const { return value() != nullptr; }
  const CompileConstValue& operator*() const { return *value(); }
};

Operand made(MaybeCompileValue value) { return Operand{std::move(value), nullptr}; }

Operand eval_compile_expression(ConditionParser& parser, int min_level);

// Making a string byte (a joined text, a conversion's result, a constant's
// value copied into a #Const) costs as much as the budget grants per byte of
// the unit's text. So the strings that a unit's conditions hold at once, and
// those its #Const lines keep, stay within about the size of the text;
// otherwise doublings of one long constant would hold many times the text in
// memory.
constexpr uint64_t kConditionBudgetPerByte = 64;

uint64_t string_bytes(const CompileConstValue& value) {
  const auto* s = std::get_if<String>(&value);
  return s == nullptr ? 0 : s->value.size();
}

// Unlike string_bytes, this also counts a Date's display text, because comparisons and conversions
// read it.
uint64_t text_cost(const CompileConstValue& value) {
  if (const auto* s = std::get_if<String>(&value)) return s->value.size();
  if (const auto* d = std::get_if<Date>(&value)) return d->display_text.size();
  return 0;
}

// The work of an infix operator: the texts it reads, and the bytes of the
// string that & and + build.
uint64_t operator_cost(CompileOperator op, const CompileConstValue& left, const CompileConstValue& right) {
  // For example, "ab" & "cde" costs 1 + 2 + 3 + 64 × 5 = 326.
  uint64_t cost = 1 + text_cost(left) + text_cost(right);
  if (op == CompileOperator::Concatenate || op == CompileOperator::Add) {
    cost += kConditionBudgetPerByte * (string_bytes(left) + string_bytes(right));
  }
  return cost;
}

// The cells of the match table a Like builds; the matcher itself refuses
// tables above kMaxLikeCells, which then cost nothing.
uint64_t like_cells(const CompileConstValue& left, const CompileConstValue& right) {
  const auto* text = std::get_if<String>(&left);
  const auto* pattern = std::get_if<String>(&right);
  if (!text || !pattern) return 0;
  const uint64_t rows = pattern->value.size() + 1;
  const uint64_t columns = text->value.size() + 1;
  if (rows > kMaxLikeCells || columns > kMaxLikeCells || rows * columns > kMaxLikeCells) return 0;
  return rows * columns;
}

// Guards the recursion: deeper nesting than kMaxConditionDepth is unknown.
Operand eval_nested(ConditionParser& parser, int min_level) {
  // At the limit the whole subtree is unknown. Every caller checks for unknown, so the whole
  // condition becomes unknown.
  if (parser.depth >= kMaxConditionDepth) return Operand::unknown();
  ++parser.depth;
  Operand value = eval_compile_expression(parser, min_level);
  --parser.depth;
  return value;
}

Operand eval_operand(ConditionParser& parser) {
  if (!parser.has_token) return Operand::unknown();
  // The token is moved out before advance, because advance reads the following token into
  // parser.token.
  ConditionToken token = std::move(parser.token);
  parser.advance();
  switch (token.kind) {
    case ConditionTokenKind::Value:
      if (!parser.charge(1 + text_cost(token.value))) return Operand::unknown();
      return made(std::move(token.value));
    case ConditionTokenKind::Identifier: {
      // Only a conversion function name directly followed by ( is a call. Any other name followed
      // by ( reads as a constant, and the ( left over then makes the condition unknown.
      if (parser.at(ConditionTokenKind::OpenParen) && is_conversion_function_name(token.name)) {
        parser.advance();
        const Operand argument = eval_nested(parser, 0);
        if (!argument || !parser.at(ConditionTokenKind::CloseParen)) return Operand::unknown();
        parser.advance();
        // The argument's text is paid for as the function reads it, and a String result is paid
        // per byte at the next step.
        if (!parser.charge(1 + text_cost(*argument))) return Operand::unknown();
        MaybeCompileValue result = eval_conversion_function(token.name, *argument, parser.constants);
        if (result && !parser.charge(kConditionBudgetPerByte * string_bytes(*result))) {
          return Operand::unknown();
        }
        return made(std::move(result));
      }
      const auto it = parser.constants.find(token.name);
      // A name missing from the map, or one whose value is unknown, makes the operand unknown.
      if (it == parser.constants.end() || !it->second) return Operand::unknown();
      if (!parser.charge(1)) return Operand::unknown();
      // The constant is borrowed in place and costs 1 however long its value is.
      return Operand{std::nullopt, &*it->second};
    }
    case ConditionTokenKind::OpenParen: {
      Operand inner = eval_nested(parser, 0);
      if (!inner || !parser.at(ConditionTokenKind::CloseParen)) return Operand::unknown();
      parser.advance();
      return inner;
    }
    case ConditionTokenKind::Operator:
      if (token.is_minus) {
        const Operand operand = eval_nested(parser, kNegationOperandLevel);
        if (!operand) return Operand::unknown();
        return made(compile_negate(*operand));
      }
      if (token.is_not) {
        const Operand operand = eval_nested(parser, kNotOperandLevel);
        if (!operand) return Operand::unknown();
        return made(compile_not(*operand));
      }
      // An infix operator in operand position, such as a leading * or a unary +, is unknown.
      return Operand::unknown();
    case ConditionTokenKind::CloseParen:
      return Operand::unknown();
  }
  return Operand::unknown();
}

Operand eval_compile_expression(ConditionParser& parser, int min_level) {
  Operand left = eval_operand(parser);
  if (!left) return Operand::unknown();
  while (parser.has_token) {
    // The loop stops at anything that is not an infix operator, such as ), Not or a value. A
    // caller then either consumes it or, at the top, treats it as a leftover.
    if (parser.token.kind != ConditionTokenKind::Operator || !parser.token.op) break;
    const CompileOperator op = *parser.token.op;
    const int level = infix_level(op);
    if (level < min_level) break;
    parser.advance();
    // The right side is read at level + 1, so operators of one level group from the left: 8 - 2 -
    // 1 is 5, and 2 ^ 3 ^ 2 is 64.
    const Operand right = eval_nested(parser, level + 1);
    if (!right) return Operand::unknown();
    // The cost is taken before the operator runs, so a spent budget stops a long join before it is
    // built.
    if (!parser.charge(operator_cost(op, *left, *right))) return Operand::unknown();
    // A Like also pays its match-table cells from the separate like_cells allowance.
    if (op == CompileOperator::Like && !parser.charge_like_cells(like_cells(*left, *right))) {
      return Operand::unknown();
    }
    left = made(apply_compile_operator(op, *left, *right, parser.text_compare));
    if (!left) return Operand::unknown();
  }
  return left;
}

}  // namespace

ConditionBudget make_condition_budget(uint64_t text_bytes) {
  // A generous floor for small units, and a linear allowance per byte.
  constexpr uint64_t kFloor = 1'000'000;
  // The limit keeps kFloor + 64 × text_bytes from overflowing 64 bits.
  const uint64_t limit = (UINT64_MAX - kFloor) / kConditionBudgetPerByte;
  // About a thousand of the largest tables the matcher decides (a quarter of
  // a second at most).
  constexpr uint64_t kLikeCells = 1024 * kMaxLikeCells;
  // For example, 10,000 bytes of text grant 1,000,000 + 640,000 = 1,640,000 units.
  return ConditionBudget{kFloor + kConditionBudgetPerByte * std::min(text_bytes, limit), kLikeCells};
}

MaybeCompileValue evaluate_condition(std::string_view text, const CompileConstValueMap& constants,
                                     bool text_compare, ConditionBudget* budget) {
  ConditionBudget own_budget;
  if (budget == nullptr) {
    // A condition evaluated alone gets a fresh budget sized from its own text.
    own_budget = make_condition_budget(text.size());
    budget = &own_budget;
  }
  ConditionTokenizer tokenizer(text, constants);
  // The fields are set in order: tokenizer, constants, budget, text_compare, depth 0, an empty
  // token, no token, not failed.
  ConditionParser parser{tokenizer, constants, *budget, text_compare, 0, ConditionToken{}, false, false};
  // This primes the first token, which eval_operand expects to find in parser.token.
  parser.advance();
  Operand value = eval_compile_expression(parser, 0);
  // Tokens left over, or text the tokenizer refused anywhere, make it unknown.
  if (!value || parser.has_token || parser.failed) return std::nullopt;
  // A value made during evaluation is moved out, so only a borrowed constant needs copying.
  if (value.constant == nullptr) return std::move(value.made);
  // The value of a constant leaves as a copy of its own (a #Const keeps it).
  if (!parser.charge(kConditionBudgetPerByte * string_bytes(*value.constant))) return std::nullopt;
  return *value.constant;
}

std::vector<std::string> condition_unknown_names(std::string_view text,
                                                 const CompileConstValueMap& constants) {
  std::vector<std::string> names;
  ConditionTokenizer tokenizer(text, constants);
  ConditionToken token;
  // Whether the last name is a conversion function shows at the next token.
  bool pending = false;
  // Reading stops at the end or at the first failure, and the names met before a failure are still
  // returned.
  while (tokenizer.next(token) == ConditionTokenizer::Step::Token) {
    // The name just pushed is withdrawn when ( follows it and it names a conversion function. For
    // example, CInt(x) > a yields x and a when neither is known.
    if (pending && token.kind == ConditionTokenKind::OpenParen &&
        is_conversion_function_name(names.back())) {
      names.pop_back();
    }
    pending = false;
    if (token.kind != ConditionTokenKind::Identifier) continue;
    const auto it = constants.find(token.name);
    // Known constants are skipped; missing names and names with unknown values are kept, repeats
    // included.
    if (it != constants.end() && it->second) continue;
    names.push_back(std::move(token.name));
    pending = true;
  }
  return names;
}
