#include "platform/french/dates/calendar_words.h"

#include <gtest/gtest.h>

#include <string_view>

namespace corvanel::frenchwords {
namespace {

struct MonthCase {
  std::string_view word;
  int month;
};

TEST(CalendarWords, MonthOfEveryFormAndNoOther) {
  const MonthCase cases[] = {
      {"janvier", 1},
      {"janv", 1},
      {"jan", 1},
      {"january", 1},
      {"fevrier", 2},
      {"fev", 2},
      {"feb", 2},
      {"mars", 3},
      {"mar", 3},
      {"march", 3},
      {"mai", 5},
      {"may", 5},
      {"aout", 8},
      {"aug", 8},
      {"sept", 9},
      {"sep", 9},
      {"decembre", 12},
      {"dec", 12},
      // Written (accented) forms are not folded words; nor is an empty word.
      {"février", 0},
      {"", 0},
      {"lundi", 0},
      {"janvie", 0},
  };
  for (const auto& [word, month] : cases) EXPECT_EQ(month_of_folded(word), month) << word;
}

struct WeekdayCase {
  std::string_view word;
  int iso;
};

TEST(CalendarWords, WeekdayOfEveryFormIsIso) {
  const WeekdayCase cases[] = {
      {"lundi", 1},
      {"lun", 1},
      {"monday", 1},
      {"Monday", 1},
      {"mon", 1},
      {"mardi", 2},
      {"tues", 2},
      {"jeudi", 4},
      {"thurs", 4},
      {"dimanche", 7},
      {"dim", 7},
      {"sun", 7},
      // "mar" abbreviates March first; no weekday is read from it.
      {"mar", 0},
      {"", 0},
      {"janvier", 0},
  };
  for (const auto& [word, iso] : cases) EXPECT_EQ(weekday_of_folded(word), iso) << word;
}

TEST(CalendarWords, NumberingsAtTheEdges) {
  EXPECT_EQ(monday_zero(1), 0);
  EXPECT_EQ(monday_zero(7), 6);
  EXPECT_EQ(sunday_zero(7), 0);
  EXPECT_EQ(sunday_zero(1), 1);
  EXPECT_EQ(sunday_zero(6), 6);
}

TEST(CalendarWords, FrenchWeekdayOfEnglishLocaleNames) {
  EXPECT_EQ(french_weekday("Monday"), "lundi");
  EXPECT_EQ(french_weekday("Sunday"), "dimanche");
  EXPECT_EQ(french_weekday("monday"), "monday");  // exact spelling only
  EXPECT_EQ(french_weekday("mercredi"), "mercredi");
}

TEST(CalendarWords, TablesAreInCalendarOrder) {
  for (std::size_t i = 0; i < kMonthNames.size(); ++i)
    EXPECT_EQ(kMonthNames[i].number, static_cast<int>(i) + 1);
  for (std::size_t i = 0; i < kWeekdayNames.size(); ++i)
    EXPECT_EQ(kWeekdayNames[i].iso, static_cast<int>(i) + 1);
}

}  // namespace
}  // namespace corvanel::frenchwords
