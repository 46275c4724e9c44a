#include "services/working_hours.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace corvanel {
namespace {

// Start-up puts the process in the French time locale; so do these tests.
class FrenchTimeLocale : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_NE(std::setlocale(LC_TIME, "fr_FR.UTF-8"), nullptr); }
};
const auto* const kLocale = ::testing::AddGlobalTestEnvironment(new FrenchTimeLocale);

TEST(ConvertTime, WritesHourWithoutZerosAndTwoDigitMinutes) {
  const std::pair<std::string, std::string> cases[] = {
      {"09:00", "9h00"}, {"14:05", "14h05"}, {"8:5", "8h05"},    {"00:00", "0h00"},
      {"8:30", "8h30"},  {"24:00", "24h00"}, {"007:010", "7h10"}};
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(RelativeSchedules::convert_time(text), expected);
}

// Blanks around a time are not part of it: "18:00 " is 18h00.
TEST(ConvertTime, ReadsTheTimeWithoutSurroundingBlanks) {
  struct Case {
    std::string what, text, expected;
  };
  const Case cases[] = {
      {"blank after", "18:00 ", "18h00"},         {"blank before", " 8:00", "8h00"},
      {"blanks both sides", "  09:30  ", "9h30"}, {"tab and new line", "\t14:05\n", "14h05"},
      {"no-break space", "18:00\u00a0", "18h00"},
  };
  for (const Case& c : cases) {
    try {
      EXPECT_EQ(RelativeSchedules::convert_time(c.text), c.expected) << c.what;
    } catch (const ScheduleInputError& e) {
      ADD_FAILURE() << c.what << ": " << e.what();
    }
  }
}

TEST(ConvertTime, RefusesTextsNotOfTheFormHM) {
  for (const char* text : {"08:00:00", "8h00", "8", "", ":", "8:", ":30", "a:30", "8:3O", "-1:00",
                           "8 :00", "8: 00", "   "})
    EXPECT_THROW(RelativeSchedules::convert_time(text), ScheduleInputError) << text;
}

struct Week {
  std::string name;
  std::vector<WorkingHour> entries;
  std::string expected;
};

std::ostream& operator<<(std::ostream& os, const Week& w) { return os << w.name; }

class OpeningHours : public ::testing::TestWithParam<Week> {};

TEST_P(OpeningHours, GivesTheSentence) {
  EXPECT_EQ(RelativeSchedules::format_working_hours(GetParam().entries), GetParam().expected);
}

const std::string kWeekdays = "Lundi, Mardi, Mercredi, Jeudi, Vendredi";

INSTANTIATE_TEST_SUITE_P(
    Weeks, OpeningHours,
    ::testing::Values(
        Week{"weekdays_twice_and_saturday",
             {{kWeekdays, "09:00", "12:00"},
              {kWeekdays, "14:00", "18:00"},
              {"Samedi", "09:00", "12:00"}},
             "Nous sommes ouverts lundi au vendredi de 9h00 à 12h00 et de 14h00 à 18h00. "
             "Le samedi seulement le matin de 9h00 à 12h00."},
        Week{"two_runs",
             {{"Lundi, Mardi, Jeudi", "09:00", "17:00"}},
             "Nous sommes ouverts lundi et mardi de 9h00 à 17h00. jeudi de 9h00 à 17h00."},
        Week{"one_run_two_hour_lists",
             {{"lundi, mercredi", "09:00", "12:00"}, {"mardi", "10:00", "12:00"}},
             "Nous sommes ouverts lundi et mercredi de 9h00 à 12h00. mardi de 10h00 à 12h00."},
        Week{"saturday_sentence_ignores_hours",
             {{"Samedi", "14:00", "18:00"}},
             "Nous sommes ouverts Le samedi seulement le matin de 14h00 à 18h00."},
        Week{"saturday_and_sunday",
             {{"Samedi, Dimanche", "10:00", "16:00"}},
             "Nous sommes ouverts samedi et dimanche de 10h00 à 16h00."},
        Week{"week_does_not_wrap",
             {{"Dimanche, Lundi", "10:00", "16:00"}},
             "Nous sommes ouverts lundi de 10h00 à 16h00. dimanche de 10h00 à 16h00."},
        Week{"week_order_not_arrival_order",
             {{"VENDREDI, jeudi, Mercredi", "8:30", "17:5"}},
             "Nous sommes ouverts mercredi au vendredi de 8h30 à 17h05."},
        Week{"unknown_pieces_dropped",
             {{"Lundi,Mardi", "09:00", "12:00"},
              {"Monday", "09:00", "12:00"},
              {" mardi", "09:00", "12:00"},
              {"Mercredi", "09:00", "12:00"}},
             "Nous sommes ouverts mercredi de 9h00 à 12h00."},
        Week{"hour_lists_in_arrival_order",
             {{"Mardi", "14:00", "18:00"},
              {"Lundi, Mardi", "09:00", "12:00"},
              {"Lundi", "14:00", "18:00"}},
             "Nous sommes ouverts lundi de 9h00 à 12h00 et de 14h00 à 18h00. "
             "mardi de 14h00 à 18h00 et de 9h00 à 12h00."},
        Week{"blanks_around_times",
             {{"Lundi, Mardi", " 09:00", "18:00 "}, {"Mercredi", "09:00", "18:00"}},
             "Nous sommes ouverts lundi au mercredi de 9h00 à 18h00."},
        Week{"whole_week",
             {{"Lundi, Mardi, Mercredi, Jeudi, Vendredi, Samedi, Dimanche", "07:00", "22:00"}},
             "Nous sommes ouverts lundi au dimanche de 7h00 à 22h00."}));

// "WorkingHours[1].EndTime" style text of a fault's place, for comparison.
std::string place_text(const ScheduleInputPlace& place) {
  std::string out = place.list;
  if (place.index) out += "[" + std::to_string(*place.index) + "]";
  if (!place.member.empty()) out += "." + place.member;
  return out;
}

TEST(OpeningHoursErrors, NameThePlaceAndValue) {
  struct Case {
    std::string what;
    std::vector<WorkingHour> entries;
    std::string place, message;
  };
  const Case cases[] = {
      {"start time with seconds",
       {{"Lundi", "08:00:00", "12:00"}},
       "WorkingHours[0].StartTime",
       "StartTime '08:00:00' is not a time of the form H:M"},
      {"end time of the second entry",
       {{"Lundi", "08:00", "12:00"}, {"Mardi", "08:00", "12h"}},
       "WorkingHours[1].EndTime",
       "EndTime '12h' is not a time of the form H:M"},
      {"an entry with unknown days still has its times read",
       {{"Monday", "8", "12:00"}, {"Lundi", "08:00", "12:00"}},
       "WorkingHours[0].StartTime",
       "StartTime '8' is not a time of the form H:M"},
      {"the value is shown as sent, blanks included",
       {{"Lundi", " 8h ", "12:00"}},
       "WorkingHours[0].StartTime",
       "StartTime ' 8h ' is not a time of the form H:M"},
      {"no entry", {}, "WorkingHours", "WorkingHours names no day of the week"},
      {"no French day",
       {{"Lundi,Mardi", "08:00", "12:00"}, {"Monday", "08:00", "12:00"}},
       "WorkingHours",
       "WorkingHours names no day of the week"},
      {"control characters never break the one-line message",
       {{"Lundi", "8\n00", "12:00"}},
       "WorkingHours[0].StartTime",
       "StartTime '8\\n00' is not a time of the form H:M"},
  };
  for (const Case& c : cases) {
    try {
      RelativeSchedules::format_working_hours(c.entries);
      ADD_FAILURE() << "no error: " << c.what;
    } catch (const ScheduleInputError& e) {
      EXPECT_EQ(place_text(e.place()), c.place) << c.what;
      EXPECT_EQ(e.what(), c.message) << c.what;
    }
  }
  std::string long_value(500, '9');
  try {
    RelativeSchedules::format_working_hours({{"Lundi", long_value, "12:00"}});
    ADD_FAILURE() << "no error for a long value";
  } catch (const ScheduleInputError& e) {
    EXPECT_THAT(e.what(), ::testing::MatchesRegex(
                              "StartTime '9{64}\\.\\.\\.' is not a time of the form H:M"));
  }
}

struct Closing {
  std::vector<std::string> dates;
  std::string expected;
};

TEST(ClosingDays, GiveTheSentence) {
  const Closing cases[] = {
      {{}, "Il n'y a pas de jours de fermeture prévus."},
      {{"2025-12-25", "2025-12-26"},
       "Jours de fermeture : Le jeudi 25 décembre, Le vendredi 26 décembre."},
      {{"2025-12-01"}, "Jours de fermeture : Le lundi 1 décembre."},
      {{"2024-08-15T00:00:00Z", "01/05/2025", "11 novembre 2024"},
       "Jours de fermeture : Le jeudi 15 août, Le jeudi 1 mai, Le lundi 11 novembre."},
      {{"le jeudi 25 décembre 2025", "vendredi 26 décembre 2025"},
       "Jours de fermeture : Le jeudi 25 décembre, Le vendredi 26 décembre."},
  };
  for (const Closing& c : cases) {
    std::vector<OutDates> entries;
    for (const auto& date : c.dates) entries.push_back({date, "alice", "Noël"});
    EXPECT_EQ(RelativeSchedules::format_out_of_office_dates(entries), c.expected);
  }
}

TEST(ClosingDays, UnreadableDateNamesThePlaceAndValue) {
  for (const char* date : {"hello", "", "2025-02-30", "32/13/2024", "jeudi 26 décembre 2025"}) {
    try {
      RelativeSchedules::format_out_of_office_dates({{"2025-12-25", "", ""}, {date, "", ""}});
      ADD_FAILURE() << date;
    } catch (const ScheduleInputError& e) {
      EXPECT_EQ(place_text(e.place()), "OutOfOfficeDates[1].Date") << date;
      EXPECT_EQ(e.what(),
                "OutOfOfficeDates Date '" + std::string(date) + "' is not a readable date");
    }
  }
}

TEST(ClosingDays, EnglishLocaleWeekdaysAreTranslated) {
  std::setlocale(LC_TIME, "C");
  std::string sentence = RelativeSchedules::format_out_of_office_dates({{"2025-12-25", "", ""}});
  std::setlocale(LC_TIME, "fr_FR.UTF-8");
  EXPECT_THAT(sentence, ::testing::StartsWith("Jours de fermeture : Le jeudi 25 "));
}

}  // namespace
}  // namespace corvanel
