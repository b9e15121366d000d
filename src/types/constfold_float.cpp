// Floating and Currency constants: the literal readers, the roundings of
// Single, Currency and Long, and the rounding-tie test.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "base/identifier.h"
#include "types/constfold.h"

namespace {

// 2^53: above it a double no longer holds every integer, so a Currency value
// of more ten-thousandths cannot be rounded exactly.
constexpr double kMaxExactInteger = 9007199254740992.0;
constexpr double kHalfTolerance = 1e-9;

double round_half_even(double x) {
  double floor_x = std::floor(x);
  double fraction = x - floor_x;
  if (fraction < 0.5) return floor_x;
  if (fraction > 0.5) return floor_x + 1;
  return std::fmod(floor_x, 2.0) == 0 ? floor_x : floor_x + 1;
}

// Digits with an optional point and an optional exponent (e or E, a sign,
// digits), at least one mantissa digit; nothing else. The form from_chars
// reads, checked first so that nothing it would stop early at passes.
bool is_decimal_float_text(std::string_view text) {
  size_t i = 0;
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent_digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == text.size();
}

// The text read as a decimal floating-point number, "d" and "D" standing for
// the exponent letter; absent when unreadable or beyond the double range. A
// value too small for a double reads as 0.
std::optional<double> read_decimal_float(std::string_view text) {
  std::string normal(text);
  for (char& c : normal) {
    if (c == 'd' || c == 'D') c = 'E';
  }
  if (!is_decimal_float_text(normal)) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  if (end != normal.data() + normal.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    if (normal.find("E-") != std::string::npos) return 0.0;
    return std::nullopt;
  }
  if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The number literal under parentheses and one-character unary "+" and "-",
// with the sign those apply; absent for anything else.
const Literal* signed_number_literal(const Expression& expression, bool& negative) {
  const Expression* e = &expression;
  negative = false;
  while (true) {
    if (const auto* paren = e->get_if<Parenthesized>()) {
      e = paren->inner.get();
    } else if (const auto* prefix = e->get_if<Prefix>()) {
      if (prefix->op == "-") {
        negative = !negative;
      } else if (prefix->op != "+") {
        return nullptr;
      }
      e = prefix->operand.get();
    } else if (const auto* literal = e->get_if<Literal>()) {
      return literal->kind == LiteralKind::Number ? literal : nullptr;
    } else {
      return nullptr;
    }
  }
}

}  // namespace

std::optional<double> round_to_currency(double value) {
  double x = value * 10000.0;
  if (!std::isfinite(x) || std::fabs(x) > kMaxExactInteger) return std::nullopt;
  if (std::fabs(std::fabs(x - std::trunc(x)) - 0.5) < kHalfTolerance) return std::nullopt;
  return round_half_even(x) / 10000.0;
}

std::optional<double> round_to_single(double value) {
  float single = static_cast<float>(value);
  if (std::isinf(single) && !std::isinf(value)) return std::nullopt;
  return static_cast<double>(single);
}

std::optional<double> currency_literal_value(const Expression& expression) {
  bool negative = false;
  const Literal* literal = signed_number_literal(expression, negative);
  if (literal == nullptr || literal->text.empty() || literal->text.back() != '@') {
    return std::nullopt;
  }
  std::string_view digits = literal->text;
  digits.remove_suffix(1);
  auto value = read_decimal_float(digits);
  if (!value) return std::nullopt;
  auto rounded = round_to_currency(*value);
  if (!rounded) return std::nullopt;
  return negative ? -*rounded : *rounded;
}

std::optional<double> floating_literal_value(const Expression& expression) {
  bool negative = false;
  const Literal* literal = signed_number_literal(expression, negative);
  if (literal == nullptr || literal->text.empty()) return std::nullopt;
  std::string_view text = literal->text;
  const char last = text.back();
  if (last == '%' || last == '&' || last == '@' || last == '^') return std::nullopt;
  const bool single = last == '!';
  const bool suffixed = single || last == '#';
  if (suffixed) text.remove_suffix(1);
  if (!suffixed && text.find_first_of(".eEdD") == std::string_view::npos) {
    for (char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
    }
  }
  auto value = read_decimal_float(text);
  if (!value) return std::nullopt;
  if (single) {
    value = round_to_single(*value);
    if (!value) return std::nullopt;
  }
  return negative ? -*value : *value;
}

LongOrText round_to_long(double x) {
  if (std::isfinite(x) && x >= -2147483648.0 && x <= 2147483647.0) {
    return static_cast<int32_t>(round_half_even(x));
  }
  // A double has at most 309 integral digits and, out of the Long range, a
  // short fraction; fixed notation with the shortest round trip fits.
  char buffer[512];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed);
  if (error != std::errc()) throw std::logic_error("a double's fixed text outgrew its buffer");
  return std::string(buffer, end);
}

bool is_rounding_tie(std::string_view type_key, double x) {
  if (!std::isfinite(x)) return true;
  const double eps = type_key == "single" ? 1.1920928955078125e-07 : 2.220446049250313e-16;
  return std::max(std::fabs(x), 1.0) * eps * 8 >= std::fabs(x - (std::floor(x) + 0.5));
}

namespace {

// identifier_key of the static type of an expression at module level.
std::string static_type_key(const ProjectIndex& project, size_t module_index,
                            const Expression& expression) {
  const TypeScope scope{project, module_index, empty_procedure()};
  return identifier_key(infer_expression_type(scope, expression, false));
}

bool allows_integer_division(const std::string& left, const std::string& right) {
  auto numeric = [](const std::string& key) {
    return key == "byte" || key == "long" || key == "integer" || key == "single" ||
           key == "double" || key == "currency";
  };
  if (!numeric(left) || !numeric(right)) return false;
  return !(left == "integer" && (right == "single" || right == "double" || right == "currency"));
}

// A binary result held to the type of the whole operation.
std::optional<double> checked_result(const ProjectIndex& project, size_t module_index,
                                     const Expression& operation, double result) {
  if (!std::isfinite(result)) return std::nullopt;
  const std::string type = static_type_key(project, module_index, operation);
  if (type == "long") {
    if (result != std::trunc(result) || result < -2147483648.0 || result > 2147483647.0) {
      return std::nullopt;
    }
    return result;
  }
  if (type == "currency") return round_to_currency(result);
  if (type == "single") return round_to_single(result);
  if (type == "double") return result;
  return std::nullopt;
}

std::optional<double> integer_division(const ProjectIndex& project, size_t module_index,
                                       const Infix& infix, double left, double right, bool mod) {
  if (!allows_integer_division(static_type_key(project, module_index, *infix.left),
                               static_type_key(project, module_index, *infix.right))) {
    return std::nullopt;
  }
  const LongOrText l = round_to_long(left);
  const LongOrText r = round_to_long(right);
  if (!std::holds_alternative<int32_t>(l) || !std::holds_alternative<int32_t>(r)) {
    return std::nullopt;
  }
  const int32_t a = std::get<int32_t>(l);
  const int32_t b = std::get<int32_t>(r);
  if (b == 0 || (a == std::numeric_limits<int32_t>::min() && b == -1)) return std::nullopt;
  // Both truncate toward zero, so Mod keeps the sign of the dividend as
  // VBA's does: (-7) Mod 2 is -1.
  return mod ? static_cast<double>(a % b) : static_cast<double>(a / b);
}

// The value of a referenced Const by its own type: Currency rounded, Single
// rounded, Single and Double refused on a computed rounding tie; constants
// of any other type are not floating.
std::optional<double> floating_constant_value(const ProjectIndex& project,
                                              const ResolvedConstant& constant,
                                              ConstantResolutionState& state) {
  const Declaration& declaration = *constant.declaration;
  if (!declaration.initializer || declaration.initializer->size() > 256) return std::nullopt;
  std::optional<Expression> initializer = parse_expression_text(*declaration.initializer);
  if (!initializer) return std::nullopt;
  const size_t m = constant.module_index;
  const DeclaredType declared = declaration_declared_type(project.modules[m], declaration);
  const std::string type = declared
                               ? identifier_key(normalize_enum_type(project.enums, m, *declared))
                               : static_type_key(project, m, *initializer);
  std::optional<double> value =
      eval_float_constant(project, constant.module_index, *initializer, state);
  if (!value) return std::nullopt;
  if (type == "currency") return round_to_currency(*value);
  if (type != "single" && type != "double") return std::nullopt;
  if (type == "single") {
    value = round_to_single(*value);
    if (!value) return std::nullopt;
  }
  if (contains_binary_or_type_test(*initializer) && is_rounding_tie(type, *value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<double> eval_float_constant(const ProjectIndex& project, size_t module_index,
                                          const Expression& expression,
                                          ConstantResolutionState& state) {
  if (auto value = currency_literal_value(expression)) return value;
  if (auto value = floating_literal_value(expression)) return value;
  {
    // Integer subexpressions fold with their own chain of visited constants
    // but spend the same budget.
    ConstantResolutionState integral{{}, state.budget, state.missing_enum_values};
    const ConstantEvaluationContext context{integral, project, module_index, 0};
    auto value = eval_integer_constant_resolved(expression, 0, context);
    state.budget = std::min(state.budget, integral.budget);
    if (value) return static_cast<double>(value->value);
  }
  if (expression.is<Identifier>() || expression.is<Member>()) {
    auto constant = resolve_qualified_constant(project, module_index, expression);
    if (!constant || state.budget == 0) return std::nullopt;
    --state.budget;
    const std::pair<size_t, uint64_t> key{constant->module_index,
                                          constant->declaration->span.start};
    if (std::find(state.visited.begin(), state.visited.end(), key) != state.visited.end()) {
      return std::nullopt;
    }
    state.visited.push_back(key);
    auto value = floating_constant_value(project, *constant, state);
    state.visited.pop_back();
    return value;
  }
  if (const auto* prefix = expression.get_if<Prefix>()) {
    if (prefix->op != "-" && prefix->op != "+") return std::nullopt;
    auto operand = eval_float_constant(project, module_index, *prefix->operand, state);
    if (!operand) return std::nullopt;
    return prefix->op == "-" ? -*operand : *operand;
  }
  if (const auto* paren = expression.get_if<Parenthesized>()) {
    return eval_float_constant(project, module_index, *paren->inner, state);
  }
  const auto* infix = expression.get_if<Infix>();
  if (infix == nullptr) return std::nullopt;
  const std::string_view op = infix->op;
  const bool mod = ascii_iequals(op, "mod");
  constexpr std::string_view kOperators = "*+-/\\^";
  if (!mod && (op.size() != 1 || kOperators.find(op[0]) == std::string_view::npos)) {
    return std::nullopt;
  }
  auto left = eval_float_constant(project, module_index, *infix->left, state);
  if (!left) return std::nullopt;
  auto right = eval_float_constant(project, module_index, *infix->right, state);
  if (!right) return std::nullopt;
  std::optional<double> result;
  switch (mod ? 'm' : op[0]) {
    case '*': result = *left * *right; break;
    case '+': result = *left + *right; break;
    case '-': result = *left - *right; break;
    case '/':
      if (*right == 0) return std::nullopt;
      result = *left / *right;
      break;
    case '^': result = std::pow(*left, *right); break;
    default:
      result = integer_division(project, module_index, *infix, *left, *right, mod);
      break;
  }
  if (!result) return std::nullopt;
  return checked_result(project, module_index, expression, *result);
}
