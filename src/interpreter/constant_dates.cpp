// Dates of the constant interpreter: whole seconds since 1899-12-30 within
// the calendar 0100-01-01 .. 9999-12-31, and the rules of DateSerial,
// TimeSerial, DateAdd, DateDiff and DatePart. Every Date made here lies in
// the calendar; where VBA would raise an error the answer is Unknown.

#include <algorithm>
#include <array>
#include <cmath>

#include "base/identifier.h"
#include "base/result.h"
#include "interpreter/constant_value.h"

using namespace const_value;

namespace {

// floor(a / b) for b > 0.
int64_t floor_div(int64_t a, int64_t b) {
  // C++ division truncates toward zero, so a negative quotient that has a remainder comes out one
  // too high. For example, floor_div(-1, 86400) gets q = 0 and remainder -1, and returns -1, the
  // day before 1899-12-30. Testing a < 0 stands in for the sign of the remainder only because b is
  // positive.
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Both ends of the year range are inclusive, so 100 and 9999 are calendar years.
bool is_calendar_year(int64_t year) { return year >= 100 && year <= 9999; }
// kMinDateSeconds is inclusive and kDateSecondsLimit exclusive, so kDateSecondsLimit - 1 is the
// last second of 9999-12-31.
bool is_calendar_seconds(int64_t seconds) { return seconds >= kMinDateSeconds && seconds < kDateSecondsLimit; }

struct IntervalText {
  std::string_view text;
  DateInterval interval;
};
// date_interval_from_text matches these codes against the whole text, ignoring ASCII case. So "w"
// and "ww" stay distinct and "yy" matches nothing.
constexpr std::array<IntervalText, 10> kIntervalTexts = {{
    {"yyyy", DateInterval::Year}, {"q", DateInterval::Quarter}, {"m", DateInterval::Month},
    {"y", DateInterval::DayOfYear}, {"d", DateInterval::Day}, {"w", DateInterval::Weekday},
    {"ww", DateInterval::Week}, {"h", DateInterval::Hour}, {"n", DateInterval::Minute},
    {"s", DateInterval::Second},
}};

// The parts of an instant known to lie in the calendar.
DateParts parts_of_seconds(int64_t seconds) {
  // The seconds pass through a double day serial. Callers check is_calendar_seconds first, so the
  // InternalError marks a broken precondition rather than bad input.
  const std::optional<DateParts> parts =
      serial_date_parts(static_cast<double>(seconds) / static_cast<double>(kSecondsPerDay));
  if (!parts) throw InternalError("date outside the calendar");
  return *parts;
}

// Month units of DateAdd on whole seconds: the day clamped to the new month,
// the time of day kept.
std::optional<int64_t> add_months_to_seconds(int64_t months, int64_t seconds) {
  if (!is_calendar_seconds(seconds)) return std::nullopt;
  // floor_div gives a negative instant the day that holds it: -1 second falls on day -1
  // (1899-12-29) with 86399 seconds of time, which the last term of result carries back.
  const int64_t day_number = floor_div(seconds, kSecondsPerDay);
  const DateParts date = date_of_day_number(day_number);
  int64_t total = 0;
  // Year and month fold into one month count, so months carry across years in either direction; a
  // count that overflows is Unknown.
  if (__builtin_add_overflow(int64_t{date.year} * 12 + (date.month - 1), months, &total)) return std::nullopt;
  const int64_t year = floor_div(total, 12);
  if (!is_calendar_year(year)) return std::nullopt;
  const auto new_year = static_cast<int32_t>(year);
  // Worked: 2000-01-31 12:00 plus one month gives total 24001, year 2000, month 2 and day min(31,
  // 29) = 29, so 2000-02-29 12:00.
  const auto new_month = static_cast<int32_t>(total - year * 12 + 1);
  const int32_t day = std::min(date.day, days_in_month(new_year, new_month));
  const int64_t result =
      date_day_number(new_year, new_month, day) * kSecondsPerDay + (seconds - day_number * kSecondsPerDay);
  if (!is_calendar_seconds(result)) return std::nullopt;
  return result;
}

}  // namespace

MaybeConstValue date_constant(int64_t seconds) {
  if (!is_calendar_seconds(seconds)) return std::nullopt;
  return Date{seconds};
}

MaybeConstValue date_constant_from_serial(double serial) {
  if (!is_date_serial_value_in_range(serial)) return std::nullopt;
  // In range the product is far below 2^63; std::round rounds halves away
  // from zero.
  return date_constant(static_cast<int64_t>(std::round(serial * static_cast<double>(kSecondsPerDay))));
}

std::optional<double> date_text_serial(std::string_view text) {
  text = trim_unicode_space(text);
  // Only one enclosing pair of hashes is dropped, and only after trimming. "#" keeps its character
  // and "##" becomes empty text, and the parser refuses both.
  if (text.size() > 1 && text.front() == '#' && text.back() == '#') text = text.substr(1, text.size() - 2);
  const std::optional<VbaDateTime> date = parse_vba_date_text(text);
  if (!date) return std::nullopt;
  return date_time_serial(*date);
}

// Converts a linear instant into the stored form, where a day before 1899-12-30 counts negative
// but its time of day adds to the magnitude: instant - 2 * time_of_day.
std::optional<int64_t> stored_date_seconds(int64_t instant) {
  if (instant >= 0) return instant;
  // The double remainder keeps the time of day in 0 .. 86399 for negative instants. For -43200
  // (1899-12-29 12:00) it gives 43200, so stored is -43200 - 86400 = -129600, which is -1.5 days.
  const int64_t time_of_day = (instant % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay;
  int64_t stored = 0;
  // Near INT64_MIN the subtraction overflows, and that instant has no stored form.
  if (__builtin_sub_overflow(instant, 2 * time_of_day, &stored)) return std::nullopt;
  return stored;
}

// Undoes stored_date_seconds: non-negative values and whole negative days are already instants.
MaybeConstValue date_of_stored_seconds(int64_t stored) {
  if (stored >= 0 || stored % kSecondsPerDay == 0) return date_constant(stored);
  // Above -1 day with a time (-0.5) the number reads as that time on
  // 1899-12-30, yet it compares and counts as a number no instant stores.
  if (stored > -kSecondsPerDay) return std::nullopt;
  // Worked: -129600 truncates to a day_start of -86400, and -86400 + (-86400 + 129600) = -43200,
  // the instant 1899-12-29 12:00 again.
  const int64_t day_start = stored / kSecondsPerDay * kSecondsPerDay;  // toward zero
  return date_constant(day_start + (day_start - stored));
}

// Only a Date or an Integer is a date operand; an Integer counts whole days, so 1 is 1899-12-31.
std::optional<int64_t> date_operand_seconds(const ConstValue& value) {
  int64_t seconds = 0;
  if (const auto* d = std::get_if<Date>(&value)) {
    seconds = d->seconds;
  } else if (const auto* i = std::get_if<Integer>(&value)) {
    // A huge Integer overflows the multiply and is Unknown, like any other value outside the
    // calendar.
    if (__builtin_mul_overflow(i->value, kSecondsPerDay, &seconds)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // VBA cannot hold a Date outside the calendar: the conversion overflows.
  if (!is_calendar_seconds(seconds)) return std::nullopt;
  return seconds;
}

std::optional<DateParts> serial_date_parts(double serial) {
  if (!is_date_serial_value_in_range(serial)) return std::nullopt;
  // Flooring reads the serial linearly: -1.25 lies on day -2 (1899-12-28) with fraction 0.75,
  // which is 18:00.
  const double day = std::floor(serial);
  DateParts parts = date_of_day_number(static_cast<int64_t>(day));
  // Rounding a fraction near one can reach 86400 seconds. Clamping to 86399 keeps the time on the
  // same day, so 0.9999999999 reads as 23:59:59.
  const auto time = std::min<int64_t>(
      static_cast<int64_t>(std::round((serial - day) * static_cast<double>(kSecondsPerDay))), kSecondsPerDay - 1);
  parts.hour = static_cast<int32_t>(time / 3600);
  parts.minute = static_cast<int32_t>(time % 3600 / 60);
  parts.second = static_cast<int32_t>(time % 60);
  return parts;
}

std::optional<int64_t> date_serial(int32_t year, int32_t month, int32_t day) {
  // The year is checked before any carrying, and the day must lie in 1 .. 31 whatever the month.
  if (!is_calendar_year(year) || day < 1 || day > 31) return std::nullopt;
  // Widening to 64 bits keeps INT32_MIN - 1 from overflowing. Month 0 gives months -1, so the year
  // goes down by one and new_month is -1 + 12 + 1 = 12.
  const int64_t months = int64_t{month} - 1;
  const int64_t carried_year = year + floor_div(months, 12);
  if (!is_calendar_year(carried_year)) return std::nullopt;
  const auto new_month = static_cast<int32_t>(months - floor_div(months, 12) * 12 + 1);
  // Days beyond the month run on from its first day: 2000-02-31 is the day number of 2000-02-01
  // plus 30, which is 2000-03-02.
  const int64_t serial = date_day_number(static_cast<int32_t>(carried_year), new_month, 1) + day - 1;
  if (serial < static_cast<int64_t>(kMinDateSerial) || serial >= static_cast<int64_t>(kDateSerialLimit)) {
    return std::nullopt;
  }
  return serial;
}

// The three parts are summed as one signed count of seconds from 1899-12-30 00:00, so negative or
// oversized parts carry over. For example, (0, 90, -30) is 5370 seconds, 01:29:30. Every overflow
// is Unknown.
MaybeConstValue time_serial(int64_t hours, int64_t minutes, int64_t seconds) {
  int64_t hour_seconds = 0;
  int64_t minute_seconds = 0;
  int64_t total = 0;
  if (__builtin_mul_overflow(hours, int64_t{3600}, &hour_seconds) ||
      __builtin_mul_overflow(minutes, int64_t{60}, &minute_seconds) ||
      __builtin_add_overflow(hour_seconds, minute_seconds, &total) ||
      __builtin_add_overflow(total, seconds, &total)) {
    return std::nullopt;
  }
  return date_constant(total);
}

std::optional<double> add_months_to_serial(int64_t months, double serial) {
  if (!is_date_serial_value_in_range(serial)) return std::nullopt;
  // The serial is rounded to whole seconds, moved by the same month rule as DateAdd, then divided
  // back into days.
  const std::optional<int64_t> seconds = add_months_to_seconds(
      months, static_cast<int64_t>(std::round(serial * static_cast<double>(kSecondsPerDay))));
  if (!seconds) return std::nullopt;
  return static_cast<double>(*seconds) / static_cast<double>(kSecondsPerDay);
}

std::optional<DateInterval> date_interval_from_text(std::string_view text) {
  for (const IntervalText& entry : kIntervalTexts) {
    if (ascii_iequals(text, entry.text)) return entry.interval;
  }
  return std::nullopt;
}

MaybeConstValue date_add(std::string_view interval_text, int64_t number, int64_t seconds) {
  const std::optional<DateInterval> interval = date_interval_from_text(interval_text);
  if (!interval || !is_calendar_seconds(seconds)) return std::nullopt;
  int64_t unit = 0;    // seconds per unit
  int64_t factor = 0;  // months per unit
  switch (*interval) {
    case DateInterval::Second: unit = 1; break;
    case DateInterval::Minute: unit = 60; break;
    case DateInterval::Hour: unit = 3600; break;
    // DayOfYear adds days just as Day does; Weekday has no rule here and is Unknown.
    case DateInterval::Day: case DateInterval::DayOfYear: unit = kSecondsPerDay; break;
    case DateInterval::Week: unit = 7 * kSecondsPerDay; break;
    case DateInterval::Month: factor = 1; break;
    case DateInterval::Quarter: factor = 3; break;
    case DateInterval::Year: factor = 12; break;
    case DateInterval::Weekday: return std::nullopt;
  }
  int64_t result = 0;
  // Month, quarter and year move through the calendar, keeping the clamped day and the time. The
  // other units are plain seconds, and an overflow in either the multiply or the add gives
  // Unknown.
  if (factor != 0) {
    int64_t months = 0;
    if (__builtin_mul_overflow(number, factor, &months)) return std::nullopt;
    const std::optional<int64_t> moved = add_months_to_seconds(months, seconds);
    if (!moved) return std::nullopt;
    result = *moved;
  } else if (__builtin_mul_overflow(number, unit, &result) || __builtin_add_overflow(seconds, result, &result)) {
    return std::nullopt;
  }
  // date_constant drops a sum outside the calendar, so 9999-12-31 plus one day is Unknown.
  return date_constant(result);
}

MaybeConstValue date_difference(std::string_view interval_text, int64_t seconds1, int64_t seconds2) {
  const std::optional<DateInterval> interval = date_interval_from_text(interval_text);
  if (!interval || !is_calendar_seconds(seconds1) || !is_calendar_seconds(seconds2)) return std::nullopt;
  // Each unit counts the boundaries crossed between the two instants: the
  // change of hour from 23:59 to 00:01 is one hour, 12/31 to 1/1 one year.
  auto boundaries = [&](int64_t unit, int64_t offset = 0) -> MaybeConstValue {
    // floor_div rather than truncation makes boundaries before 1899-12-30 count like the others:
    // 1899-12-23 to 1899-12-24 crosses one week.
    return Integer{floor_div(seconds2 + offset, unit) - floor_div(seconds1 + offset, unit)};
  };
  switch (*interval) {
    // Seconds need no boundary count, and even the whole calendar's span fits in 64 bits.
    case DateInterval::Second: return Integer{seconds2 - seconds1};
    case DateInterval::Minute: return boundaries(60);
    case DateInterval::Hour: return boundaries(3600);
    case DateInterval::Day: return boundaries(kSecondsPerDay);
    // Weeks start on Sunday; day 1 (1899-12-31) was one.
    case DateInterval::Week: return boundaries(7 * kSecondsPerDay, 6 * kSecondsPerDay);
    case DateInterval::Month: case DateInterval::Quarter: case DateInterval::Year: break;
    case DateInterval::DayOfYear: case DateInterval::Weekday: return std::nullopt;
  }
  // Month, quarter and year compare calendar fields only and ignore day and time, so 2000-01-31 to
  // 2000-02-01 is one month.
  const DateParts first = parts_of_seconds(seconds1);
  const DateParts second = parts_of_seconds(seconds2);
  const int64_t years = int64_t{second.year} - first.year;
  if (*interval == DateInterval::Year) return Integer{years};
  // Worked: 2000-03-31 has quarter index 0 and 2000-04-01 index 1, so within one year the
  // difference is 1.
  if (*interval == DateInterval::Quarter) return Integer{4 * years + (second.month - 1) / 3 - (first.month - 1) / 3};
  return Integer{12 * years + second.month - first.month};
}

MaybeConstValue date_part(std::string_view interval_text, int64_t seconds) {
  const std::optional<DateInterval> interval = date_interval_from_text(interval_text);
  if (!interval || !is_calendar_seconds(seconds)) return std::nullopt;
  const DateParts parts = parts_of_seconds(seconds);
  switch (*interval) {
    case DateInterval::Year: return Integer{parts.year};
    case DateInterval::Quarter: return Integer{(parts.month - 1) / 3 + 1};
    case DateInterval::Month: return Integer{parts.month};
    case DateInterval::Day: return Integer{parts.day};
    case DateInterval::DayOfYear:
      // Worked: 2000-03-01 is 31 + 29 days after January 1, so it is day 61.
      return Integer{floor_div(seconds, kSecondsPerDay) - date_day_number(parts.year, 1, 1) + 1};
    case DateInterval::Hour: return Integer{parts.hour};
    case DateInterval::Minute: return Integer{parts.minute};
    case DateInterval::Second: return Integer{parts.second};
    case DateInterval::Weekday: case DateInterval::Week: return std::nullopt;
  }
  return std::nullopt;
}
