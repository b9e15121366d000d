/*
 * Tests the VBA date helpers: the field parsers for years, days and plain digit runs, the
 * trailing-space trimmer, conversion between civil dates and day serials counted from December 30,
 * 1899, and the parser of month-name date literals with optional times of day. Each table test
 * feeds every text through one parser and compares the optional result, streaming the input on
 * failure so the failing case is named. Date-text cases are checked through
 * date_time_display_text, so they also fix the display format.
 */
#include "syntax/vba_date.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/result.h"

namespace {

// One input and the value its parser should return; nullopt means the text is rejected.
struct FieldCase {
  const char* text;
  std::optional<int32_t> expected;
};

// Leading zeros may pad the year beyond four characters ("00002024"), but fewer than four
// characters, a sign, inner spaces, a value outside 100 to 9999 or an overflowing digit run are
// all rejected.
TEST(DateFields, YearNeedsFourDigitsAndAValueFrom100To9999) {
  const FieldCase cases[] = {
      {"0100", 100}, {"2024", 2024}, {"9999", 9999}, {"00002024", 2024}, {"100", std::nullopt},
      {"099", std::nullopt}, {"0099", std::nullopt}, {"10000", std::nullopt}, {"+2024", std::nullopt},
      {"20 4", std::nullopt}, {"99999999999", std::nullopt}, {"", std::nullopt},
  };
  for (const FieldCase& c : cases) EXPECT_EQ(parse_year_field(c.text), c.expected) << c.text;
}

// A leading plus and leading zeros are accepted, but a minus, a leading space, trailing letters or
// a lone sign are not; an overflowing digit run is rejected rather than wrapped.
TEST(DateFields, DayIsASignedIntegerFrom1To31) {
  const FieldCase cases[] = {
      {"07", 7}, {"+7", 7}, {"+31", 31}, {"031", 31}, {"0", std::nullopt}, {"32", std::nullopt},
      {"-1", std::nullopt}, {"7a", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
      {" 7", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const FieldCase& c : cases) EXPECT_EQ(parse_day_field(c.text), c.expected) << c.text;
}

// Surrounding spaces are trimmed, but signs and inner spaces are rejected, and 2147483647 is the
// largest value accepted.
TEST(DateFields, DigitFieldIsTrimmedUnsignedAndAtMostInt32Max) {
  const FieldCase cases[] = {
      {" 12 ", 12}, {"2147483647", 2147483647}, {"00", 0}, {"+5", std::nullopt},
      {"2147483648", std::nullopt}, {"12345678901", std::nullopt}, {"", std::nullopt},
      {"  ", std::nullopt}, {"1 2", std::nullopt},
  };
  for (const FieldCase& c : cases) EXPECT_EQ(parse_digit_field(c.text), c.expected) << c.text;
}

// Space, tab, CR, U+00A0 and U+3000 are trimmed; LF, VT and FF stay, and a lone 0xA0 byte is not a
// UTF-8 no-break space.
TEST(TrimEndVbaSpace, RemovesOnlyTheLexerWhiteSpace) {
  EXPECT_EQ(trim_end_vba_space("a \t\r"), "a");
  EXPECT_EQ(trim_end_vba_space("a\xC2\xA0"), "a");          // no-break space
  EXPECT_EQ(trim_end_vba_space("a\xE3\x80\x80 "), "a");     // ideographic space
  EXPECT_EQ(trim_end_vba_space("a\n"), "a\n");              // line feed is not VBA space
  EXPECT_EQ(trim_end_vba_space("a\v\f"), "a\v\f");
  EXPECT_EQ(trim_end_vba_space(" \xC2\xA0 "), "");
  EXPECT_EQ(trim_end_vba_space("\xC3\xA9"), "\xC3\xA9");    // é stays
  EXPECT_EQ(trim_end_vba_space("\xA0"), "\xA0");            // a stray byte is no space
}

// Day 0 is 1899-12-30, and 1900-03-01 is day 61 because 1900 has no February 29. Times add a
// fraction: noon on day -1 gives -1 + 0.5 = -0.5, and 10:30 gives 630 / 1440 = 0.4375.
TEST(DateSerials, FollowTheProlepticGregorianCalendarFrom18991230) {
  EXPECT_EQ(date_day_number(1899, 12, 30), 0);
  EXPECT_EQ(date_day_number(1970, 1, 1), 25569);
  EXPECT_EQ(date_day_number(2000, 1, 1), 36526);
  EXPECT_EQ(date_day_number(1900, 3, 1), 61);  // 1900 is no leap year
  EXPECT_EQ(date_day_number(100, 1, 1), -657434);
  EXPECT_EQ(date_day_number(9999, 12, 31), 2958465);
  EXPECT_DOUBLE_EQ(date_time_serial(VbaDateTime{1899, 12, 29, 12, 0, 0}), -0.5);
  EXPECT_DOUBLE_EQ(date_time_serial(VbaDateTime{1899, 12, 30, 10, 30, 0}), 0.4375);
}

TEST(DateSerials, DayNumbersTurnBackIntoTheirCivilDates) {
  // Every day of the calendar, and a stretch of years beyond it, in order.
  VbaDateTime expected{100, 1, 1, 0, 0, 0};
  // Walks every day number from year 100 through 10001 against a counter advanced by
  // days_in_month, so the round trip and the month lengths are checked together.
  for (int64_t n = date_day_number(100, 1, 1); n <= date_day_number(10001, 12, 31); ++n) {
    const VbaDateTime date = date_of_day_number(n);
    ASSERT_TRUE(date.year == expected.year && date.month == expected.month && date.day == expected.day &&
                date.hour == 0 && date.minute == 0 && date.second == 0)
        << n << ": " << date_time_display_text(date);
    // Step the expected date by one day, rolling over the month and then the year.
    if (++expected.day > days_in_month(expected.year, expected.month)) {
      expected.day = 1;
      if (++expected.month > 12) {
        expected.month = 1;
        ++expected.year;
      }
    }
  }
  // Years before year 1, numbered as negatives, also round-trip.
  const VbaDateTime early = date_of_day_number(date_day_number(-4713, 11, 24));
  EXPECT_EQ(early.year, -4713);
  EXPECT_EQ(early.month, 11);
  EXPECT_EQ(early.day, 24);
  // A day number far outside any representable year throws InternalError.
  EXPECT_THROW(date_of_day_number(INT64_MAX), InternalError);
}

// A null display means the text must be rejected.
struct DateCase {
  const char* text;
  const char* display;  // nullptr: not a date
};

// The month name may come before or after the day and year, with space, comma, hyphen or slash
// between them; a missing day means the first. A bare time falls on day 0; 12 AM becomes hour 0,
// 12 PM stays 12, and 13 AM stays 13.
TEST(DateText, ReadsMonthNameDatesAndTimesOfDay) {
  const DateCase cases[] = {
      {"January 2, 2000", "#January 2, 2000 00:00:00#"},
      {"2 jan 2000", "#January 2, 2000 00:00:00#"},
      {"2000 January 2", "#January 2, 2000 00:00:00#"},
      {"Jan-2-2000", "#January 2, 2000 00:00:00#"},
      {"jan/2/2000", "#January 2, 2000 00:00:00#"},
      {" 2 ,  jan\t2000 ", "#January 2, 2000 00:00:00#"},
      {"January 2000", "#January 1, 2000 00:00:00#"},
      {"Feb 29 2000", "#February 29, 2000 00:00:00#"},
      {"Sep 30 0100", "#September 30, 0100 00:00:00#"},
      {"10:30", "#December 30, 1899 10:30:00#"},
      {"10 PM", "#December 30, 1899 22:00:00#"},
      {"12 AM", "#December 30, 1899 00:00:00#"},
      {"12 PM", "#December 30, 1899 12:00:00#"},
      {"13 AM", "#December 30, 1899 13:00:00#"},
      {"10p", "#December 30, 1899 22:00:00#"},
      {"2 Jan 2000 10:30 PM", "#January 2, 2000 22:30:00#"},
      {"January 2, 2000 10:30:15 pm", "#January 2, 2000 22:30:15#"},
      {"January 2, 2000 10.30", "#January 2, 2000 10:30:00#"},
      {"JANUARY 2, 2000 10 AM", "#January 2, 2000 10:00:00#"},
      {"january 2, 2000 10 am", "#January 2, 2000 10:00:00#"},
      {"Feb 29 1900", nullptr},
      {"Feb 29 2001", nullptr},
      {"April 31 2000", nullptr},
      {"1/2/2000", nullptr},
      {"2000-01-02", nullptr},
      {"January 2, 99", nullptr},
      {"January 2000 2001", nullptr},
      {"Jan Feb 2000", nullptr},
      {"1 2 2000", nullptr},
      {"Sept 2 2000", nullptr},
      {"Jan. 2, 2000", nullptr},
      {"Jan 2 2000,", nullptr},
      {"Jan,,2 2000", nullptr},
      {"Jan 2 2000 x", nullptr},
      {"Jan 2\xC2\xA0" "2000", nullptr},  // no-break space is not ASCII space
      {"10", nullptr},
      {"24:00", nullptr},
      {"10:60", nullptr},
      {"10:30:60", nullptr},
      {"10:30:15:01", nullptr},
      {"10:", nullptr},
      {"", nullptr},
      {"   ", nullptr},
  };
  for (const DateCase& c : cases) {
    const std::optional<VbaDateTime> date = parse_vba_date_text(c.text);
    if (c.display == nullptr) {
      EXPECT_FALSE(date.has_value()) << c.text;
    } else {
      // ASSERT stops the case before the dereference below can touch an empty optional.
      ASSERT_TRUE(date.has_value()) << c.text;
      EXPECT_EQ(date_time_display_text(*date), c.display) << c.text;
    }
  }
}

TEST(DateText, SerialOfALiteralCountsDaysAndTheTimeFraction) {
  // January 2, 2000 is one day past 36526 for January 1.
  EXPECT_DOUBLE_EQ(date_time_serial(*parse_vba_date_text("January 2, 2000")), 36527.0);
  EXPECT_DOUBLE_EQ(date_time_serial(*parse_vba_date_text("10:30")), 0.4375);
  // 23:59:59 adds 86399 of the 86400 seconds in a day.
  EXPECT_DOUBLE_EQ(date_time_serial(*parse_vba_date_text("Dec 31 9999 23:59:59")),
                   2958465.0 + 86399.0 / 86400.0);
}

}  // namespace
