#include "services/date_converter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace corvanel {
namespace {

struct Phrase {
  std::string text;
  std::string type;
  std::string expected;
};

std::ostream& operator<<(std::ostream& os, const Phrase& p) {
  return os << '"' << p.text << "\" as " << p.type;
}

// Today is Friday 17 May 2024 for every phrase below.
const DateConverter& friday_17_may_2024() {
  static const DateConverter converter([] { return DateConverter::Ymd{2024, 5, 17}; });
  return converter;
}

class RelativePhrase : public ::testing::TestWithParam<Phrase> {};

TEST_P(RelativePhrase, MatchesExpectedWording) {
  const Phrase& p = GetParam();
  EXPECT_EQ(friday_17_may_2024().description_relative(p.text, p.type), p.expected);
}

INSTANTIATE_TEST_SUITE_P(
    DateTypes, RelativePhrase,
    ::testing::Values(
        // every distance case with the short type
        Phrase{"2024-05-17", "date_s", "aujourd'hui"}, Phrase{"2024-05-18", "date_s", "demain"},
        Phrase{"2024-05-19", "date_s", "après-demain"}, Phrase{"2024-05-16", "date_s", "hier"},
        Phrase{"2024-05-15", "date_s", "avant-hier"},
        Phrase{"2024-05-20", "date_s", "lundi prochain"},
        Phrase{"2024-05-23", "date_s", "jeudi prochain"},
        Phrase{"2024-05-24", "date_s", "vendredi"}, Phrase{"2024-05-14", "date_s", "mardi dernier"},
        Phrase{"2024-05-11", "date_s", "samedi dernier"},
        Phrase{"2024-05-10", "date_s", "vendredi"},
        // ±7 days with the day number
        Phrase{"2024-05-24", "date_d", "le vendredi 24"},
        Phrase{"2024-05-10", "date_d", "le vendredi 10"},
        // the longer types
        Phrase{"2024-05-20", "date_d", "lundi prochain le 20"},
        Phrase{"2024-05-20", "date_m", "lundi prochain le 20 mai"},
        Phrase{"2024-05-20", "date_y", "lundi prochain le 20 mai 2024"},
        Phrase{"2024-05-14", "date_m", "mardi dernier le 14 mai"},
        Phrase{"2024-05-17", "date_y", "aujourd'hui le 17 mai 2024"},
        Phrase{"2024-05-16", "date_d", "hier le 16"},
        Phrase{"2024-05-15", "date_y", "avant-hier le 15 mai 2024"},
        Phrase{"2024-05-19", "date_m", "après-demain le 19 mai"},
        Phrase{"2024-06-03", "date_d", "le lundi 3"},
        Phrase{"2024-06-03", "date_m", "le lundi 3 juin"},
        Phrase{"2024-06-03", "date_y", "le lundi 3 juin 2024"},
        // month and year changes
        Phrase{"2024-05-31", "date_m", "le vendredi 31 mai"},
        Phrase{"2024-04-30", "date_y", "le mardi 30 avril 2024"},
        Phrase{"2023-05-17", "date_y", "le mercredi 17 mai 2023"},
        Phrase{"2025-12-25", "date_y", "le jeudi 25 décembre 2025"},
        Phrase{"2024-02-29", "date_m", "le jeudi 29 février"},
        // "date" ignores the distance
        Phrase{"2024-08-01", "date", "1 août 2024"}, Phrase{"2024-05-17", "date", "17 mai 2024"},
        Phrase{"2024-05-18", "date", "18 mai 2024"},
        // other text forms read by the parser
        Phrase{"18/05/2024", "date_s", "demain"},
        Phrase{"20 mai 2024", "date_m", "lundi prochain le 20 mai"},
        Phrase{"May 16, 2024", "date_s", "hier"}));

INSTANTIATE_TEST_SUITE_P(
    DateTimeTypes, RelativePhrase,
    ::testing::Values(
        Phrase{"2024-05-18T14:30:00", "datetime_d", "demain à quatorze heures trente"},
        Phrase{"2024-05-18T14:30:00", "datetime_m", "demain le 18 mai à quatorze heures trente"},
        Phrase{"2024-05-18T14:30:00", "datetime_y",
               "demain le 18 mai 2024 à quatorze heures trente"},
        Phrase{"2024-05-18T00:00:00", "datetime_d", "demain à minuit"},
        Phrase{"2024-05-18 12:05", "datetime_d", "demain à midi cinq"},
        Phrase{"2024-05-31T09:00:00", "datetime_m", "le vendredi 31 mai à neuf heures"},
        Phrase{"2024-05-17T12:00:00", "datetime_d", "aujourd'hui à midi"},
        Phrase{"2024-05-19T01:00:00", "datetime_d", "après-demain à un heure"},
        Phrase{"2024-05-16T08:15:59", "datetime_y", "hier le 16 mai 2024 à huit heures quinze"},
        Phrase{"2024-05-15T18:00:00", "datetime_m", "avant-hier le 15 mai à dix-huit heures"},
        Phrase{"2024-05-22T10:00:00", "datetime_d", "mercredi prochain à dix heures"},
        Phrase{"2024-05-12T10:00:00", "datetime_d", "dimanche dernier à dix heures"},
        Phrase{"2024-05-24T23:45:00", "datetime_d",
               "le vendredi à vingt-trois heures quarante-cinq"},
        Phrase{"2024-05-10T00:30:00", "datetime_y", "le vendredi 10 mai 2024 à minuit trente"},
        // the time is taken as written: the zone is not applied
        Phrase{"2024-05-18T23:30:00+02:00", "datetime_d", "demain à vingt-trois heures trente"},
        // midnight counts only when written with "T"; seconds are not looked at
        Phrase{"2024-05-18", "datetime_d", "unrecognized datetime format"},
        Phrase{"2024-05-18 00:00", "datetime_m", "unrecognized datetime format"},
        Phrase{"2024-05-18 00:00:45", "datetime_y", "unrecognized datetime format"},
        Phrase{"18 mai 2024", "datetime_d", "unrecognized datetime format"}));

INSTANTIATE_TEST_SUITE_P(
    Messages, RelativePhrase,
    ::testing::Values(Phrase{"", "date_s", "unrecognized date format"},
                      Phrase{"hello", "datetime_d", "unrecognized date format"},
                      Phrase{"hello", "weekly", "unrecognized date format"},
                      // impossible calendar dates answer the message too, for every type
                      Phrase{"32/13/2024", "date_m", "unrecognized date format"},
                      Phrase{"2024-02-30", "date", "unrecognized date format"},
                      Phrase{"2024-02-30T10:00:00", "datetime_y", "unrecognized date format"},
                      Phrase{"2024-05-18T24:00:00", "datetime_d", "unrecognized date format"},
                      Phrase{"2024-05-18", "weekly", "unrecognized type"},
                      Phrase{"2024-05-18", "DATE", "unrecognized type"},
                      Phrase{"2024-05-18", "datetime", "unrecognized type"},
                      Phrase{"2024-05-18", "datetime_x", "unrecognized datetime format"},
                      Phrase{"2024-05-18T10:00:00", "datetime_x", "unrecognized type"}));

// Distances across month and year ends, counted against a moving today.
struct Crossing {
  DateConverter::Ymd today;
  std::string text;
  std::string expected;  // date_y
};

TEST(RelativePhraseAcrossCalendar, CountsWholeDaysAcrossMonthsAndYears) {
  const Crossing cases[] = {
      {{2024, 12, 31}, "2025-01-01", "demain le 1 janvier 2025"},
      {{2025, 1, 1}, "2024-12-30", "avant-hier le 30 décembre 2024"},
      {{2024, 2, 28}, "2024-03-01", "après-demain le 1 mars 2024"},
      {{2023, 2, 28}, "2023-03-01", "demain le 1 mars 2023"},
      {{2024, 12, 29}, "2025-01-04", "samedi prochain le 4 janvier 2025"},
      {{2024, 12, 29}, "2025-01-05", "le dimanche 5 janvier 2025"},
      {{2025, 1, 3}, "2024-12-28", "samedi dernier le 28 décembre 2024"},
      {{2025, 1, 3}, "2024-12-27", "le vendredi 27 décembre 2024"},
  };
  for (const Crossing& c : cases) {
    DateConverter converter([today = c.today] { return today; });
    EXPECT_EQ(converter.description_relative(c.text, "date_y"), c.expected) << c.text;
  }
}

TEST(TranslateDay, GivesFrenchNamesAndLeavesOtherTextAlone) {
  const DateConverter& converter = friday_17_may_2024();
  EXPECT_EQ(converter.translate_day("Monday"), "lundi");
  EXPECT_EQ(converter.translate_day("Sunday"), "dimanche");
  EXPECT_EQ(converter.translate_day("mardi"), "mardi");
  EXPECT_EQ(converter.translate_day("monday"), "monday");
}

TEST(DateConverterLocale, SetsFrenchTimeNamesForTheProcess) {
  friday_17_may_2024();
  EXPECT_STREQ(std::setlocale(LC_TIME, nullptr), "fr_FR.UTF-8");
}

TEST(DateConverterClock, ReadsTheHostClockWithoutOne) {
  DateConverter converter;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char today[16];
  std::strftime(today, sizeof today, "%Y-%m-%d", &local);
  std::string phrase = converter.description_relative(today, "date_s");
  if (phrase != "aujourd'hui") {  // the day may have turned between the two readings
    std::time_t later = std::time(nullptr);
    localtime_r(&later, &local);
    EXPECT_EQ(local.tm_hour, 0) << phrase;
  }
}

}  // namespace
}  // namespace corvanel
