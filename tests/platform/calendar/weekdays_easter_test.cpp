#include <gtest/gtest.h>

#include "platform/calendar/easter.h"
#include "platform/calendar/weekdays.h"

namespace corvanel::calendar {
namespace {

Ymd d(int y, int m, int day) { return *make_date(y, m, day); }

TEST(Easter, FallsOnTheKnownSundays) {
  // The earliest (22 March) and latest (25 April) Easters, and ordinary years.
  const struct {
    int year;
    Ymd easter;
  } cases[] = {
      {2000, d(2000, 4, 23)}, {2019, d(2019, 4, 21)}, {2024, d(2024, 3, 31)},
      {2025, d(2025, 4, 20)}, {2038, d(2038, 4, 25)}, {2285, d(2285, 3, 22)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(easter_sunday(c.year), c.easter) << c.year;
    EXPECT_EQ(iso_weekday(easter_sunday(c.year)), 7) << c.year;
  }
}

TEST(WeekdayMoves, StrictlyAfterOrBeforeWithinAWeek) {
  const Ymd wednesday = d(2025, 3, 12);
  EXPECT_EQ(monday_of_week(wednesday), d(2025, 3, 10));
  EXPECT_EQ(monday_of_week(d(2025, 3, 10)), d(2025, 3, 10));  // a Monday is its own
  EXPECT_EQ(monday_of_week(d(2025, 3, 16)), d(2025, 3, 10));  // Sunday ends the week
  EXPECT_EQ(next_weekday(wednesday, 3), d(2025, 3, 19));      // the same day: a week on
  EXPECT_EQ(next_weekday(wednesday, 5), d(2025, 3, 14));
  EXPECT_EQ(next_weekday(wednesday, 1), d(2025, 3, 17));
  EXPECT_EQ(previous_weekday(wednesday, 3), d(2025, 3, 5));
  EXPECT_EQ(previous_weekday(wednesday, 5), d(2025, 3, 7));
  EXPECT_EQ(previous_weekday(wednesday, 1), d(2025, 3, 10));
  EXPECT_EQ(next_weekday(d(2025, 12, 31), 1), d(2026, 1, 5));  // across a year
  EXPECT_EQ(monday_of_week(d(2026, 1, 1)), d(2025, 12, 29));
}

}  // namespace
}  // namespace corvanel::calendar
