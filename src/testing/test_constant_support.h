#pragma once
// Test helpers for constant values: a result written as its display text (or
// "Unknown") so a table states each expected value plainly, and Dates built
// from a calendar date. Included only by tests.

#include <string>

#include "interpreter/constant_value.h"

namespace test_constant {

inline std::string describe(const MaybeConstValue& value) {
  return value ? render_constant(*value) : "Unknown";
}

// Seconds of `year-month-day` plus `seconds_of_day`.
inline int64_t seconds_at(int32_t year, int32_t month, int32_t day, int64_t seconds_of_day = 0) {
  return date_day_number(year, month, day) * kSecondsPerDay + seconds_of_day;
}

inline ConstValue date_at(int32_t year, int32_t month, int32_t day, int64_t seconds_of_day = 0) {
  return const_value::Date{seconds_at(year, month, day, seconds_of_day)};
}

inline int64_t hms(int64_t hours, int64_t minutes, int64_t seconds) {
  return hours * 3600 + minutes * 60 + seconds;
}

}  // namespace test_constant
