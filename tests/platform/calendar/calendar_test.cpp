/*
 * Checks conversions between dates and day numbers counted from 1970-01-01, moves by days and
 * months, and floor division. Expected dates are built with make_date, whose result is
 * dereferenced where the date exists and tested for emptiness where it may not. The cases gather
 * around the edges: negative day numbers, leap days, month ends and the first and last year.
 */
#include "platform/calendar/calendar.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace corvanel::calendar {
namespace {

TEST(DayArithmetic, CountsDaysAndWeekdays) {
  EXPECT_EQ(day_number(1970, 1, 1), 0);
  EXPECT_EQ(day_number(2024, 5, 17) - day_number(2024, 5, 10), 7);
  EXPECT_EQ(day_number(2025, 1, 1) - day_number(2024, 1, 1), 366);
  // Days before 1970 count downwards, so 1969-12-28 further down is day -4; its weekday must still
  // come out as 7, not as a negative remainder.
  EXPECT_EQ(day_number(1969, 12, 31), -1);
  EXPECT_EQ(iso_weekday(*make_date(2024, 5, 17)), 5);   // Friday
  EXPECT_EQ(iso_weekday(*make_date(2025, 12, 25)), 4);  // Thursday
  EXPECT_EQ(iso_weekday(*make_date(2025, 12, 1)), 1);   // Monday
  EXPECT_EQ(iso_weekday(*make_date(1969, 12, 28)), 7);  // Sunday
}

TEST(DayArithmetic, DayNumbersRoundTrip) {
  // From 0001-01-01 (-719162) to 9999-12-31 (2932896), with both sides of day 0 and 2024-05-16
  // (19859) between.
  for (std::int64_t n : {-719162LL, -1LL, 0LL, 19859LL, 2932896LL}) {
    const Ymd date = date_of_day_number(n);
    EXPECT_TRUE(date.ok()) << n;
    EXPECT_EQ(day_number(date), n);
  }
  EXPECT_EQ(date_of_day_number(0), *make_date(1970, 1, 1));
  EXPECT_EQ(add_days(*make_date(2024, 2, 28), 1), *make_date(2024, 2, 29));
  EXPECT_EQ(add_days(*make_date(2025, 1, 1), -1), *make_date(2024, 12, 31));
}

TEST(DayArithmetic, MakeDateRefusesDaysTheCalendarLacks) {
  EXPECT_TRUE(make_date(2024, 2, 29));
  EXPECT_FALSE(make_date(2025, 2, 29));
  EXPECT_FALSE(make_date(2025, 4, 31));
  EXPECT_FALSE(make_date(2025, 13, 1));
  EXPECT_FALSE(make_date(2025, 0, 1));
  EXPECT_FALSE(make_date(2025, 1, 0));
}

struct MonthMove {
  int y, m, d;
  std::int64_t n;
  int to_y, to_m, to_d;
};

// The day is kept where the target month has it and otherwise cut to that month's last: 31 January
// 2025 plus 1 gives 28 February, while 31 May 2025 minus 17 gives 31 December 2023.
TEST(DayArithmetic, MovesByMonthsClampToTheMonthsLastDay) {
  const MonthMove moves[] = {
      {2025, 1, 31, 1, 2025, 2, 28},   {2024, 1, 31, 1, 2024, 2, 29},
      {2025, 3, 31, -1, 2025, 2, 28},  {2025, 12, 15, 1, 2026, 1, 15},
      {2025, 1, 15, -1, 2024, 12, 15}, {2025, 5, 31, -17, 2023, 12, 31},
      {2025, 5, 10, 0, 2025, 5, 10},
  };
  for (const MonthMove& c : moves)
    EXPECT_EQ(add_months(*make_date(c.y, c.m, c.d), c.n), make_date(c.to_y, c.to_m, c.to_d))
        << c.y << "-" << c.m << "-" << c.d << " + " << c.n;
  EXPECT_EQ(days_in_month(2024, 2), 29);
  EXPECT_EQ(days_in_month(1900, 2), 28);
  EXPECT_EQ(days_in_month(2000, 2), 29);
  EXPECT_EQ(days_in_month(2025, 11), 30);
}

TEST(DayArithmetic, MovesPastTheYearsTheCalendarHoldsGiveNothing) {
  // std::chrono::year holds -32767 to 32767: a month beyond is no date, and
  // the caller is told so rather than handed one.
  const Ymd last = *make_date(32767, 12, 31);
  const Ymd first = *make_date(-32767, 1, 1);
  EXPECT_FALSE(add_months(last, 1));
  EXPECT_FALSE(add_months(first, -1));
  EXPECT_EQ(add_months(last, -12), make_date(32766, 12, 31));
  EXPECT_EQ(add_months(first, 11), make_date(-32767, 12, 1));
  // Month counts this large must not wrap round into a year that looks valid.
  EXPECT_FALSE(same_day_in_month(last, INT64_MAX / 2));
  EXPECT_FALSE(same_day_in_month(last, INT64_MIN / 2));
}

// C++ division truncates towards zero, so -7 / 2 gives -3 and -1 / 86400 gives 0; floor_div has to
// give -4 and -1.
TEST(FloorDiv, RoundsTowardsThePast) {
  EXPECT_EQ(floor_div(7, 2), 3);
  EXPECT_EQ(floor_div(-7, 2), -4);
  EXPECT_EQ(floor_div(-8, 2), -4);
  EXPECT_EQ(floor_div(7, -2), -4);
  EXPECT_EQ(floor_div(-1, 86400), -1);
  EXPECT_EQ(floor_div(0, 86400), 0);
}

}  // namespace
}  // namespace corvanel::calendar
