// Behaviour of the French date reader beyond its corpus: language lists, the
// rule that reads a text, the date format, text encodings and concurrent use.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "french_dates_corpus.h"
#include "platform/french/dates/french_dates.h"
#include "platform/unicode/utf8.h"

namespace corvanel::dateparse::french {
namespace {

using corpus::kNow;
using corpus::NegativeRow;

struct LanguageCase {
  std::optional<std::vector<std::string>> languages;
  bool reads;
  std::string_view what;
};

TEST(FrenchDates, LanguageListDecidesWhetherFrenchIsRead) {
  const LanguageCase cases[] = {
      {std::nullopt, true, "no list: French"},
      {std::vector<std::string>{"fr"}, true, "French named"},
      {std::vector<std::string>{"FR"}, true, "language code in capitals"},
      {std::vector<std::string>{"fr-FR"}, true, "French with a region"},
      {std::vector<std::string>{"fr_CA"}, true, "French with a region, underscore"},
      {std::vector<std::string>{"en", "fr"}, true, "French among others"},
      {std::vector<std::string>{"en"}, false, "English only"},
      {std::vector<std::string>{"fra"}, false, "not a French code"},
      {std::vector<std::string>{}, false, "an empty list names no French"},
  };
  for (const LanguageCase& c : cases)
    EXPECT_EQ(parse("demain", c.languages, kNow).has_value(), c.reads) << c.what;
}

struct RuleCase {
  std::string_view text;
  std::string_view rule;
};

// The rule name tells which reading fired; texts that several rules could
// read show the order of the rules.
TEST(FrenchDates, NamesTheRuleThatRead) {
  const RuleCase cases[] = {
      {"demain matin", "day named from today"},
      {"aujourd'hui en huit", "day named from today, weeks on"},
      {"dans deux semaines", "count ahead"},
      {"dans quinze jours", "count ahead, weeks said in days"},
      {"il y a huit jours", "count back, weeks said in days"},
      {"dans 15 jours", "count ahead"},
      {"il y a 3 jours", "count back"},
      {"la semaine prochaine", "start of a relative period"},
      {"fin du mois", "edge of a relative period"},
      {"le premier du mois", "day of a relative month"},
      {"lundi prochain", "weekday"},
      {"lundi en huit", "weekday, weeks on"},
      {"mardi de la semaine prochaine", "weekday of a relative week"},
      {"la semaine prochaine mardi", "relative week, then weekday"},
      {"premier mercredi du mois prochain", "nth weekday of a relative month"},
      {"premier mai", "day and month"},
      {"le 20", "day of the month"},
      {"mars", "month"},
      {"noël", "holiday"},
      {"15/03/2025", "numeric day/month/year"},
      {"31/10", "numeric day/month"},
      {"le lendemain du 4 mai", "day named from a date"},
      {"trois jours après noël", "count from a date"},
      {"quinze jours après pâques", "count from a date, weeks said in days"},
      {"cinq jours plus tard", "count later or earlier"},
      {"dans une quinzaine", "count ahead, a round count"},
      {"fin de la semaine prochaine", "edge of a week"},
      {"le 2e jour de mai", "nth day of a named month"},
      {"le dernier jour du mois", "nth day of a relative month"},
      {"mars prochain", "month, next or last"},
      {"le 15 juin prochain", "day and month, next or last"},
      {"12 juin 81", "day and month, two-digit year"},
      {"3 janv", "day and abbreviated month"},
      {"03/07/19", "numeric day/month/two-digit year"},
      {"18.03", "numeric day.month"},
      {"09 04", "numeric day month"},
      // A lead changes nothing: the rule is the one that read what follows.
      {"pour demain", "day named from today"},
      {"vers le 20", "day of the month"},
  };
  for (const RuleCase& c : cases) {
    auto r = read(c.text, std::nullopt, kNow);
    ASSERT_TRUE(r.has_value()) << c.text;
    EXPECT_EQ(r->rule, c.rule) << c.text;
  }
}

TEST(FrenchDates, FormatsDayMonthYearWithLeadingZeros) {
  EXPECT_EQ(format_dmy(Date{2025, 3, 5}), "05-03-2025");
  EXPECT_EQ(format_dmy(Date{2025, 12, 31}), "31-12-2025");
  EXPECT_EQ(format_dmy(Date{987, 1, 1}), "01-01-0987");
}

struct EncodingCase {
  std::string text;
  std::string_view expected;
  std::string_view what;
};

TEST(FrenchDates, ReadsAccentsAndSpacesInAnyEncodingOfThem) {
  const EncodingCase cases[] = {
      {"apre\xCC\x80s-demain", "14-03-2025", "decomposed grave accent"},
      {"fe\xCC\x81vrier", "01-02-2026", "decomposed acute accent"},
      {"le\xC2\xA0"
       "15\xC2\xA0mars",
       "15-03-2025", "no-break spaces"},
      {"15\xE2\x80\xAFmars", "15-03-2025", "narrow no-break space"},
      {"aujourd\xCA\xBChui", "12-03-2025", "modifier-letter apostrophe"},
      {"l\xE2\x80\x98"
       "an prochain",
       "01-01-2026", "opening quote used as apostrophe"},
      {"demain\t\n", "13-03-2025", "tab and line feed"},
  };
  for (const EncodingCase& c : cases) {
    auto date = parse(c.text, std::nullopt, kNow);
    EXPECT_EQ(date ? format_dmy(*date) : "(nothing)", c.expected) << c.what;
  }
}

TEST(FrenchDates, InvalidUtf8AndImpossibleNowGiveNothing) {
  EXPECT_FALSE(parse("dem\xC3"
                     "ain",
                     std::nullopt, kNow)
                   .has_value());
  EXPECT_FALSE(parse("demain", std::nullopt, LocalDateTime{{2025, 2, 30}}).has_value());
  EXPECT_FALSE(parse("demain", std::nullopt, LocalDateTime{{2025, 13, 1}}).has_value());
}

TEST(FrenchDates, OnlyTheCalendarDateOfNowCounts) {
  const LocalDateTime late{{2025, 3, 12}, 23, 59, 59};
  EXPECT_EQ(parse("demain", std::nullopt, late), (Date{2025, 3, 13}));
  EXPECT_EQ(parse("maintenant", std::nullopt, late), (Date{2025, 3, 12}));
}

struct SplitCase {
  std::string_view text;
  std::string_view date_part;
  std::string_view clock;
  std::string_view date;
  std::string_view what;
};

std::u32string_view part(const std::u32string& text, Span span) {
  return std::u32string_view(text).substr(span.begin, span.end - span.begin);
}

// Where the date ends and the clock time begins, in code points, so that a
// caller can cut an entity in two without reading either part again.
TEST(FrenchDates, DateFollowedByAClockTimeIsCutInTwo) {
  const SplitCase cases[] = {
      {"demain à 14h", "demain", "14h", "13-03-2025", "the plain case"},
      {"le 15 mars à 14h", "le 15 mars", "14h", "15-03-2025", "a day and a month"},
      {"lundi prochain à 15h", "lundi prochain", "15h", "17-03-2025", "a weekday with prochain"},
      {"demain 14h30", "demain", "14h30", "13-03-2025", "no lead word"},
      {"le 15 mars 2025 à 14:30", "le 15 mars 2025", "14:30", "15-03-2025",
       "a year is not an hour"},
      {"demain matin à 9h", "demain matin", "9h", "13-03-2025", "the day part stays with the date"},
      {"jeudi vers huit heures du soir", "jeudi", "huit heures du soir", "13-03-2025",
       "hour in words with its part of the day"},
      {"après-demain aux alentours de dix-sept heures", "après-demain", "dix-sept heures",
       "14-03-2025", "a lead of three words"},
      {"demain à midi et demi", "demain", "midi et demi", "13-03-2025", "noon is a clock time"},
      {"Demain À 14H.", "Demain", "14H", "13-03-2025", "capitals; the final stop lies outside"},
      {"dans 3 jours à 10 heures 30 minutes", "dans 3 jours", "10 heures 30 minutes", "15-03-2025",
       "a count of days, then a clock with minutes"},
      {"demain à dix heures", "demain", "dix heures", "13-03-2025", "an hour in words"},
      {"lundi vers neuf heures et demie", "lundi", "neuf heures et demie", "17-03-2025",
       "an hour in words and a half"},
      {"le lendemain du 4 mai à dix heures", "le lendemain du 4 mai", "dix heures", "05-05-2025",
       "a day named from a date"},
      {"pour mardi 22 vers onze heures et quart", "pour mardi 22", "onze heures et quart",
       "22-04-2025", "a lead, a weekday and a day"},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + std::string(c.text));
    const auto found = read_date_and_clock(c.text, std::nullopt, kNow);
    ASSERT_TRUE(found.has_value());
    const std::u32string text = unicode::to_u32(c.text);
    EXPECT_EQ(unicode::to_utf8(part(text, found->date_part)), c.date_part);
    EXPECT_EQ(unicode::to_utf8(part(text, found->clock)), c.clock);
    EXPECT_EQ(format_dmy(found->date.date), c.date);
  }
}

TEST(FrenchDates, NoCutWithoutBothADateAndAClockTime) {
  const NegativeRow rows[] = {
      {"demain", "a date alone"},
      {"demain matin", "a day part is no clock time"},
      {"14h", "a clock time alone"},
      {"à 14h30", "a lead and a clock time"},
      {"dans 2 heures", "a count of hours"},
      {"demain à 2 personnes", "a number without an hour mark"},
      {"demain à 25h", "no hour past 24"},
      {"rendez-vous demain à 14h", "a word before the date"},
      {"demain à 14h peut-être", "a word after the clock time"},
  };
  for (const NegativeRow& row : rows)
    EXPECT_FALSE(read_date_and_clock(row.text, std::nullopt, kNow).has_value()) << row.what;
  EXPECT_FALSE(
      read_date_and_clock("demain à 14h", std::vector<std::string>{"en"}, kNow).has_value())
      << "a list without French";
}

// Prefixes ("pour", "le lendemain du", "trois jours après") stack two deep
// at most, so that a text of any length is read in time linear in its size;
// a longer chain gives nothing.
TEST(FrenchDates, PrefixesStackTwoDeepAtMost) {
  EXPECT_EQ(parse("pour le lendemain de noël", std::nullopt, kNow), (Date{2025, 12, 26}));
  EXPECT_EQ(parse("le lendemain du lendemain du 4 mai", std::nullopt, kNow), (Date{2025, 5, 6}));
  EXPECT_FALSE(parse("pour le lendemain du lendemain du 4 mai", std::nullopt, kNow).has_value());
  std::string chain;
  while (chain.size() < (1u << 20)) chain += "la veille du ";
  chain += "4 mai";
  EXPECT_FALSE(parse(chain, std::nullopt, kNow).has_value());
  EXPECT_FALSE(read_date_and_clock(chain + " à dix heures", std::nullopt, kNow).has_value());
}

TEST(FrenchDates, APartOfTheDayAloneIsNoDate) {
  for (std::string_view text : {"matin", "après-midi", "apres midi", "soir", "dans la soirée",
                                "en fin de matinée", "midi"}) {
    EXPECT_TRUE(is_day_part(text)) << text;
    EXPECT_FALSE(parse(text, std::nullopt, kNow).has_value()) << text;
  }
  for (std::string_view text : {"ce matin", "cet après-midi", "demain matin", "vendredi", ""})
    EXPECT_FALSE(is_day_part(text)) << text;
}

// Several threads reading at once (the first calls racing to build the
// tables) give what one thread gives.
TEST(FrenchDates, ConcurrentReadsAgreeWithTheCorpus) {
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &mismatches] {
      for (int round = 0; round < 20; ++round)
        for (const corpus::Row& row : corpus::kPositiveRows) {
          auto date = parse(row.text, std::nullopt, kNow);
          if (!date || format_dmy(*date) != row.expected) ++mismatches[t];
        }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace corvanel::dateparse::french
