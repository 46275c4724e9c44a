#pragma once
// Moves between the days of the week on the proleptic Gregorian calendar,
// weeks running Monday to Sunday as in France (ISO weekdays: Monday 1 ...
// Sunday 7). Like calendar.h, they check no range of years: that is the
// caller's rule.
#include "platform/calendar/calendar.h"

namespace corvanel::calendar {

// The Monday of the week of `date` (the date itself on a Monday).
constexpr Ymd monday_of_week(Ymd date) { return add_days(date, -(iso_weekday(date) - 1)); }

// The first day strictly after `date` that falls on `weekday` (1 to 7 days
// on: a Monday's next Monday is a week on).
constexpr Ymd next_weekday(Ymd date, int weekday) {
  int d = weekday - iso_weekday(date);
  if (d <= 0) d += 7;
  return add_days(date, d);
}

// The last day strictly before `date` that falls on `weekday` (1 to 7 days
// back).
constexpr Ymd previous_weekday(Ymd date, int weekday) {
  int d = iso_weekday(date) - weekday;
  if (d <= 0) d += 7;
  return add_days(date, -d);
}

}  // namespace corvanel::calendar
