#pragma once
// Calendar arithmetic on the proleptic Gregorian calendar: day numbers
// (days since 1970-01-01, negative before), dates from day numbers, ISO
// weekdays (Monday 1 ... Sunday 7), month lengths and moves by days or
// months. Every reader and writer of dates computes with these; none checks
// a range of years, which is the caller's rule, and a move by months that
// leaves the years std::chrono::year holds gives nothing.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

namespace corvanel::calendar {

using Ymd = std::chrono::year_month_day;

// Division rounding towards the past, also for negative numerators.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

constexpr int year_of(Ymd d) { return static_cast<int>(d.year()); }
constexpr int month_of(Ymd d) { return static_cast<int>(static_cast<unsigned>(d.month())); }
constexpr int day_of(Ymd d) { return static_cast<int>(static_cast<unsigned>(d.day())); }

// The date y-m-d, or nothing when the calendar has no such day.
constexpr std::optional<Ymd> make_date(int y, int m, int d) {
  if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  const Ymd date{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                 std::chrono::day{static_cast<unsigned>(d)}};
  if (!date.ok()) return std::nullopt;
  return date;
}

// Days since 1970-01-01 of a valid date.
constexpr std::int64_t day_number(Ymd date) {
  return std::chrono::sys_days{date}.time_since_epoch().count();
}
constexpr std::int64_t day_number(int y, int m, int d) {
  return day_number(Ymd{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                        std::chrono::day{static_cast<unsigned>(d)}});
}

constexpr Ymd date_of_day_number(std::int64_t days) {
  return Ymd{std::chrono::sys_days{std::chrono::days{days}}};
}

constexpr Ymd add_days(Ymd date, std::int64_t n) {
  return date_of_day_number(day_number(date) + n);
}

// Monday 1 ... Sunday 7.
constexpr int iso_weekday(Ymd date) {
  return static_cast<int>(std::chrono::weekday{std::chrono::sys_days{date}}.iso_encoding());
}

constexpr int days_in_month(int y, int m) {
  using namespace std::chrono;
  return static_cast<int>(static_cast<unsigned>(
      year_month_day_last{year{y}, month_day_last{month{static_cast<unsigned>(m)}}}.day()));
}

// The month index y * 12 + (m - 1) of a date, and back: moves by months are
// additions on it.
constexpr std::int64_t month_index(Ymd date) { return year_of(date) * 12LL + (month_of(date) - 1); }

// The day of the month of `date` in the month `index` (see month_index),
// clamped to that month's last day (31 January + 1 month -> 28 or 29
// February); nothing for a month outside the years std::chrono::year holds
// (-32767 to 32767), which callers pass on.
constexpr std::optional<Ymd> same_day_in_month(Ymd date, std::int64_t index) {
  const std::int64_t y = floor_div(index, 12);
  if (y < static_cast<int>(std::chrono::year::min()) ||
      y > static_cast<int>(std::chrono::year::max()))
    return std::nullopt;
  const int m = static_cast<int>(index - y * 12) + 1;
  const int year = static_cast<int>(y);
  return make_date(year, m, std::min(day_of(date), days_in_month(year, m)));
}

constexpr std::optional<Ymd> add_months(Ymd date, std::int64_t n) {
  return same_day_in_month(date, month_index(date) + n);
}

}  // namespace corvanel::calendar
