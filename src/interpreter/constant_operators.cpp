// VBA's binary operators folded over constant values. The domains are
// narrower than VBA's: Integer results stay in the 16-bit range, "\" folds
// only when exact, "/" never folds, text ordering folds only where it does
// not depend on the locale. Everything outside is Unknown.

#include "base/like.h"
#include "interpreter/constant_value.h"
#include "syntax/preprocessor.h"

using namespace const_value;

namespace {

using Op = CompileOperator;

bool is_logical(Op op) {
  return op == Op::And || op == Op::Or || op == Op::Xor || op == Op::Eqv || op == Op::Imp;
}

template <class T>
bool is(const ConstValue& value) {
  return std::holds_alternative<T>(value);
}

std::optional<bool> boolean_of(const ConstValue& value) {
  if (const auto* b = std::get_if<Boolean>(&value)) return b->value;
  return std::nullopt;
}

int compare(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Null with anything: comparisons, Like, Xor and Eqv give Null; And, Or and
// Imp decide where the known side alone fixes the answer.
MaybeConstValue null_operation(Op op, const ConstValue& left, const ConstValue& right) {
  if (is_comparison_operator(op) || op == Op::Like || op == Op::Xor || op == Op::Eqv) return Null{};
  // The side that is not Null, or Null when both are: a Boolean or Null
  // decides, any other variant is Unknown.
  const bool left_null = is<Null>(left);
  const ConstValue& other = left_null ? right : left;
  if (!is<Null>(other) && !is<Boolean>(other)) return std::nullopt;
  const std::optional<bool> known = boolean_of(other);
  switch (op) {
    case Op::And:
      if (known == false) return Boolean{false};
      return Null{};
    case Op::Or:
      if (known == true) return Boolean{true};
      return Null{};
    case Op::Imp:
      // Null Imp True and False Imp Null are True whatever Null stands for.
      if (left_null && known == true) return Boolean{true};
      if (!left_null && known == false) return Boolean{true};
      return Null{};
    default:
      return std::nullopt;
  }
}

MaybeConstValue string_operation(Op op, std::string left, std::string_view right, const Module* module) {
  if (op == Op::Add || op == Op::Concatenate) {
    if (left.size() + right.size() > max_const_string_bytes) return std::nullopt;
    left += right;
    return String{std::move(left)};
  }
  const bool binary = is_binary_compare_mode(module);
  if (op == Op::Like) {
    if (!binary) return std::nullopt;
    const std::optional<bool> matched = like_match(left, right);
    if (!matched) return std::nullopt;
    return Boolean{*matched};
  }
  if (!is_comparison_operator(op)) return std::nullopt;
  const std::optional<bool> holds = compare_compile_strings(op, left, right, !binary);
  if (!holds) return std::nullopt;
  return Boolean{*holds};
}

// An Integer beside a Date counts whole days.
std::optional<int64_t> date_side_seconds(const ConstValue& value) {
  if (const auto* d = std::get_if<Date>(&value)) return stored_date_seconds(d->seconds);
  if (const auto* i = std::get_if<Integer>(&value)) {
    int64_t seconds = 0;
    if (__builtin_mul_overflow(i->value, kSecondsPerDay, &seconds)) return std::nullopt;
    return seconds;
  }
  return std::nullopt;
}

MaybeConstValue date_operation(Op op, const ConstValue& left, const ConstValue& right) {
  const std::optional<int64_t> a = date_side_seconds(left);
  const std::optional<int64_t> b = date_side_seconds(right);
  if (!a || !b) return std::nullopt;
  const bool left_date = is<Date>(left);
  const bool right_date = is<Date>(right);
  if (is_comparison_operator(op)) return Boolean{comparison_holds(op, compare(*a, *b))};
  int64_t result = 0;
  if (op == Op::Add) {
    if (left_date && right_date) return std::nullopt;
    if (__builtin_add_overflow(*a, *b, &result)) return std::nullopt;
    return date_of_stored_seconds(result);
  }
  if (op == Op::Subtract) {
    if (!left_date) return std::nullopt;  // a number minus a Date
    if (__builtin_sub_overflow(*a, *b, &result)) return std::nullopt;
    if (!right_date) return date_of_stored_seconds(result);
    // Date minus Date: the days between them, only when whole; not held to
    // the 16-bit range.
    if (result % kSecondsPerDay != 0) return std::nullopt;
    return Integer{result / kSecondsPerDay};
  }
  return std::nullopt;
}

std::optional<int64_t> number_of(const ConstValue& value) {
  if (const auto* b = std::get_if<Boolean>(&value)) return b->value ? -1 : 0;
  if (const auto* i = std::get_if<Integer>(&value)) return i->value;
  if (is<Empty>(value)) return 0;
  return std::nullopt;
}

// L ^ R by repeated squaring; none on a 64-bit overflow.
std::optional<int64_t> checked_power(int64_t base, int64_t exponent) {
  int64_t result = 1;
  while (exponent > 0) {
    if ((exponent & 1) != 0 && __builtin_mul_overflow(result, base, &result)) return std::nullopt;
    exponent >>= 1;
    // With bits left, a base whose square overflows makes the result overflow.
    if (exponent > 0 && __builtin_mul_overflow(base, base, &base)) return std::nullopt;
  }
  return result;
}

MaybeConstValue numeric_operation(Op op, const ConstValue& left, const ConstValue& right) {
  const std::optional<int64_t> a = number_of(left);
  const std::optional<int64_t> b = number_of(right);
  if (!a || !b) return std::nullopt;
  const int64_t l = *a;
  const int64_t r = *b;
  if (is_comparison_operator(op)) return Boolean{comparison_holds(op, compare(l, r))};
  if (is_logical(op)) return small_integer_constant(bitwise_operator_result(op, l, r));
  int64_t result = 0;
  switch (op) {
    case Op::Add:
      if (__builtin_add_overflow(l, r, &result)) return std::nullopt;
      return small_integer_constant(result);
    case Op::Subtract:
      if (__builtin_sub_overflow(l, r, &result)) return std::nullopt;
      return small_integer_constant(result);
    case Op::Multiply:
      if (__builtin_mul_overflow(l, r, &result)) return std::nullopt;
      return small_integer_constant(result);
    case Op::IntegerDivide:
      // Only exact quotients fold; an inexact one stays undecided rather than
      // truncated.
      if (r == 0 || (l == INT64_MIN && r == -1) || l % r != 0) return std::nullopt;
      return small_integer_constant(l / r);
    case Op::Power: {
      if (r < 0 || r >= (int64_t{1} << 32)) return std::nullopt;
      const std::optional<int64_t> power = checked_power(l, r);
      if (!power) return std::nullopt;
      return small_integer_constant(*power);
    }
    case Op::Mod:
      if (l < 0 || r <= 0) return std::nullopt;
      return small_integer_constant(l % r);
    default:
      return std::nullopt;  // & and Like of numbers, / always
  }
}

}  // namespace

bool is_binary_compare_mode(const Module* module) {
  return module != nullptr && module->options.compare_valid && module->options.compare_mode == "Binary";
}

MaybeConstValue evaluate_binary_operator(std::string_view op_text, ConstValue left, ConstValue right,
                                         const Module* module) {
  const std::optional<Op> op = compile_operator_from_text(op_text);
  if (!op || *op == Op::Divide || *op == Op::Is) return std::nullopt;
  if (is<Null>(left) || is<Null>(right)) return null_operation(*op, left, right);
  if (is<String>(left) && is<String>(right)) {
    return string_operation(*op, std::move(std::get<String>(left).value), std::get<String>(right).value,
                            module);
  }
  if (is<Date>(left) || is<Date>(right)) return date_operation(*op, left, right);
  if (is_logical(*op)) {
    const std::optional<bool> a = boolean_of(left);
    const std::optional<bool> b = boolean_of(right);
    if (a && b) return Boolean{logical_operator_holds(*op, *a, *b)};
  }
  return numeric_operation(*op, left, right);
}
