#pragma once
// Easter Sunday of a Gregorian year, from which the movable feasts are
// counted (Easter Monday, Ascension, Pentecost).
#include "platform/calendar/calendar.h"

namespace corvanel::calendar {

// The anonymous Gregorian computus, for years from 1 on (its rule applied
// also before 1583, as the proleptic calendar does).
constexpr Ymd easter_sunday(int y) {
  const int a = y % 19, b = y / 100, c = y % 100, d = b / 4, e = b % 4;
  const int f = (b + 8) / 25, g = (b - f + 1) / 3;
  const int h = (19 * a + b - d - g + 15) % 30;
  const int i = c / 4, k = c % 4;
  const int l = (32 + 2 * e + 2 * i - h - k) % 7;
  const int m = (a + 11 * h + 22 * l) / 451;
  const int month = (h + l - 7 * m + 114) / 31;
  const int day = (h + l - 7 * m + 114) % 31 + 1;
  return *make_date(y, month, day);
}

}  // namespace corvanel::calendar
