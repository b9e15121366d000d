#pragma once
// Constant folding across declarations: the values of Enum members, of the
// constants their initializers name (in the same module, by Module.Name or
// Enum.Member, or Public in another standard module), of floating and
// Currency initializers rounded into a Long, and of the constants that give
// the size of a fixed-length String.
//
// Folding never fails and never reports: a cycle, a spent budget, a limit of
// depth or text length, an ambiguous or unknown name all end in "not
// constant" (an absent answer), and the caller decides on a diagnostic.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "parser.h"
#include "parser_module.h"
#include "typecheck.h"

// ---------------------------------------------------------------------------
// Floating constants
// ---------------------------------------------------------------------------

// A value rounded into a Long, or the text of a value outside the Long range.
using LongOrText = std::variant<int32_t, std::string>;

// x rounded half to even when it lies in -2147483648 through 2147483647 (the
// range tested before rounding); otherwise the shortest decimal digits that
// read back as x, written without exponent ("3000000000", "2147483647.5").
LongOrText round_to_long(double x);
// Whether x lies so close to a half that the last bits of a computed binary
// fraction decide its rounding; a non-finite x counts as one. `type_key` is
// "single" for Single precision, anything else for Double.
bool is_rounding_tie(std::string_view type_key, double x);
// Whether the expression holds a binary operator or a TypeOf test anywhere.
bool contains_binary_or_type_test(const Expression& expression);

// Currency keeps four decimals: value × 10,000 rounded half to even, then
// divided back. Absent beyond 2^53 ten-thousandths and within 10^-9 of a
// half (a tie the binary value cannot settle).
std::optional<double> round_to_currency(double value);
// The value rounded to single precision; absent when that overflows.
std::optional<double> round_to_single(double value);
// A number literal with the Currency suffix "@", through parentheses and
// one-character unary "+" and "-"; "d" reads as an exponent letter.
std::optional<double> currency_literal_value(const Expression& expression);
// A decimal floating literal (with a point or an exponent, or plain digits,
// "!" rounding it to Single, "#" read as Double), through parentheses and
// one-character unary "+" and "-". The integer suffixes "%" "&" "^", "@" and
// hexadecimal or octal literals give nothing.
std::optional<double> floating_literal_value(const Expression& expression);

// ---------------------------------------------------------------------------
// Enum members
// ---------------------------------------------------------------------------

// The positions in `declarations` of the "enum_member"s of the Enum named
// `enum_name` whose span is [start, end]: type text of the Enum's key, span
// inside the Enum's, in declaration order.
std::vector<size_t> enum_members_of(const std::vector<Declaration>& declarations,
                                    std::string_view enum_name, uint64_t start, uint64_t end);

// The Enums of one module with their members, and what the forward-name test
// needs, built once per module: every member's answer is then a walk over its
// own initializer.
struct EnumLayout {
  struct Enum {
    size_t declaration = 0;       // position of the "enum" declaration
    std::vector<size_t> members;  // as enum_members_of yields them
    size_t first_member = 0;      // position of members[0] in Enum order
  };
  std::vector<Enum> enums;  // in declaration order
  // identifier_key of an Enum's name -> positions in `enums`.
  std::unordered_map<std::string, std::vector<size_t>> enums_by_key;
  // (position in `enums`, identifier_key) of every "enum_member" inside that
  // Enum's span.
  std::set<std::pair<size_t, std::string>> members_in_span;
  // Enum spans that do not overlap, and every "enum_member" inside a span a
  // member of that Enum (as the parser makes them): the members in Enum order
  // (Enums by start, members in order) then carry the forward-name test as
  // each key's last position. Otherwise the test builds each member's name
  // set as written.
  bool ordered = false;
  std::unordered_map<std::string, size_t> last_position;
};
EnumLayout build_enum_layout(const Module& module);

// The names a member's initializer must not use: its own, those of the
// members after it in its Enum, and those of the members of Enums that start
// later in the module. Either a set of keys or, for an ordered layout, the
// layout's last positions from the member's position in Enum order on.
struct ForwardEnumNames {
  const std::set<std::string>* keys = nullptr;
  const std::unordered_map<std::string, size_t>* last_position = nullptr;
  size_t from = 0;
  bool contains(const std::string& key) const;
};

// The first name of the expression that is a forward name, as written: an
// identifier, or the member of 'E.M' where E is the one Enum of that key in
// the module and M a member inside its span; the callee of a call and a
// member after "!" are not searched.
std::optional<std::string> resolve_enum_reference(const EnumLayout& layout,
                                                  const Expression& expression,
                                                  const ForwardEnumNames& names);

// The forward name that the initializer of member `position` of Enum
// `enum_index` of the layout uses, if any. The initializer is parsed as an
// expression; when it does not parse, its identifier tokens (4,096 at most)
// are searched instead.
std::optional<std::string> find_forward_enum_reference(const EnumLayout& layout,
                                                       const Module& module, size_t enum_index,
                                                       size_t position,
                                                       std::string_view initializer);
// The same for an Enum that starts at `enum_start` with the member positions
// `members`, the name set built as written.
std::optional<std::string> find_forward_enum_reference(const Module& module, uint64_t enum_start,
                                                       const std::vector<size_t>& members,
                                                       size_t position,
                                                       std::string_view initializer);

// The value of an integer literal with signs and parentheses around it, when
// it is written in decimal digits (one trailing "!" "#" "%" "&" or "^"
// allowed), exactly.
std::optional<__int128> exact_integer_literal(const Expression& expression);
// Decimal digits with a leading "-" when negative.
std::string int128_decimal_text(__int128 value);
// Whether "\" or Mod occurs anywhere in the expression.
bool contains_integer_division(const Expression& expression);
