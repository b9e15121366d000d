// The value record of the constant interpreter: its display text, its
// spelling as an expression, the predefined vb constants and the integer
// parses of numeric text.

#include <array>

#include "base/identifier.h"
#include "interpreter/constant_value.h"
#include "syntax/preprocessor.h"

using namespace const_value;

namespace {

// Only the ten ASCII digits count; no other digit class is accepted.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The day count of a Date as its display and literal text: the shortest
// decimal that reads back as the same double, in fixed notation.
std::string day_count_text(const Date& date) {
  // The seconds are divided as doubles: 43,200 seconds give 0.5 and one second gives about
  // 0.0000115740740. This is the continuous count, so 1899-12-29 12:00 (-43,200 seconds) renders
  // as -0.5, not VBA's stored -1.5.
  return shortest_decimal_text(static_cast<double>(date.seconds) / static_cast<double>(kSecondsPerDay));
}

// Keys are compared with the ascii_identifier_key of the looked-up name, so they are written in
// that lower-case form. The tests show that a trailing type character, as in vbTextCompare%, still
// finds its entry.
struct VbConstant {
  std::string_view key;
  int16_t value;
};
// Values may repeat, as vbempty and vbbinarycompare are both 0. The lookup scans in order and
// stops at the first equal key.
constexpr std::array<VbConstant, 21> kVbConstants = {{
    {"vbempty", 0},        {"vbnull", 1},          {"vbinteger", 2},
    {"vblong", 3},         {"vbsingle", 4},        {"vbdouble", 5},
    {"vbcurrency", 6},     {"vbdate", 7},          {"vbstring", 8},
    {"vbobject", 9},       {"vberror", 10},        {"vbboolean", 11},
    {"vbvariant", 12},     {"vbdataobject", 13},   {"vbdecimal", 14},
    {"vbbyte", 17},        {"vbuserdefinedtype", 36}, {"vbarray", 8192},
    {"vbbinarycompare", 0}, {"vbtextcompare", 1},  {"vbusecompareoption", -1},
}};

}  // namespace

MaybeConstValue small_integer_constant(int64_t value) {
  // Both ends are included: 32,767 folds and 32,768 is Unknown.
  if (value < kVbaIntegerMin || value > kVbaIntegerMax) return std::nullopt;
  return Integer{value};
}

MaybeConstValue string_constant(std::string text) {
  // The cap counts bytes of the UTF-8 text, not characters; exactly max_const_string_bytes passes.
  if (text.size() > max_const_string_bytes) return std::nullopt;
  return String{std::move(text)};
}

std::string render_constant(const ConstValue& value) {
  struct Visitor {
    std::string operator()(const Boolean& v) const { return v.value ? "true" : "false"; }
    std::string operator()(const Integer& v) const { return std::to_string(v.value); }
    std::string operator()(const Date& v) const { return "CDate(" + day_count_text(v) + ")"; }
    // Inner quotes are kept as they are, so a text holding one quote renders as three quotes in a
    // row.
    std::string operator()(const String& v) const { return "\"" + v.value + "\""; }
    std::string operator()(const Null&) const { return "Null"; }
    std::string operator()(const Empty&) const { return "Empty"; }
  };
  return std::visit(Visitor{}, value);
}

Expression constant_to_expression(const ConstValue& value) {
  struct Visitor {
    // Booleans become identifiers rather than numbers, so reading them back gives Booleans instead
    // of -1 and 0.
    Expression operator()(const Boolean& v) const { return Identifier{v.value ? "True" : "False", {}}; }
    Expression operator()(const Integer& v) const {
      // A negative value keeps its minus sign inside the literal text, for example "-7".
      return Literal{std::to_string(v.value), {}, LiteralKind::Number};
    }
    Expression operator()(const Date& v) const {
      // The callee and its one number argument get empty spans, like every other node built here.
      Call call{make_expression(Identifier{"CDate", {}}), {}, {}};
      call.arguments.push_back(make_expression(Literal{day_count_text(v), {}, LiteralKind::Number}));
      return call;
    }
    Expression operator()(const String& v) const { return Literal{v.value, {}, LiteralKind::String}; }
    Expression operator()(const Null&) const { return Identifier{"Null", {}}; }
    Expression operator()(const Empty&) const { return Identifier{"Empty", {}}; }
  };
  return std::visit(Visitor{}, value);
}

std::optional<int16_t> vb_constant_value(std::string_view name) {
  // The key is built once and then compared with each table entry in order.
  const std::string key = ascii_identifier_key(name);
  for (const VbConstant& constant : kVbConstants) {
    if (key == constant.key) return constant.value;
  }
  return std::nullopt;
}

std::optional<int64_t> parse_integer_text(std::string_view text) {
  text = trim_unicode_space(text);
  // A '.', 'e' or 'E' anywhere rejects the text before the sign is read, so "1.0" and "1e3" give
  // none even though "1.0" is whole.
  if (text.empty() || text.find_first_of(".eE") != std::string_view::npos) return std::nullopt;
  const bool negative = text.front() == '-';
  if (text.front() == '+' || text.front() == '-') text.remove_prefix(1);
  // A sign with no digits after it, such as "+" or "-", gives none.
  if (text.empty()) return std::nullopt;
  // Accumulated towards the sign so that the most negative value fits.
  int64_t value = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    const int64_t digit = c - '0';
    // Either overflow check ends the parse with none, so "9223372036854775808", one past
    // INT64_MAX, is rejected.
    if (__builtin_mul_overflow(value, int64_t{10}, &value)) return std::nullopt;
    if (__builtin_add_overflow(value, negative ? -digit : digit, &value)) return std::nullopt;
  }
  return value;
}

std::optional<int64_t> val_integer_prefix(std::string_view text) {
  // Val reads across blanks, tabs and line feeds («12 34» is 1234).
  std::string packed;
  for (char c : text) {
    // Removal runs over the whole text, so "1 e 3" becomes "1e3" and is then refused as an
    // exponent. A carriage return is not removed.
    if (c != ' ' && c != '\t' && c != '\n') packed += c;
  }
  if (packed.empty()) return std::nullopt;
  const char first = packed.front();
  // The first packed character may be a bare sign. For "+" or "-x" only the sign is then passed
  // on, and parse_integer_text refuses it.
  if (first != '+' && first != '-' && !is_ascii_digit(first)) return std::nullopt;
  // Scanning starts after the first character, which is the sign or digit already checked.
  size_t end = 1;
  while (end < packed.size() && is_ascii_digit(packed[end])) ++end;
  if (end < packed.size()) {
    // A fraction or an exponent makes the number no whole number Val would
    // give exactly as written.
    const char next = packed[end];
    // 'd' and 'D' count as exponent markers too, but only when a digit or sign follows: "1e" and
    // "1dollar" read as 1, while "2d-1" gives none.
    const bool exponent_marker = next == 'e' || next == 'E' || next == 'd' || next == 'D';
    const char after = end + 1 < packed.size() ? packed[end + 1] : '\0';
    if (next == '.' || (exponent_marker && (is_ascii_digit(after) || after == '+' || after == '-'))) {
      return std::nullopt;
    }
  }
  // Whatever follows the digit run, such as ",000" in "1,000", is dropped; the run itself must
  // still fit in 64 bits.
  return parse_integer_text(std::string_view(packed).substr(0, end));
}
