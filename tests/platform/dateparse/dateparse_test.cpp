/*
 * Checks parse, which reads a date with an optional time from French, English or ISO text and
 * gives an empty result for anything it cannot read in full. Two parameterised suites hold the
 * accepted forms with their expected parts and the refused texts. Two further tests cover written
 * French dates, where an article and a weekday may come before the day. There the weekday also
 * acts as a check: a text whose weekday is not that of its date is refused.
 */
#include "platform/dateparse/dateparse.h"

#include <gtest/gtest.h>

#include <string>

namespace corvanel::dateparse {
namespace {

// A text and the parts it must give. Without a time in the text, hour, minute and second are 0 and
// has_time is false, which tells such a date from one written with midnight.
struct Reading {
  std::string text;
  int year, month, day, hour, minute, second;
  bool has_time;
};

// Lets GoogleTest show the text of a failing case instead of its raw bytes. It is found through
// the argument's namespace, so it has to stay in the same one as Reading.
std::ostream& operator<<(std::ostream& os, const Reading& r) { return os << '"' << r.text << '"'; }

class ReadsForm : public ::testing::TestWithParam<Reading> {};

TEST_P(ReadsForm, GivesDateAndTimeAsWritten) {
  const Reading& r = GetParam();
  auto dt = parse(r.text);
  // Stops the test here on an empty result, since the checks below dereference it.
  ASSERT_TRUE(dt.has_value());
  EXPECT_EQ(dt->year, r.year);
  EXPECT_EQ(dt->month, r.month);
  EXPECT_EQ(dt->day, r.day);
  EXPECT_EQ(dt->hour, r.hour);
  EXPECT_EQ(dt->minute, r.minute);
  EXPECT_EQ(dt->second, r.second);
  EXPECT_EQ(dt->has_time, r.has_time);
}

// Times stay as written: 23:30:00+02:00 gives 23:30, and the fraction .123456 is dropped. Numeric
// dates that do not begin with the year are day first, so 03/04/2024 is 3 April. On the
// twelve-hour clock 2:30 PM becomes 14:30 and 12:15 am becomes 0:15. Month names are read in
// either case, without their accents and in short forms. One text uses no-break spaces; its
// literal is split before 2024 because a hex escape would otherwise take the digits in as well.
INSTANTIATE_TEST_SUITE_P(Forms, ReadsForm,
                         ::testing::Values(
                             // ISO dates and date-times; zones are read and ignored
                             Reading{"2024-05-18", 2024, 5, 18, 0, 0, 0, false},
                             Reading{"2024-05-18T14:30:00", 2024, 5, 18, 14, 30, 0, true},
                             Reading{"2024-05-18T14:30", 2024, 5, 18, 14, 30, 0, true},
                             Reading{"2024-05-18 12:05", 2024, 5, 18, 12, 5, 0, true},
                             Reading{"2024-05-18 00:00:45", 2024, 5, 18, 0, 0, 45, true},
                             Reading{"2024-05-18T00:00:00", 2024, 5, 18, 0, 0, 0, true},
                             Reading{"2024-05-18T14:30:00.123456", 2024, 5, 18, 14, 30, 0, true},
                             Reading{"2024-05-18T23:30:00Z", 2024, 5, 18, 23, 30, 0, true},
                             Reading{"2024-05-18T23:30:00+02:00", 2024, 5, 18, 23, 30, 0, true},
                             Reading{"2024-05-18T01:30:00-0500", 2024, 5, 18, 1, 30, 0, true},
                             Reading{"2024-05-18 14:30 UTC", 2024, 5, 18, 14, 30, 0, true},
                             Reading{"  2024-05-18\t", 2024, 5, 18, 0, 0, 0, false},
                             Reading{"2024-5-8", 2024, 5, 8, 0, 0, 0, false},
                             // year first with slashes; day first (French order)
                             Reading{"2024/05/18", 2024, 5, 18, 0, 0, 0, false},
                             Reading{"18/05/2024", 2024, 5, 18, 0, 0, 0, false},
                             Reading{"03/04/2024", 2024, 4, 3, 0, 0, 0, false},
                             Reading{"18-05-2024", 2024, 5, 18, 0, 0, 0, false},
                             Reading{"18.05.2024", 2024, 5, 18, 0, 0, 0, false},
                             Reading{"18/05/2024 14:30", 2024, 5, 18, 14, 30, 0, true},
                             Reading{"18/05/2024 à 14h30", 2024, 5, 18, 14, 30, 0, true},
                             // month names, French and English, with weekday names
                             Reading{"18 mai 2024", 2024, 5, 18, 0, 0, 0, false},
                             Reading{"1er août 2024", 2024, 8, 1, 0, 0, 0, false},
                             Reading{"25 DÉCEMBRE 2025", 2025, 12, 25, 0, 0, 0, false},
                             Reading{"6 fevrier 2024", 2024, 2, 6, 0, 0, 0, false},
                             Reading{"6 févr. 2024", 2024, 2, 6, 0, 0, 0, false},
                             Reading{"vendredi 17 mai 2024", 2024, 5, 17, 0, 0, 0, false},
                             Reading{"le 18 mai 2024 à 9h", 2024, 5, 18, 9, 0, 0, true},
                             Reading{"18 May 2024", 2024, 5, 18, 0, 0, 0, false},
                             Reading{"May 18 2024", 2024, 5, 18, 0, 0, 0, false},
                             Reading{"May 18, 2024", 2024, 5, 18, 0, 0, 0, false},
                             Reading{"Sept 3rd, 2024", 2024, 9, 3, 0, 0, 0, false},
                             Reading{"Friday, May 17, 2024 2:30 PM", 2024, 5, 17, 14, 30, 0, true},
                             Reading{"Saturday May 18 2024 12:15 am", 2024, 5, 18, 0, 15, 0, true},
                             Reading{"18\xC2\xA0mai\xC2\xA0"
                                     "2024",
                                     2024, 5, 18, 0, 0, 0, false},
                             // leap day
                             Reading{"2024-02-29", 2024, 2, 29, 0, 0, 0, false},
                             Reading{"29/02/2000", 2000, 2, 29, 0, 0, 0, false}));

// Takes the bare text as parameter, as there are no parts to compare when nothing is read.
class RefusesText : public ::testing::TestWithParam<std::string> {};

TEST_P(RefusesText, GivesNothing) { EXPECT_FALSE(parse(GetParam()).has_value()) << GetParam(); }

// Day, month and year must all be present, and the day must exist: 1900 was no leap year, so its
// 29 February is refused. 13:00 pm mixes the two clocks. A zone is ignored in the result but still
// has to be plausible, so +25:00 fails. The separators of a date must match, T is refused after a
// day-first date, and minutes after h need two digits, as 14h5 shows. Years of two or five digits
// are refused rather than completed or cut.
INSTANTIATE_TEST_SUITE_P(NoDate, RefusesText,
                         ::testing::Values(
                             // no date at all
                             "", "   ", "hello", "14:30", "lundi", "mai 2024", "18 mai", "2024",
                             // impossible dates and times
                             "32/13/2024", "2024-02-30", "2023-02-29", "1900-02-29", "2024-13-01",
                             "2024-00-10", "0000-01-01", "31 avril 2024", "2024-05-18T25:00:00",
                             "2024-05-18T14:60", "2024-05-18T14:30:61", "2024-05-18 13:00 pm",
                             // malformed or trailing text
                             "18/05/24", "2024-05/18", "2024-05-18T", "2024-05-18 hello",
                             "2024-05-1814:30", "18/05/2024T14:30", "2024-05-18T14:30:00+25:00",
                             "2024-05-18 14h5", "18 maii 2024", "18 mai 2024 14",
                             "le le 18 mai 2024", "12345-05-18"));

// The most natural written French date: an article and/or a weekday before
// day, month name and year. The weekday must be the date's own.
TEST(FrenchWrittenDates, ReadArticleAndWeekday) {
  // what names the rule a case stands for and is printed on failure. Seconds are left out, as none
  // of these texts gives any.
  struct Case {
    std::string what, text;
    int year, month, day, hour, minute;
  };
  // The article may stand before the weekday or after it, and a comma may follow the weekday.
  // Cases without a time expect 0 for hour and minute. When adding one, take the weekday from a
  // calendar: 17 May 2024 was a Friday, so vendredi is the one name that fits it.
  const Case cases[] = {
      {"article and weekday", "le vendredi 17 mai 2024", 2024, 5, 17, 0, 0},
      {"weekday alone", "vendredi 17 mai 2024", 2024, 5, 17, 0, 0},
      {"article alone", "le 17 mai 2024", 2024, 5, 17, 0, 0},
      {"capitals", "Le Vendredi 17 Mai 2024", 2024, 5, 17, 0, 0},
      {"all capitals", "LE VENDREDI 17 MAI 2024", 2024, 5, 17, 0, 0},
      {"accented month", "le mercredi 14 août 2024", 2024, 8, 14, 0, 0},
      {"first of the month", "le mercredi 1er mai 2024", 2024, 5, 1, 0, 0},
      {"with a time", "le samedi 18 mai 2024 à 14h30", 2024, 5, 18, 14, 30},
      {"comma after the weekday", "le dimanche, 19 mai 2024", 2024, 5, 19, 0, 0},
      {"weekday, then article", "vendredi, le 17 mai 2024", 2024, 5, 17, 0, 0},
      {"every weekday: lundi", "le lundi 20 mai 2024", 2024, 5, 20, 0, 0},
      {"every weekday: mardi", "le mardi 21 mai 2024", 2024, 5, 21, 0, 0},
      {"every weekday: jeudi", "le jeudi 23 mai 2024", 2024, 5, 23, 0, 0},
      {"English weekday that agrees", "Friday, May 17, 2024", 2024, 5, 17, 0, 0},
  };
  for (const Case& c : cases) {
    auto dt = parse(c.text);
    if (!dt) {
      // Records the failure and goes on with the next case, where an ASSERT would leave the whole
      // test and hide the remaining results.
      ADD_FAILURE() << "not read: " << c.what << ": " << c.text;
      continue;
    }
    EXPECT_EQ(dt->year, c.year) << c.what;
    EXPECT_EQ(dt->month, c.month) << c.what;
    EXPECT_EQ(dt->day, c.day) << c.what;
    EXPECT_EQ(dt->hour, c.hour) << c.what;
    EXPECT_EQ(dt->minute, c.minute) << c.what;
  }
}

TEST(FrenchWrittenDates, RefuseAWeekdayOtherThanTheDates) {
  struct Case {
    std::string what, text;
  };
  // The first five name a real weekday that is not the date's: 17 May 2024 was a Friday and 18 May
  // a Saturday, so jeudi, sam. and lundi are refused, with or without a time. The others break the
  // form itself: an article or weekday given twice, no year, or no blank after the article.
  const Case cases[] = {
      {"weekday of another day", "jeudi 17 mai 2024"},
      {"article, weekday of another day", "le jeudi 17 mai 2024"},
      {"with a time", "le lundi 18 mai 2024 à 9h"},
      {"English weekday of another day", "Thursday, May 17, 2024"},
      {"abbreviated weekday of another day", "sam. 17 mai 2024"},
      {"article twice", "le le vendredi 17 mai 2024"},
      {"article after article and weekday", "le vendredi le 17 mai 2024"},
      {"weekday twice", "vendredi vendredi 17 mai 2024"},
      {"no year", "le vendredi 17 mai"},
      {"article glued to the weekday", "levendredi 17 mai 2024"},
  };
  // Reports the rule along with the text, and a failing case does not stop the loop.
  for (const Case& c : cases) EXPECT_FALSE(parse(c.text).has_value()) << c.what << ": " << c.text;
}

}  // namespace
}  // namespace corvanel::dateparse
