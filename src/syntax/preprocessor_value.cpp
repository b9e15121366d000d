// Values of conditional-compilation constants: names, literal texts, date
// literals and the texts the values print as.

#include <array>
#include <charconv>
#include <cmath>

#include "base/identifier.h"
#include "base/result.h"
#include "syntax/lexer.h"
#include "syntax/preprocessor.h"
#include "syntax/vba_date.h"

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal exponent of the first significant digit of a syntactically
// valid decimal text; used only to tell an overflow from an underflow.
int64_t leading_decimal_exponent(std::string_view text) {
  size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  int64_t integer_digits = 0;
  // INT64_MIN means no non-zero digit has been seen yet; an all-zero mantissa leaves only the
  // written exponent.
  int64_t first_significant = INT64_MIN;  // exponent of the first non-zero digit
  for (; pos < text.size() && is_ascii_digit(text[pos]); ++pos) {
    if (first_significant == INT64_MIN && text[pos] != '0') first_significant = integer_digits;
    ++integer_digits;
  }
  int64_t exponent_of_first = 0;
  if (first_significant != INT64_MIN) {
    // A digit at index k of n integer digits has exponent n − k − 1. In "12.5e3" the 1 gives 1,
    // and adding the written 3 gives 4, as 1.25e4 says.
    exponent_of_first = integer_digits - first_significant - 1;
  }
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    int64_t fraction_index = 0;
    for (; pos < text.size() && is_ascii_digit(text[pos]); ++pos, ++fraction_index) {
      if (first_significant == INT64_MIN && text[pos] != '0') {
        first_significant = 0;
        // The first non-zero fraction digit at index i has exponent −(i + 1): in "0.00123" the 1
        // sits at index 2, giving −3.
        exponent_of_first = -(fraction_index + 1);
      }
    }
  }
  int64_t exponent = 0;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    for (; pos < text.size(); ++pos) {
      // The text was already validated, so every character left is a digit. Growth stops past a
      // billion, so huge exponents cannot overflow yet still exceed any double's range.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[pos] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return exponent_of_first + exponent;
}

// Accepts a sign, then digits with an optional point that needs a digit on at least one side (".5"
// and "5." pass, "." fails), then an optional exponent with at least one digit. Nothing may
// follow, so "1e" and "inf" fail.
bool is_decimal_number_text(std::string_view text) {
  size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  size_t digits = 0;
  while (pos < text.size() && is_ascii_digit(text[pos])) ++pos, ++digits;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && is_ascii_digit(text[pos])) ++pos, ++digits;
  }
  if (digits == 0) return false;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    size_t exponent_digits = 0;
    while (pos < text.size() && is_ascii_digit(text[pos])) ++pos, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return pos == text.size();
}

constexpr double kTwoPow53 = 9007199254740992.0;

}  // namespace

std::optional<double> read_decimal_number(std::string_view text) {
  if (!is_decimal_number_text(text)) return std::nullopt;
  const bool negative = !text.empty() && text.front() == '-';
  std::string_view body = text;
  // std::from_chars rejects a leading plus sign, so it is dropped; a minus is left for from_chars
  // to read.
  if (!body.empty() && body.front() == '+') body.remove_prefix(1);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value,
                                         std::chars_format::general);
  // Out of range is either overflow or underflow, and the leading exponent tells them apart:
  // "1e999" gives nothing and "-1e-999" gives negative zero.
  if (ec == std::errc::result_out_of_range) {
    if (leading_decimal_exponent(text) >= 0) return std::nullopt;  // too large
    return negative ? -0.0 : 0.0;
  }
  if (ec != std::errc() || ptr != body.data() + body.size()) return std::nullopt;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and −2.5 has the odd floor −3 so
// gives −2.
double round_half_even(double value) {
  if (!std::isfinite(value)) return value;
  const double floor_value = std::floor(value);
  const double difference = value - floor_value;
  if (difference < 0.5) return floor_value;
  if (difference > 0.5) return floor_value + 1.0;
  return std::fmod(floor_value, 2.0) == 0.0 ? floor_value : floor_value + 1.0;
}

// to_chars with a format but no precision writes the shortest digits that read back to the same
// double, here without an exponent: 0.1 prints as "0.1".
std::string shortest_decimal_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // A fixed-notation double needs at most 309 integer digits or 330 or so
  // fraction digits.
  std::array<char, 512> buffer;
  const auto [ptr, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (ec != std::errc()) throw InternalError("number text does not fit its buffer");
  return std::string(buffer.data(), ptr);
}

// A name becomes its key by trimming, dropping one trailing type declaration character and
// lowercasing, provided it lexes with no diagnostics as a single identifier. " Debug% " gives
// "debug", while two type characters or a second token give nothing.
std::optional<std::string> const_name_key(std::string_view name) {
  name = trim_unicode_space(name);
  if (!name.empty() && is_type_declaration_character(name.back())) {
    name.remove_suffix(1);
    if (!name.empty() && is_type_declaration_character(name.back())) return std::nullopt;
  }
  LexResult lexed = tokenize(name, 4);
  if (!lexed.diagnostics.empty()) return std::nullopt;
  const Token* identifier = nullptr;
  for (const Token& token : lexed.tokens) {
    if (token.kind == TokenKind::Newline || token.kind == TokenKind::End) continue;
    if (token.kind != TokenKind::Identifier || identifier != nullptr) return std::nullopt;
    identifier = &token;
  }
  if (identifier == nullptr) return std::nullopt;
  return unicode_lowercase(identifier->text);
}

MaybeCompileValue parse_const_literal(std::string_view text, uint64_t depth) {
  using namespace compile_const;
  // depth counts CDate nesting; past eight levels the literal gives nothing rather than recursing
  // further.
  if (depth >= 8 || text.empty()) return std::nullopt;
  if (ascii_iequals(text, "true")) return Boolean{true};
  if (ascii_iequals(text, "false")) return Boolean{false};
  if (ascii_iequals(text, "empty")) return Empty{};
  if (ascii_iequals(text, "null")) return Null{};
  if (ascii_iequals(text, "nothing")) return Nothing{};
  if (text.size() >= 6 && starts_with_ascii_ci(text, "cdate(") && text.back() == ')') {
    // The parenthesised text is itself parsed as a literal and then converted. "CDate(1.5)" gives
    // a date of serial 1.5, and a quoted string inside gives nothing since strings do not convert.
    MaybeCompileValue inner = parse_const_literal(text.substr(6, text.size() - 7), depth + 1);
    if (!inner) return std::nullopt;
    return convert_to_date(*inner);
  }
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    std::string value;
    const std::string_view body = text.substr(1, text.size() - 2);
    for (size_t i = 0; i < body.size(); ++i) {
      value += body[i];
      // A doubled quote stands for one quote: the body a""b becomes a"b.
      if (body[i] == '"' && i + 1 < body.size() && body[i + 1] == '"') ++i;
    }
    return String{std::move(value)};
  }
  if (text.size() >= 2 && text.front() == '#' && text.back() == '#') {
    return parse_date_literal(text.substr(1, text.size() - 2));
  }
  std::optional<double> number = read_decimal_number(text);
  // Magnitudes above 2^53, beyond which not every integer is exact in a double, are rejected.
  if (!number || std::fabs(*number) > kTwoPow53) return std::nullopt;
  return Number{*number};
}

MaybeCompileValue parse_date_literal(std::string_view text) {
  std::optional<VbaDateTime> date = parse_vba_date_text(text);
  if (!date) return std::nullopt;
  return compile_const::Date{date_time_display_text(*date), date_time_serial(*date)};
}

std::string compile_value_display_text(const CompileConstValue& value) {
  using namespace compile_const;
  struct Visitor {
    // Number and TypedNumber print alike; a Date prints its stored text, which is either the #...#
    // form or CDate(serial).
    std::string operator()(const Boolean& v) const { return v.value ? "True" : "False"; }
    std::string operator()(const Number& v) const { return shortest_decimal_text(v.value); }
    std::string operator()(const TypedNumber& v) const { return shortest_decimal_text(v.value); }
    std::string operator()(const String& v) const { return v.value; }
    std::string operator()(const Empty&) const { return "Empty"; }
    std::string operator()(const Null&) const { return "Null"; }
    std::string operator()(const Nothing&) const { return "Nothing"; }
    std::string operator()(const Date& v) const { return v.display_text; }
  };
  return std::visit(Visitor{}, value);
}

std::vector<std::pair<std::string, std::string>> render_compile_constants(
    const CompileConstValueMap& constants) {
  std::vector<std::pair<std::string, std::string>> rendered;
  for (const auto& [key, value] : constants) {
    // Entries without a value are skipped, and the order follows the map's iteration.
    if (value) rendered.emplace_back(key, compile_value_display_text(*value));
  }
  return rendered;
}

std::optional<double> compile_value_to_number(const CompileConstValue& value) {
  using namespace compile_const;
  // True counts as −1 and Empty as 0; strings, Null, Nothing and dates give nothing.
  if (const auto* b = std::get_if<Boolean>(&value)) return b->value ? -1.0 : 0.0;
  if (const auto* n = std::get_if<Number>(&value)) return n->value;
  if (const auto* t = std::get_if<TypedNumber>(&value)) return t->value;
  if (std::holds_alternative<Empty>(value)) return 0.0;
  return std::nullopt;
}

bool is_date_serial_in_range(const CompileConstValue& value) {
  using namespace compile_const;
  // Anything that is not a number or a date, Boolean and Empty included, counts as out of range.
  if (const auto* n = std::get_if<Number>(&value)) return is_date_serial_value_in_range(n->value);
  if (const auto* t = std::get_if<TypedNumber>(&value)) return is_date_serial_value_in_range(t->value);
  if (const auto* d = std::get_if<Date>(&value)) return is_date_serial_value_in_range(d->serial);
  return false;
}

MaybeCompileValue make_date_value(double serial) {
  if (!is_date_serial_value_in_range(serial)) return std::nullopt;
  // A date made from a number prints as CDate(serial), so 1.5 gives "CDate(1.5)"; serials outside
  // the range give nothing.
  return compile_const::Date{"CDate(" + shortest_decimal_text(serial) + ")", serial};
}

MaybeCompileValue convert_to_date(const CompileConstValue& value) {
  using namespace compile_const;
  if (std::holds_alternative<Date>(value)) return value;
  if (const auto* n = std::get_if<Number>(&value)) return make_date_value(n->value);
  if (const auto* t = std::get_if<TypedNumber>(&value)) return make_date_value(t->value);
  return std::nullopt;
}
