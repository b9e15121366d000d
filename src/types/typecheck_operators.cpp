// The result types of VBA's operators on operand types, and the types of
// number literals: VBA's own rules, narrowed to what type names decide.

#include <algorithm>

#include "base/identifier.h"
#include "container/source.h"
#include "types/typecheck.h"

namespace {

// Operand types are compared in their normal form ('host-dependentvariant',
// 'string*10').
bool is_variant_like(std::string_view t) {
  return t == "variant" || t.starts_with("host-dependentvariant");
}
// Boolean counts as integral; LongPtr does not and is not scalar either, so arithmetic, logical
// and concatenation operators on it give Variant.
bool is_integral(std::string_view t) {
  return t == "byte" || t == "boolean" || t == "integer" || t == "long" || t == "longlong";
}
bool is_small_integral(std::string_view t) {
  return t == "byte" || t == "boolean" || t == "integer";
}
bool is_floating(std::string_view t) { return t == "single" || t == "double"; }
bool is_string_type(std::string_view t) {
  return t == "string" || (t.size() >= 7 && t.starts_with("string*"));
}
bool is_scalar(std::string_view t) {
  // Scalar leaves out Variant, Object, LongPtr, Decimal and user types, which send most operators
  // to Variant.
  return is_integral(t) || is_floating(t) || t == "currency" || is_string_type(t) || t == "date";
}

// A decimal integer: one optional sign, then ASCII digits only.
bool is_decimal_integer(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether a decimal integer text lies in -32768 to 32767 (leading zeros
// allowed, no overflow on long digit runs).
bool fits_integer(std::string_view text) {
  // Needs a non-empty decimal integer, which is_decimal_integer checks first; more than five
  // digits fails before any arithmetic, so the sum cannot overflow: '-32768' fits, '32768' does
  // not, and '000012' reads as 12.
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  if (text.size() > 5) return false;
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return negative ? value <= 32768 : value <= 32767;
}

// Byte pairs stay Byte and Boolean pairs Boolean, other mixes of Byte, Boolean and Integer give
// Integer, a LongLong with a scalar gives LongLong, other scalar pairs Long, and anything else
// Variant: Byte And Long gives Long.
TypeText logical_result(std::string_view l, std::string_view r) {
  if (is_variant_like(l) || is_variant_like(r)) return "Variant";
  if (l == "boolean" && r == "boolean") return "Boolean";
  if (l == "byte" && r == "byte") return "Byte";
  if (is_small_integral(l) && is_small_integral(r)) return "Integer";
  const bool scalar = is_scalar(l) && is_scalar(r);
  if (l != "longlong" && r != "longlong") return scalar ? "Long" : "Variant";
  return scalar ? "LongLong" : "Variant";
}

TypeText arithmetic_result(std::string_view op, std::string_view l, std::string_view r) {
  if (is_variant_like(l) || is_variant_like(r) || !is_scalar(l) || !is_scalar(r)) {
    return "Variant";
  }
  // Division and power give Double for any scalar pair, even two Integers.
  if (op == "/" || op == "^") return "Double";
  if (op == "+" && is_string_type(l) && is_string_type(r)) return "String";
  if (op == "-" && l == "date" && r == "date") return "Double";
  auto not_integral = [](std::string_view t) {
    return is_floating(t) || t == "currency" || is_string_type(t) || t == "date";
  };
  // Integer division and Mod give Long as soon as either side is not integral; otherwise both
  // sides are integral, so the dereference has a value.
  if (op == "\\" || op == "mod") {
    if (not_integral(l) || not_integral(r)) return "Long";
    return *integral_result_type(l, r);
  }
  // "+", "-" and "*".
  if (l == "date" || r == "date") return op == "*" ? "Double" : "Date";
  auto floating_or_string = [](std::string_view t) { return is_floating(t) || is_string_type(t); };
  if (op == "*" && ((l == "currency" && floating_or_string(r)) ||
                    (r == "currency" && floating_or_string(l)))) {
    return "Double";
  }
  if (l == "currency" || r == "currency") return "Currency";
  if (l == "double" || r == "double" || is_string_type(l) || is_string_type(r) ||
      (l == "single" && (r == "long" || r == "longlong")) ||
      (r == "single" && (l == "long" || l == "longlong"))) {
    return "Double";
  }
  // Single survives only with another Single or a small integral, so Single * Integer is Single
  // while Single + Long is Double.
  if ((l == "single" && r == "single") || (l == "single" && is_small_integral(r)) ||
      (r == "single" && is_small_integral(l))) {
    return "Single";
  }
  // Only integral pairs reach here, giving for example Long for Integer + Long.
  return integral_result_type(l, r).value_or("Variant");
}

}  // namespace

TypeText numeric_literal_type(std::string_view text) {
  if (!text.empty() && is_type_declaration_character(text.back())) return *suffix_type(text);
  // Texts starting with '&' are skipped so that the D and E digits of a hexadecimal '&H' literal
  // are not read as an exponent.
  if (!text.starts_with("&") && text.find_first_of(".eEdD") != std::string_view::npos) {
    return "Double";
  }
  // '12' is Integer, while '40000' or an '&H' text without a suffix is Long.
  if (is_decimal_integer(text) && fits_integer(text)) return "Integer";
  return "Long";
}

// Not keeps Boolean, Byte, Integer and LongLong, turns any other scalar, String and Date included,
// into Long, and leaves the rest Variant.
TypeText not_result_type(std::string_view operand) {
  const std::string t = normalize_type_name(operand);
  if (is_variant_like(t)) return "Variant";
  if (t == "boolean") return "Boolean";
  if (t == "byte") return "Byte";
  if (t == "integer") return "Integer";
  if (t == "longlong") return "LongLong";
  if (is_scalar(t)) return "Long";
  return "Variant";
}

TypeText negate_result_type(std::string_view operand) {
  const std::string t = normalize_type_name(operand);
  if (is_variant_like(t)) return "Variant";
  // Negating a Byte or a Boolean widens it to Integer.
  if (is_small_integral(t)) return "Integer";
  if (t == "longlong") return "LongLong";
  if (t == "long") return "Long";
  if (t == "single") return "Single";
  if (t == "currency") return "Currency";
  if (t == "date") return "Date";
  if (t == "double" || is_string_type(t)) return "Double";
  return "Variant";
}

TypeText unary_plus_result_type(std::string_view operand) {
  const std::string t = normalize_type_name(operand);
  if (t == "byte") return "Byte";
  // Only Byte differs from negation: unary plus keeps it Byte.
  return negate_result_type(operand);
}

std::optional<TypeText> integral_result_type(std::string_view left, std::string_view right) {
  const std::string l = normalize_type_name(left);
  const std::string r = normalize_type_name(right);
  if (!is_integral(l) || !is_integral(r)) return std::nullopt;
  if (l == "byte" && r == "byte") return "Byte";
  // With both sides integral, LongLong outranks Long, which outranks Integer; Boolean with Byte
  // gives Integer.
  if (l == "longlong" || r == "longlong") return "LongLong";
  if (l == "long" || r == "long") return "Long";
  return "Integer";
}

TypeText binary_result_type(std::string_view op, std::string_view left, std::string_view right) {
  // The operator is trimmed and lowercased so keyword operators such as Mod or And match in any
  // case.
  const std::string o = ascii_lowercase(trim_unicode_whitespace(op));
  const std::string l = normalize_type_name(left);
  const std::string r = normalize_type_name(right);
  if (o == "is") return "Boolean";
  // Comparisons and Like give Boolean unless a side is Variant-like, while Is always gives
  // Boolean.
  if (o == "=" || o == "<>" || o == "<" || o == ">" || o == "<=" || o == ">=" || o == "like") {
    return is_variant_like(l) || is_variant_like(r) ? "Variant" : "Boolean";
  }
  if (o == "&") {
    // Concatenation of two non-Variant scalars gives String; any other operand makes it Variant.
    return !is_variant_like(l) && !is_variant_like(r) && is_scalar(l) && is_scalar(r) ? "String"
                                                                                        : "Variant";
  }
  if (o == "and" || o == "or" || o == "xor" || o == "eqv" || o == "imp") return logical_result(l, r);
  if (o == "+" || o == "-" || o == "*" || o == "/" || o == "\\" || o == "^" || o == "mod") {
    return arithmetic_result(o, l, r);
  }
  return "Variant";
}
