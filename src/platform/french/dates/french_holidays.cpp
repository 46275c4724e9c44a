#include "platform/french/dates/french_holidays.h"

#include <array>
#include <cstddef>

#include "platform/calendar/calendar.h"
#include "platform/calendar/easter.h"

namespace corvanel::dateparse::french {
namespace {

// A holiday falls on a fixed day and month, or at a distance from Easter
// Sunday (month 0).
struct HolidayDate {
  words::Holiday id;
  int month;
  int day;  // day of the month, or days after Easter Sunday when month is 0
};
constexpr std::array<HolidayDate, 19> kHolidayDates{{
    {words::kNewYear, 1, 1},        {words::kValentine, 2, 14},     {words::kLabourDay, 5, 1},
    {words::kNationalDay, 7, 14},   {words::kAssumption, 8, 15},    {words::kAllSaints, 11, 1},
    {words::kArmistice, 11, 11},    {words::kChristmasEve, 12, 24}, {words::kChristmas, 12, 25},
    {words::kNewYearsEve, 12, 31},  {words::kEaster, 0, 0},         {words::kEasterMonday, 0, 1},
    {words::kAscension, 0, 39},     {words::kPentecost, 0, 49},     {words::kWhitMonday, 0, 50},
    {words::kMusicDay, 6, 21},      {words::kVictoryDay, 5, 8},     {words::kGoodFriday, 0, -2},
    {words::kSaintStephen, 12, 26},
}};

// Every holiday the words name has its date here, so holiday_in always has
// an answer.
static_assert(
    [] {
      for (int id = 0; id <= words::kSaintStephen; ++id) {
        bool found = false;
        for (const HolidayDate& h : kHolidayDates) found = found || h.id == id;
        if (!found) return false;
      }
      return true;
    }(),
    "each holiday has a date");

}  // namespace

std::chrono::year_month_day holiday_in(words::Holiday holiday, int y) {
  std::size_t i = 0;
  while (kHolidayDates[i].id != holiday) ++i;  // found: see the static_assert
  const HolidayDate& h = kHolidayDates[i];
  return h.month == 0 ? calendar::add_days(calendar::easter_sunday(y), h.day)
                      : *calendar::make_date(y, h.month, h.day);
}

}  // namespace corvanel::dateparse::french
