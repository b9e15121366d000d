#pragma once
// The values of the constant interpreter and the rules that fold them: the
// value record with its display text and its spelling as an expression, the
// predefined vb constants, the VBA binary operators, the calendar and the
// rules of the date functions, and the integer parses behind Val, CInt, CLng
// and CByte.
//
// Nothing here guesses: wherever VBA could give a different value (a
// fraction, a number beyond the folded range, an error VBA would raise, a
// text ordering that depends on the locale) the answer is Unknown, the
// absent value. Unknown never decides a branch.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "syntax/parser.h"
#include "syntax/parser_module.h"
#include "syntax/vba_date.h"

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

namespace const_value {
struct Boolean {
  bool value = false;
  bool operator==(const Boolean&) const = default;
};
// A whole number. Most producers keep VBA's 16-bit Integer range; Date minus
// Date, DateDiff and Val deliver any 64-bit value, so readers accept any.
struct Integer {
  int64_t value = 0;
  bool operator==(const Integer&) const = default;
};
// Whole seconds since 1899-12-30 00:00:00; negative values lie before it.
// Every Date a fold produces lies within the calendar (see date_constant).
struct Date {
  int64_t seconds = 0;
  bool operator==(const Date&) const = default;
};
// UTF-8 text of at most max_const_string_bytes bytes.
struct String {
  std::string value;
  bool operator==(const String&) const = default;
};
struct Null {
  bool operator==(const Null&) const = default;
};
// An uninitialised Variant.
struct Empty {
  bool operator==(const Empty&) const = default;
};
}  // namespace const_value

using ConstValue = std::variant<const_value::Boolean, const_value::Integer, const_value::Date,
                                const_value::String, const_value::Null, const_value::Empty>;
// Unknown is the absent value: not a constant, or not decidable exactly.
using MaybeConstValue = std::optional<ConstValue>;

// No String value is longer than this; exactly this many bytes is allowed.
inline constexpr size_t max_const_string_bytes = 16'384;

// VBA's Integer, the range most folds keep their results in.
inline constexpr int64_t kVbaIntegerMin = -32'768;
inline constexpr int64_t kVbaIntegerMax = 32'767;

// The Integer `value`, or Unknown outside -32,768..32,767.
MaybeConstValue small_integer_constant(int64_t value);
// The String `text`, or Unknown when it is longer than max_const_string_bytes.
MaybeConstValue string_constant(std::string text);

// "true" / "false", decimal digits, "CDate(<day count>)" with the shortest
// round-trip decimal of the day count in fixed notation, the text between
// two double quotes (inner quotes are not doubled: a display text, never
// read back), "Null", "Empty".
std::string render_constant(const ConstValue& value);
// An expression that spells the value, every node with an all-zero span:
// the identifiers True, False, Null and Empty, a number literal, a string
// literal, or the call CDate(<day count>). Read back by the interpreter it
// gives Booleans, Null, Empty, Strings and Integers 0..32,767 again; negative
// and wide Integers and most Dates read back as Unknown.
Expression constant_to_expression(const ConstValue& value);
// The value of a predefined vb constant (vbString, vbArray, vbTextCompare,
// ...) looked up by the name's ascii_identifier_key; absent for any other
// name. Whether the name is shadowed is the caller's question.
std::optional<int16_t> vb_constant_value(std::string_view name);

// ---------------------------------------------------------------------------
// Binary operators
// ---------------------------------------------------------------------------

// Text ordering folds only in binary mode: a module is present, its Option
// Compare settings are valid and say Binary.
bool is_binary_compare_mode(const Module* module);

// Folds `left <op> right`; `op` is the operator text as written (any letter
// case). `module` gives the comparison mode and may be absent (a condition
// judged alone). The cases, first match deciding: a Null operand, two
// Strings, a Date operand, two Booleans, else numbers (Boolean -1 / 0,
// Integer, Empty 0) in checked 64-bit arithmetic held to the 16-bit range.
// "/" and Is never fold; "\" folds only when exact; text comparisons fold
// only in binary mode and between ASCII texts.
MaybeConstValue evaluate_binary_operator(std::string_view op, ConstValue left, ConstValue right,
                                         const Module* module);

// ---------------------------------------------------------------------------
// Dates
// ---------------------------------------------------------------------------

// The calendar's limits in seconds: 0100-01-01 00:00:00 up to the end of
// 9999-12-31.
inline constexpr int64_t kSecondsPerDay = 86'400;
inline constexpr int64_t kMinDateSeconds = static_cast<int64_t>(kMinDateSerial) * kSecondsPerDay;
inline constexpr int64_t kDateSecondsLimit = static_cast<int64_t>(kDateSerialLimit) * kSecondsPerDay;

// The Date of `seconds`, or Unknown outside the calendar (VBA raises an
// overflow there).
MaybeConstValue date_constant(int64_t seconds);
// The Date of a serial day count: seconds rounded half away from zero;
// Unknown when not finite or outside the calendar.
MaybeConstValue date_constant_from_serial(double serial);

// VBA keeps a Date as a Double whose whole part counts the days from
// 1899-12-30 and whose fraction is the time of day, the two with the same
// sign: 1899-12-29 12:00 is -1.5, not the -0.5 of a continuous count.
// Arithmetic and comparison of Dates work on that number. These give it in
// seconds for an instant (none on overflow), and the Date a number of
// seconds stands for: Unknown outside the calendar and for a negative
// number above -1 day with a time, which no instant stores.
std::optional<int64_t> stored_date_seconds(int64_t instant);
MaybeConstValue date_of_stored_seconds(int64_t stored);

// The date and time fields of an instant.
using DateParts = VbaDateTime;

// The serial of a date literal's text (the surrounding # optional), or none.
// Only dates written with a month name are read.
std::optional<double> date_text_serial(std::string_view text);
// A Date's seconds, or an Integer n as n whole days after 1899-12-30; none
// for other values and for instants outside the calendar.
std::optional<int64_t> date_operand_seconds(const ConstValue& value);
// The civil date and time of day of a serial; none unless finite and in the
// calendar.
std::optional<DateParts> serial_date_parts(double serial);
// DateSerial: the day number of (year, month, day) with the month carried
// into the year and days past the month's end running on; none for a year
// outside 100..9999 (before or after carrying), a day outside 1..31 or a
// result outside the calendar.
std::optional<int64_t> date_serial(int32_t year, int32_t month, int32_t day);
// TimeSerial: the Date hours × 3,600 + minutes × 60 + seconds after the
// origin; Unknown on 64-bit overflow or outside the calendar.
MaybeConstValue time_serial(int64_t hours, int64_t minutes, int64_t seconds);
// The month units of DateAdd: the serial moved by `months`, the day clamped
// to the new month's length and the time of day kept; none outside the
// calendar.
std::optional<double> add_months_to_serial(int64_t months, double serial);

// The interval texts VBA's date functions accept ("yyyy", "q", "m", "y",
// "d", "w", "ww", "h", "n", "s", any ASCII case); VBA raises an error for
// every other text, so those are Unknown everywhere.
enum class DateInterval : uint8_t {
  Year, Quarter, Month, DayOfYear, Day, Weekday, Week, Hour, Minute, Second,
};
std::optional<DateInterval> date_interval_from_text(std::string_view text);

// DateAdd(interval, number, date) on the date's seconds; "w" is Unknown.
MaybeConstValue date_add(std::string_view interval, int64_t number, int64_t seconds);
// DateDiff(interval, date1, date2): the boundaries of the interval crossed
// from the first instant to the second (negative when it goes back), as a
// 64-bit Integer; "y" and "w" are Unknown.
MaybeConstValue date_difference(std::string_view interval, int64_t seconds1, int64_t seconds2);
// DatePart(interval, date) as an Integer; "w" and "ww" are Unknown.
MaybeConstValue date_part(std::string_view interval, int64_t seconds);

// ---------------------------------------------------------------------------
// Numeric text
// ---------------------------------------------------------------------------

// CInt, CLng and CByte of a text: trimmed of Unicode white space, an optional
// sign and ASCII digits only, within 64 bits; none otherwise ("1.0", "1e3").
std::optional<int64_t> parse_integer_text(std::string_view text);
// Val of a text when its number is whole: spaces, tabs and line feeds are
// removed everywhere, then a sign or digit starts the number and the digit
// run ends it; none when a fraction or exponent follows, when there is no
// digit, or beyond 64 bits.
std::optional<int64_t> val_integer_prefix(std::string_view text);
