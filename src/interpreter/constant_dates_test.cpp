/*
 * Table-driven checks of the constant-date functions: DateSerial, the calendar bounds of Date
 * values, date operands, the stored form of negative dates, date literal text, serial splitting,
 * interval codes, DateAdd, month moves on serials, DateDiff and DatePart. Expected Dates are built
 * with the test_constant helpers seconds_at, date_at and hms. They are compared as rendered text
 * through describe and shown, where an absent value reads "Unknown". Each loop streams its inputs,
 * so a failing case names itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "interpreter/constant_value.h"
#include "testing/test_constant_support.h"

using namespace const_value;
using test_constant::date_at;
using test_constant::describe;
using test_constant::hms;
using test_constant::seconds_at;

namespace {

// Renders the expected Date with the same render_constant used for results, so each case compares
// display texts; seconds_of_day defaults to midnight.
std::string shown(int32_t year, int32_t month, int32_t day, int64_t seconds_of_day = 0) {
  return render_constant(date_at(year, month, day, seconds_of_day));
}

// Months carry into the year in both directions and days run past month ends. 36585 is 2000-02-29,
// and -657434 and 2958465 are the first and last calendar days.
TEST(DateSerial, CarriesMonthsIntoTheYearAndRunsDaysOn) {
  struct Case {
    int32_t year, month, day;
    std::optional<int64_t> serial;
  };
  // INT32_MIN and INT32_MAX months carry far outside 100 .. 9999 and must come out empty.
  const Case cases[] = {
      {2000, 2, 29, 36585},
      {1900, 2, 29, date_day_number(1900, 3, 1)},   // 1900 has no 29 February
      {2000, 2, 31, date_day_number(2000, 3, 2)},
      {2000, 13, 1, date_day_number(2001, 1, 1)},
      {2000, 0, 1, date_day_number(1999, 12, 1)},
      {2000, -11, 1, date_day_number(1999, 1, 1)},
      {2000, -12, 1, date_day_number(1998, 12, 1)},
      {100, 1, 1, -657434},
      {9999, 12, 31, 2958465},
      {2000, 1, 0, std::nullopt},                    // no day 0
      {2000, 1, 32, std::nullopt},
      {99, 1, 1, std::nullopt},
      {10000, 1, 1, std::nullopt},
      {9999, 13, 1, std::nullopt},                   // carried past 9999
      {100, 0, 1, std::nullopt},                     // carried before 100
      {2000, INT32_MIN, 1, std::nullopt},
      {2000, INT32_MAX, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(date_serial(c.year, c.month, c.day), c.serial) << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(DateValues, StayWithinTheCalendar) {
  // One second past either bound is Unknown.
  EXPECT_EQ(describe(date_constant(kMinDateSeconds)), "CDate(-657434)");
  EXPECT_EQ(describe(date_constant(kMinDateSeconds - 1)), "Unknown");
  EXPECT_EQ(describe(date_constant(kDateSecondsLimit - 1)), shown(9999, 12, 31, 86399));
  EXPECT_EQ(describe(date_constant(kDateSecondsLimit)), "Unknown");
  // Serial -0.5 reads linearly as noon of 1899-12-29, not of 1899-12-30.
  EXPECT_EQ(describe(date_constant_from_serial(-0.5)), shown(1899, 12, 29, 12 * 3600));
  // Halves of a second round away from zero.
  EXPECT_EQ(date_constant_from_serial(0.5 / 86400.0), MaybeConstValue(Date{1}));
  EXPECT_EQ(date_constant_from_serial(-0.5 / 86400.0), MaybeConstValue(Date{-1}));
  // 2958466.0 is the first day after 9999-12-31, and NaN and infinity are Unknown too.
  EXPECT_EQ(describe(date_constant_from_serial(2958466.0)), "Unknown");
  EXPECT_EQ(describe(date_constant_from_serial(std::nan(""))), "Unknown");
  EXPECT_EQ(describe(date_constant_from_serial(std::numeric_limits<double>::infinity())), "Unknown");

  // TimeSerial has no range of its own but its Date must still exist.
  EXPECT_EQ(describe(time_serial(25, 0, 0)), shown(1899, 12, 31, hms(1, 0, 0)));
  EXPECT_EQ(describe(time_serial(-1, 0, 0)), shown(1899, 12, 29, hms(23, 0, 0)));
  EXPECT_EQ(describe(time_serial(0, 90, -30)), shown(1899, 12, 30, hms(1, 29, 30)));
  // kDateSecondsLimit seconds is one past the calendar. INT64_MAX hours overflow the multiply, and
  // 1 hour plus INT64_MAX seconds overflows the add.
  EXPECT_EQ(describe(time_serial(0, 0, kDateSecondsLimit)), "Unknown");
  EXPECT_EQ(describe(time_serial(INT64_MAX, 0, 0)), "Unknown");
  EXPECT_EQ(describe(time_serial(1, 0, INT64_MAX)), "Unknown");
}

TEST(DateOperands, AreDatesOrWholeDaysInTheCalendar) {
  // An Integer counts whole days: 1 is 86400 seconds, -657434 is the first calendar day and
  // 2958466 is one past the last.
  EXPECT_EQ(date_operand_seconds(Integer{1}), kSecondsPerDay);
  EXPECT_EQ(date_operand_seconds(Integer{-657434}), kMinDateSeconds);
  EXPECT_EQ(date_operand_seconds(Integer{2958466}), std::nullopt);
  EXPECT_EQ(date_operand_seconds(Integer{INT64_MAX}), std::nullopt);
  // A Date inside the calendar passes through unchanged, negative seconds included; String,
  // Boolean and Empty are not date operands.
  EXPECT_EQ(date_operand_seconds(Date{-5}), -5);
  EXPECT_EQ(date_operand_seconds(Date{kDateSecondsLimit}), std::nullopt);
  EXPECT_EQ(date_operand_seconds(String{"1"}), std::nullopt);
  EXPECT_EQ(date_operand_seconds(Boolean{true}), std::nullopt);
  EXPECT_EQ(date_operand_seconds(Empty{}), std::nullopt);
}

TEST(StoredDates, CarryTheTimeWithTheSignOfTheDay) {
  const int64_t half = kSecondsPerDay / 2;
  struct Case {
    int64_t instant;
    std::optional<int64_t> stored;
  };
  // Worked: the instant -1 second has time 86399, so its stored form is -1 - 2 * 86399 = -2 *
  // 86400 + 1.
  const Case cases[] = {
      {0, 0},
      {half, half},                              // 1899-12-30 12:00 is 0.5
      {-half, -3 * half},                        // 1899-12-29 12:00 is -1.5
      {-1, -2 * kSecondsPerDay + 1},             // the day's last second
      {-kSecondsPerDay, -kSecondsPerDay},        // a whole day keeps its count
      {kMinDateSeconds, kMinDateSeconds},
      {std::numeric_limits<int64_t>::min(), std::nullopt},  // no room for the time
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stored_date_seconds(c.instant), c.stored) << c.instant;
    // Only in-calendar instants that have a stored form are read back, checking that
    // date_of_stored_seconds undoes stored_date_seconds.
    if (c.stored && c.instant >= kMinDateSeconds) {
      EXPECT_EQ(date_of_stored_seconds(*c.stored), MaybeConstValue(Date{c.instant})) << c.instant;
    }
  }
  // -0.5 is noon of 1899-12-30 yet compares below 0: no instant stores it.
  EXPECT_EQ(date_of_stored_seconds(-half), std::nullopt);
  // One day before kMinDateSeconds is a whole day, so it reads as itself and then fails the
  // calendar bound.
  EXPECT_EQ(date_of_stored_seconds(kMinDateSeconds - kSecondsPerDay), std::nullopt);
}

TEST(DateText, ReadsMonthNameLiteralsWithOrWithoutTheirHashes) {
  const std::optional<double> plain = date_text_serial("January 2, 2000");
  ASSERT_TRUE(plain);
  // 36527 is 2000-01-02; 18:00 adds 0.75 of a day.
  EXPECT_EQ(*plain, 36527.0);
  // Surrounding spaces are trimmed before one pair of hashes is dropped.
  EXPECT_EQ(date_text_serial(" #January 2, 2000# "), plain);
  EXPECT_EQ(date_text_serial("#2 Jan 2000 18:00#"), 36527.75);
  EXPECT_EQ(date_text_serial("#1/2/2000#"), std::nullopt);  // numeric dates are not read
  EXPECT_EQ(date_text_serial("1/2/2000"), std::nullopt);
  // A lone hash keeps its character and "##" leaves empty text; neither parses.
  EXPECT_EQ(date_text_serial("#"), std::nullopt);
  EXPECT_EQ(date_text_serial("##"), std::nullopt);
  EXPECT_EQ(date_text_serial(""), std::nullopt);
}

TEST(SerialDateParts, SplitsTheDayNumberAndTheTimeOfDay) {
  struct Case {
    double serial;
    std::optional<DateParts> parts;
  };
  auto at = [](int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s) {
    return std::optional<DateParts>(DateParts{y, mo, d, h, mi, s});
  };
  // 45296 seconds is 12:34:56. 0.9999 of a day is 86391.36 seconds, which rounds to 23:59:51.
  const Case cases[] = {
      {0.0, at(1899, 12, 30, 0, 0, 0)},
      {-0.5, at(1899, 12, 29, 12, 0, 0)},
      {-1.25, at(1899, 12, 28, 18, 0, 0)},
      {36585.0 + 45296.0 / 86400.0, at(2000, 2, 29, 12, 34, 56)},
      {0.9999999999, at(1899, 12, 30, 23, 59, 59)},  // never rounds into the next day
      {-657434.0, at(100, 1, 1, 0, 0, 0)},
      {2958465.9999, at(9999, 12, 31, 23, 59, 51)},
      {-657434.0001, std::nullopt},
      {2958466.0, std::nullopt},
      {std::nan(""), std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<DateParts> parts = serial_date_parts(c.serial);
    // ASSERT ends the test on a mismatch, so *c.parts is read only when both sides hold parts.
    ASSERT_EQ(parts.has_value(), c.parts.has_value()) << c.serial;
    if (!parts) continue;
    EXPECT_EQ(date_time_display_text(*parts), date_time_display_text(*c.parts)) << c.serial;
  }
}

TEST(DateIntervals, AcceptOnlyVbasIntervalCodes) {
  // Case is ignored, but the text must be a whole code. Names, plurals, doubled letters other than
  // ww, and leading spaces are refused.
  for (const char* text : {"yyyy", "YYYY", "q", "m", "y", "d", "w", "ww", "Ww", "h", "n", "S"}) {
    EXPECT_TRUE(date_interval_from_text(text)) << text;
  }
  for (const char* text : {"second", "seconds", "ss", "day", "days", "dayofyear", "year", "years", "month",
                           "week", "hour", "minute", "quarter", "yy", "mm", " d", ""}) {
    EXPECT_FALSE(date_interval_from_text(text)) << text;
  }
}

TEST(DateAdd, MovesByTimeUnitsAndByCalendarMonths) {
  // 2000-01-31 noon tests the clamp: one month gives 2000-02-29 and minus two gives 1999-11-30,
  // each keeping 12:00.
  const int64_t jan31_noon = seconds_at(2000, 1, 31, hms(12, 0, 0));
  const int64_t d = seconds_at(2000, 1, 1);
  struct Case {
    const char* interval;
    int64_t number;
    int64_t seconds;
    std::string expected;
  };
  // From 2000-01-01, -1900 years reaches 0100-01-01, the first calendar day, while -1901 falls
  // before it. INT64_MAX months overflow the month count, and "w" has no DateAdd rule.
  const Case cases[] = {
      {"m", 1, jan31_noon, shown(2000, 2, 29, hms(12, 0, 0))},  // clamped, time kept
      {"M", -2, jan31_noon, shown(1999, 11, 30, hms(12, 0, 0))},
      {"q", 1, jan31_noon, shown(2000, 4, 30, hms(12, 0, 0))},
      {"yyyy", 1, seconds_at(2000, 2, 29), shown(2001, 2, 28)},
      {"yyyy", -1900, d, shown(100, 1, 1)},
      {"yyyy", -1901, d, "Unknown"},
      {"m", 1, seconds_at(9999, 12, 1), "Unknown"},
      {"m", INT64_MAX, d, "Unknown"},
      {"d", 1, d, shown(2000, 1, 2)},
      {"y", -1, d, shown(1999, 12, 31)},
      {"ww", 2, d, shown(2000, 1, 15)},
      {"h", 25, d, shown(2000, 1, 2, hms(1, 0, 0))},
      {"n", -1, d, shown(1999, 12, 31, hms(23, 59, 0))},
      {"s", 61, d, shown(2000, 1, 1, hms(0, 1, 1))},
      {"d", 1, seconds_at(9999, 12, 31), "Unknown"},      // beyond the calendar
      {"s", -1, seconds_at(100, 1, 1), "Unknown"},
      {"s", INT64_MAX, d, "Unknown"},
      {"h", INT64_MAX, d, "Unknown"},
      {"w", 1, d, "Unknown"},
      {"days", 1, d, "Unknown"},
      {"second", 1, d, "Unknown"},
      {"d", 1, kDateSecondsLimit, "Unknown"},              // no Date outside the calendar
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(date_add(c.interval, c.number, c.seconds)), c.expected)
        << c.interval << " " << c.number << " " << c.seconds;
  }
}

TEST(AddMonthsToSerial, WorksOnSerialsLikeDateAdd) {
  EXPECT_EQ(add_months_to_serial(1, 36556.5), 36585.5);  // 2000-01-31 12:00 to 2000-02-29 12:00
  EXPECT_EQ(add_months_to_serial(-1, -0.25), -30.25);    // 1899-12-29 18:00 to 1899-11-29 18:00
  // From 9999-12-01 one month leaves the calendar; 2958466.0 is refused before any move.
  EXPECT_EQ(add_months_to_serial(1, static_cast<double>(date_day_number(9999, 12, 1))), std::nullopt);
  EXPECT_EQ(add_months_to_serial(0, 2958466.0), std::nullopt);
}

TEST(DateDifference, CountsTheBoundariesCrossed) {
  // 23:59 to 00:01 the next day crosses one day boundary, one hour boundary, two minute boundaries
  // and 120 seconds.
  const int64_t late = seconds_at(2000, 1, 1, hms(23, 59, 0));
  const int64_t early = seconds_at(2000, 1, 2, hms(0, 1, 0));
  struct Case {
    const char* interval;
    int64_t first;
    int64_t second;
    const char* expected;
  };
  // Weeks change on Sunday, also before the origin. Years, quarters and months count field changes
  // only, so 2000-12-31 to 2001-01-01 is one year. Going from 00:01:30 back to 00:00 crosses one
  // minute boundary, giving -1. The whole calendar spans 2958465 + 657434 = 3615899 days.
  const Case cases[] = {
      {"d", late, early, "1"},
      {"h", late, early, "1"},
      {"n", late, early, "2"},
      {"s", late, early, "120"},
      {"h", early, late, "-1"},
      {"h", seconds_at(2000, 1, 1), seconds_at(2000, 1, 1, hms(0, 59, 59)), "0"},
      {"ww", seconds_at(2000, 1, 6), seconds_at(2000, 1, 7), "0"},   // Thursday to Friday
      {"ww", seconds_at(2000, 1, 8), seconds_at(2000, 1, 9), "1"},   // Saturday to Sunday
      {"ww", seconds_at(2000, 1, 9), seconds_at(2000, 1, 15), "0"},  // Sunday to Saturday
      {"ww", seconds_at(2000, 1, 9), seconds_at(2000, 1, 2), "-1"},
      {"ww", seconds_at(1899, 12, 23), seconds_at(1899, 12, 24), "1"},  // Saturday to Sunday before the origin
      {"yyyy", seconds_at(2000, 12, 31), seconds_at(2001, 1, 1), "1"},
      {"yyyy", seconds_at(2000, 1, 1), seconds_at(2000, 12, 31), "0"},
      {"q", seconds_at(2000, 3, 31), seconds_at(2000, 4, 1), "1"},
      {"q", seconds_at(2000, 4, 1), seconds_at(2000, 6, 30), "0"},
      {"q", seconds_at(2001, 1, 1), seconds_at(2000, 12, 31), "-1"},
      {"m", seconds_at(2000, 1, 31), seconds_at(2000, 2, 1), "1"},
      {"M", seconds_at(2001, 3, 1), seconds_at(2000, 1, 31), "-14"},
      {"n", hms(0, 1, 30), 0, "-1"},
      {"s", kMinDateSeconds, kDateSecondsLimit - 1, "312413759999"},  // wide, not held to 16 bits
      {"d", seconds_at(100, 1, 1), seconds_at(9999, 12, 31), "3615899"},
      {"y", 0, kSecondsPerDay, "Unknown"},
      {"w", 0, kSecondsPerDay, "Unknown"},
      {"second", 0, 1, "Unknown"},
      {"day", 0, kSecondsPerDay, "Unknown"},
      {"d", 0, kDateSecondsLimit, "Unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(date_difference(c.interval, c.first, c.second)), c.expected)
        << c.interval << " " << c.first << " " << c.second;
  }
}

TEST(DatePart, ReadsOneFieldOfTheDate) {
  struct Case {
    const char* interval;
    int64_t seconds;
    const char* expected;
  };
  const int64_t d = seconds_at(2000, 1, 1, hms(10, 59, 59));
  // 2000-03-01 is day 31 + 29 + 1 = 61 of its year, and noon of 1899-12-29 is day 363 of 1899.
  // Weekday and Week have no DatePart rule.
  const Case cases[] = {
      {"y", seconds_at(2000, 3, 1), "61"},
      {"y", seconds_at(1999, 12, 31), "365"},
      {"y", seconds_at(1899, 12, 29, hms(12, 0, 0)), "363"},
      {"q", seconds_at(2000, 12, 31), "4"},
      {"q", seconds_at(2000, 3, 31), "1"},
      {"yyyy", d, "2000"},
      {"m", d, "1"},
      {"d", *date_operand_seconds(Integer{1}), "31"},  // the Integer 1 is 1899-12-31
      {"h", d, "10"},
      {"n", d, "59"},
      {"s", d, "59"},
      {"w", d, "Unknown"},
      {"ww", d, "Unknown"},
      {"days", d, "Unknown"},
      {"year", d, "Unknown"},
      {"d", kDateSecondsLimit, "Unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(date_part(c.interval, c.seconds)), c.expected) << c.interval << " " << c.seconds;
  }
}

}  // namespace
