#pragma once
// Dates as VBA writes and stores them: the numeric fields of a date literal,
// month names, the OLE automation serial (days since 1899-12-30 in the
// proleptic Gregorian calendar, the time of day as the fraction) and the
// white-space trimming that goes with reading them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Valid serials lie in [kMinDateSerial, kDateSerialLimit): 0100-01-01 to
// 9999-12-31 23:59:59.
inline constexpr double kMinDateSerial = -657434.0;
inline constexpr double kDateSerialLimit = 2958466.0;
bool is_date_serial_value_in_range(double serial);  // finite and within the bounds

// At least four ASCII digits whose value is 100 to 9999 («0100» is 100).
std::optional<int32_t> parse_year_field(std::string_view text);
// An optional sign and ASCII digits (nothing else) whose value is 1 to 31.
std::optional<int32_t> parse_day_field(std::string_view text);
// Trimmed of Unicode white space, then only ASCII digits, at most 2147483647.
std::optional<int32_t> parse_digit_field(std::string_view text);

// The text without its trailing VBA white space (the lexer's set; line feed,
// vertical tab and form feed are not white space).
std::string_view trim_end_vba_space(std::string_view text);
// Trimming of characters with the Unicode White_Space property.
std::string_view trim_unicode_space(std::string_view text);
std::string_view trim_end_unicode_space(std::string_view text);
std::string_view trim_start_unicode_space(std::string_view text);

// The code point that ends `text` before byte `end` and its byte length;
// a stray or malformed byte reads as one character U+FFFD.
uint32_t decode_utf8_before(std::string_view text, size_t end, size_t* length);

bool is_leap_year(int32_t year);
int32_t days_in_month(int32_t year, int32_t month);  // month 1 to 12
// Month number (1 to 12) of a month name or its abbreviation («jan»,
// «january»; «sept» is not one), compared ASCII case-insensitively.
std::optional<int32_t> month_from_name(std::string_view word);
std::string_view month_display_name(int32_t month);  // "January" .. "December"

// Days from 1899-12-30 to the given date of the proleptic Gregorian calendar.
int64_t date_day_number(int32_t year, int32_t month, int32_t day);

struct VbaDateTime {
  int32_t year = 1899;
  int32_t month = 12;
  int32_t day = 30;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
};

// The civil date of a day number (the inverse of date_day_number), at
// 00:00:00. The year may lie outside 100..9999; it must fit 32 bits (day
// numbers within about ±780 billion), otherwise InternalError.
VbaDateTime date_of_day_number(int64_t day_number);

// The serial of a date and time; the time fraction is added also to negative
// day counts (1899-12-29 12:00 is -0.5).
double date_time_serial(const VbaDateTime& value);
// "#January 2, 2000 00:00:00#": the form under which a date literal prints.
std::string date_time_display_text(const VbaDateTime& value);

// Reads the text between the two `#` of a date literal. Only dates written
// with a month name and times of day are read; numeric dates («1/2/2000»),
// two-digit years and anything else give nothing.
std::optional<VbaDateTime> parse_vba_date_text(std::string_view text);
