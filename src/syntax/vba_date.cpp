/*
 * Reads the text of a VBA date literal into calendar fields, and converts between those fields,
 * day numbers counted from 1899-12-30 and the fractional serial. parse_vba_date_text trims the
 * text, and split_date_and_time cuts it at the hour's digits into a date part and an optional time
 * part. parse_date_part needs one month name with one or two numbers, and parse_time_part reads up
 * to three time fields with an optional am/pm marker; fields not written keep VbaDateTime's
 * defaults. Day numbers go through a 1970-based civil count offset by the 1899-12-30 origin. The
 * trimming helpers step backwards through UTF-8 with decode_utf8_before.
 */
#include "syntax/vba_date.h"

#include <array>
#include <cmath>

#include "base/identifier.h"
#include "base/result.h"
#include "syntax/lexer.h"

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Tab, line feed, form feed, carriage return and space (not vertical tab).
bool is_ascii_date_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Returns false at the start of the text, where no character precedes end.
bool is_unicode_space_before(std::string_view text, size_t end) {
  if (end == 0) return false;
  size_t length = 0;
  return is_unicode_whitespace(decode_utf8_before(text, end, &length));
}

// Where the run of ASCII digits that ends `text` starts (text.size() when
// it ends with no digit).
size_t final_digit_run_start(std::string_view text) {
  size_t start = text.size();
  while (start > 0 && is_ascii_digit(text[start - 1])) --start;
  return start;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's method).
int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
  // Starting years in March puts the leap day last, so the day of year needs no leap case. For
  // 1970-01-01 the year becomes 1969, era 4, year of era 369 and day of year 306, and 4 × 146097 +
  // 135080 equals the 719468 subtracted, giving 0.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

struct CivilDate {
  int64_t year;
  int64_t month;
  int64_t day;
};

// The proleptic Gregorian date of a count of days since 1970-01-01 (the
// inverse of days_from_civil).
CivilDate civil_from_days(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t march_month = (5 * day_of_year + 2) / 153;
  const int64_t day = day_of_year - (153 * march_month + 2) / 5 + 1;
  const int64_t month = march_month < 10 ? march_month + 3 : march_month - 9;
  // January and February fall in the next civil year of the March-based count, hence the added 1.
  return CivilDate{year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

constexpr std::array<std::string_view, 12> kMonthDisplayNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

struct MonthName {
  std::string_view name;
  int32_t month;
};
constexpr std::array<MonthName, 23> kMonthNames = {{
    {"january", 1},  {"jan", 1},  {"february", 2}, {"feb", 2},  {"march", 3},    {"mar", 3},
    {"april", 4},    {"apr", 4},  {"may", 5},      {"june", 6}, {"jun", 6},      {"july", 7},
    {"jul", 7},      {"august", 8}, {"aug", 8},    {"september", 9}, {"sep", 9},
    {"october", 10}, {"oct", 10}, {"november", 11}, {"nov", 11}, {"december", 12}, {"dec", 12},
}};

// A time-of-day marker of a date literal: "am", "pm", "a" or "p".
struct TimeMarker {
  std::string_view text;
  bool pm;
};
constexpr std::array<TimeMarker, 4> kTimeMarkers = {{{"am", false}, {"pm", true}, {"a", false}, {"p", true}}};

struct DateTextParts {
  std::string_view date;
  std::optional<std::string_view> time;
};

// Splits `text` (trimmed) at the first digit of the digit run that ends
// `head`, a prefix of it.
std::optional<DateTextParts> split_before_final_digits(std::string_view text, std::string_view head) {
  if (head.empty() || !is_ascii_digit(head.back())) return std::nullopt;
  const size_t digits = final_digit_run_start(head);
  // head is a prefix of text, so the digit run's index is the same in both. For "Jan 2, 2000
  // 10:30" the head is "Jan 2, 2000 10", giving the date "Jan 2, 2000" and the time "10:30".
  return DateTextParts{trim_end_unicode_space(text.substr(0, digits)),
                       trim_unicode_space(text.substr(digits))};
}

std::optional<DateTextParts> split_date_and_time(std::string_view text) {
  // A colon or point marks a time, and the digit run before the first one is its hour; with no
  // digit there, the whole parse fails.
  const size_t separator = text.find_first_of(":.");
  if (separator != std::string_view::npos) {
    return split_before_final_digits(text, trim_end_unicode_space(text.substr(0, separator)));
  }
  const std::string_view s = trim_end_unicode_space(text);
  for (const TimeMarker& marker : kTimeMarkers) {
    if (s.size() <= marker.text.size() || !ends_with_ascii_ci(s, marker.text)) continue;
    const size_t before = s.size() - marker.text.size();
    // The marker must follow a digit or white space, so "5pm" and "5 pm" count but "Sam" does not.
    // before is at least 1 here because s is longer than the marker.
    if (!is_ascii_digit(s[before - 1]) && !is_unicode_space_before(s, before)) continue;
    const std::string_view head = trim_end_unicode_space(s.substr(0, before));
    if (head.empty() || !is_ascii_digit(head.back())) continue;
    return split_before_final_digits(text, head);
  }
  return DateTextParts{text, std::nullopt};
}

bool parse_date_part(std::string_view text, VbaDateTime& out) {
  if (text.empty()) return true;  // 1899-12-30, the default
  // Reads up to three words of ASCII letters and digits, with ASCII white space, one of , - / or
  // both between consecutive words: "Jan 2, 2000" gives Jan, 2 and 2000.
  std::array<std::string_view, 3> words;
  size_t word_count = 0;
  size_t pos = 0;
  while (true) {
    const size_t start = pos;
    while (pos < text.size() && (is_ascii_letter(text[pos]) || is_ascii_digit(text[pos]))) ++pos;
    if (pos == start) return false;  // a character that is neither a word nor a separator
    if (word_count == words.size()) return false;
    words[word_count++] = text.substr(start, pos - start);
    if (pos == text.size()) break;
    const size_t gap = pos;
    while (pos < text.size() && is_ascii_date_space(text[pos])) ++pos;
    if (pos < text.size() && (text[pos] == ',' || text[pos] == '-' || text[pos] == '/')) {
      ++pos;
      while (pos < text.size() && is_ascii_date_space(text[pos])) ++pos;
    } else if (pos == gap) {
      return false;
    }
    if (pos == text.size()) return false;  // a separator at the end
  }
  if (word_count < 2) return false;

  std::optional<int32_t> month;
  std::array<std::string_view, 2> numbers;
  size_t number_count = 0;
  for (size_t i = 0; i < word_count; ++i) {
    const std::string_view word = words[i];
    // Exactly one word must be a month name; a second month name, or a mixed word such as "2nd",
    // fails.
    if (std::optional<int32_t> m = month_from_name(word)) {
      if (month) return false;
      month = m;
      continue;
    }
    for (char c : word) {
      if (!is_ascii_digit(c)) return false;
    }
    if (number_count == numbers.size()) return false;  // three numbers leave no month
    numbers[number_count++] = word;
  }
  if (!month) return false;

  int32_t year = 0;
  int32_t day = 1;
  // A lone number is the year, and the day stays 1. Of two numbers exactly one must read as a
  // year, so "2 Jan 2000" and "Jan 2000 2" pass while "Jan 2 3" and "Jan 2000 2001" fail.
  if (number_count == 1) {
    std::optional<int32_t> y = parse_year_field(numbers[0]);
    if (!y) return false;
    year = *y;
  } else {
    std::optional<int32_t> first_year = parse_year_field(numbers[0]);
    std::optional<int32_t> second_year = parse_year_field(numbers[1]);
    if (first_year.has_value() == second_year.has_value()) return false;
    std::optional<int32_t> d = parse_day_field(first_year ? numbers[1] : numbers[0]);
    if (!d) return false;
    year = first_year ? *first_year : *second_year;
    day = *d;
  }
  // "Feb 29 1900" fails here, while "Feb 29 2000" passes.
  if (day > days_in_month(year, *month)) return false;
  out.year = year;
  out.month = *month;
  out.day = day;
  return true;
}

bool parse_time_part(std::string_view text, VbaDateTime& out) {
  std::optional<bool> pm;
  // A trailing am, pm, a or p after a digit, a separator or white space picks the half of the day,
  // and is cut off together with the white space before it.
  for (const TimeMarker& marker : kTimeMarkers) {
    if (text.size() <= marker.text.size() || !ends_with_ascii_ci(text, marker.text)) continue;
    const size_t before = text.size() - marker.text.size();
    const char c = text[before - 1];
    if (!is_ascii_digit(c) && c != ':' && c != '.' && !is_unicode_space_before(text, before)) continue;
    pm = marker.pm;
    text = trim_end_unicode_space(text.substr(0, before));
    break;
  }
  std::array<std::string_view, 3> fields;
  size_t field_count = 0;
  size_t start = 0;
  while (true) {
    const size_t separator = text.find_first_of(":.", start);
    if (field_count == fields.size()) return false;
    if (separator == std::string_view::npos) {
      fields[field_count++] = text.substr(start);
      break;
    }
    fields[field_count++] = text.substr(start, separator - start);
    start = separator + 1;
  }
  // A bare number counts as a time only with a marker, as in "5 pm".
  if (field_count == 1 && !pm) return false;
  std::array<int32_t, 3> values = {0, 0, 0};
  for (size_t i = 0; i < field_count; ++i) {
    // Each field is trimmed and must be digits, so "10 : 30" passes but "10:" fails on its empty
    // field; fields not written stay 0.
    std::optional<int32_t> value = parse_digit_field(fields[i]);
    if (!value) return false;
    values[i] = *value;
  }
  // Ranges are checked before the marker applies: 12 am becomes 0, 5 pm becomes 17 and 12 pm stays
  // 12.
  if (values[0] >= 24 || values[1] >= 60 || values[2] >= 60) return false;
  if (pm.has_value()) {
    if (!*pm && values[0] == 12) values[0] = 0;
    if (*pm && values[0] < 12) values[0] += 12;
  }
  out.hour = values[0];
  out.minute = values[1];
  out.second = values[2];
  return true;
}

std::string two_digits(int32_t value) {
  std::string text = std::to_string(value);
  if (text.size() < 2) text.insert(0, 2 - text.size(), '0');
  return text;
}

}  // namespace

bool is_date_serial_value_in_range(double serial) {
  return std::isfinite(serial) && serial >= kMinDateSerial && serial < kDateSerialLimit;
}

std::optional<int32_t> parse_year_field(std::string_view text) {
  // Two-digit years fail on length; "0100" gives 100, while "00050" fails because 50 is below 100.
  if (text.size() < 4) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
    // Stopping at INT32_MAX keeps long digit runs from overflowing the accumulator.
    if (value > INT32_MAX) return std::nullopt;
  }
  if (value < 100 || value > 9999) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<int32_t> parse_day_field(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > static_cast<int64_t>(INT32_MAX) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  // A minus sign parses, but any negative value then fails the 1 to 31 range.
  if (value < 1 || value > 31) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<int32_t> parse_digit_field(std::string_view text) {
  text = trim_unicode_space(text);
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

uint32_t decode_utf8_before(std::string_view text, size_t end, size_t* length) {
  // end must be at least 1, since reading starts at byte end − 1.
  size_t start = end - 1;
  // Step back over at most three continuation bytes to the lead byte.
  for (int i = 0; i < 3 && start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80; ++i) {
    --start;
  }
  size_t decoded = 0;
  const uint32_t code_point = decode_utf8_at(text, start, &decoded);
  // The character counts only if it ends exactly at end, as for "é", whose two bytes decode back
  // from end 2 to the lead byte at 0. Otherwise the last byte alone reads as U+FFFD of length 1,
  // so trimming loops still move back one byte.
  if (start + decoded == end) {
    *length = decoded;
    return code_point;
  }
  *length = 1;
  return 0xFFFD;
}

std::string_view trim_end_vba_space(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    size_t length = 0;
    if (!is_vba_whitespace(decode_utf8_before(text, end, &length))) break;
    end -= length;
  }
  return text.substr(0, end);
}

std::string_view trim_end_unicode_space(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    size_t length = 0;
    if (!is_unicode_whitespace(decode_utf8_before(text, end, &length))) break;
    end -= length;
  }
  return text.substr(0, end);
}

std::string_view trim_start_unicode_space(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t length = 0;
    if (!is_unicode_whitespace(decode_utf8_at(text, start, &length))) break;
    start += length;
  }
  return text.substr(start);
}

std::string_view trim_unicode_space(std::string_view text) {
  return trim_start_unicode_space(trim_end_unicode_space(text));
}

// 1900 is not a leap year, being divisible by 100 but not 400; 2000 is.
bool is_leap_year(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t days_in_month(int32_t year, int32_t month) {
  switch (month) {
    case 4: case 6: case 9: case 11: return 30;
    case 2: return is_leap_year(year) ? 29 : 28;
    default: return 31;
  }
}

std::optional<int32_t> month_from_name(std::string_view word) {
  for (const MonthName& entry : kMonthNames) {
    if (word.size() != entry.name.size()) continue;
    bool equal = true;
    // Table names are lowercase, so lowering the word's ASCII letters makes the match
    // case-insensitive; the equal-length test keeps "janu" or "sept" from matching.
    for (size_t i = 0; i < word.size() && equal; ++i) equal = ascii_lower(word[i]) == entry.name[i];
    if (equal) return entry.month;
  }
  return std::nullopt;
}

std::string_view month_display_name(int32_t month) {
  if (month < 1 || month > 12) throw InternalError("month out of range");
  return kMonthDisplayNames[static_cast<size_t>(month - 1)];
}

int64_t date_day_number(int32_t year, int32_t month, int32_t day) {
  // Subtracting two 1970-based counts moves the origin to 1899-12-30: 1900-01-01 gives 2.
  return days_from_civil(year, month, day) - days_from_civil(1899, 12, 30);
}

VbaDateTime date_of_day_number(int64_t day_number) {
  // Past this many days from the origin the year no longer fits 32 bits and
  // the era arithmetic would overflow.
  constexpr int64_t kMaxDays = int64_t{780'000'000'000};
  if (day_number > kMaxDays || day_number < -kMaxDays) throw InternalError("day number out of range");
  // The origin's 1970-based count is added back for civil_from_days; hour, minute and second keep
  // their default 0.
  const CivilDate civil = civil_from_days(day_number + days_from_civil(1899, 12, 30));
  VbaDateTime value;
  value.year = static_cast<int32_t>(civil.year);
  value.month = static_cast<int32_t>(civil.month);
  value.day = static_cast<int32_t>(civil.day);
  return value;
}

double date_time_serial(const VbaDateTime& value) {
  const double days = static_cast<double>(date_day_number(value.year, value.month, value.day));
  // For 1900-01-01 12:00, the day number 2 plus 43200 / 86400 gives 2.5.
  const double seconds = value.hour * 3600.0 + value.minute * 60.0 + value.second;
  return days + seconds / 86400.0;
}

std::string date_time_display_text(const VbaDateTime& value) {
  std::string year = std::to_string(value.year);
  // Years are zero-padded to four digits but days are not: year 100, March 5 prints as "#March 5,
  // 0100 00:00:00#".
  if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
  std::string text = "#";
  text += month_display_name(value.month);
  text += ' ';
  text += std::to_string(value.day);
  text += ", ";
  text += year;
  text += ' ';
  text += two_digits(value.hour);
  text += ':';
  text += two_digits(value.minute);
  text += ':';
  text += two_digits(value.second);
  text += '#';
  return text;
}

std::optional<VbaDateTime> parse_vba_date_text(std::string_view text) {
  text = trim_unicode_space(text);
  if (text.empty()) return std::nullopt;
  std::optional<DateTextParts> parts = split_date_and_time(text);
  if (!parts) return std::nullopt;
  VbaDateTime value;
  // Missing fields keep VbaDateTime's defaults: "10:30" has an empty date part and gives
  // 1899-12-30 10:30:00, and "Jan 2, 2000" gives midnight.
  if (!parse_date_part(trim_end_unicode_space(parts->date), value)) return std::nullopt;
  if (parts->time && !parse_time_part(*parts->time, value)) return std::nullopt;
  return value;
}
