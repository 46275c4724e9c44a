// The turn reader (french_turns.h): one row per family of what callers say
// around a date or a clock time, today pinned.
#include "platform/french/dates/french_turns.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace corvanel::dateparse::french {
namespace {

constexpr LocalDateTime kWednesday{{2025, 3, 12}, 10, 30, 0};  // Wednesday 12 March 2025
constexpr LocalDateTime kNewYearsEve{{2025, 12, 31}, 23, 20, 0};

std::string clock(const ClockTime& t) {
  char out[16];
  std::snprintf(out, sizeof out, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return out;
}

struct Said {
  std::vector<std::string> dates, times, periods;
  bool operator==(const Said&) const = default;
};

Said said(const TurnWhen& turn) {
  Said out;
  for (const TurnDate& d : turn.dates) out.dates.push_back(format_dmy(d.date));
  for (const TurnTime& t : turn.times) out.times.push_back(clock(t.time));
  for (const Period& p : turn.periods) {
    std::string item =
        (p.start ? format_dmy(*p.start) : "open") + ".." + (p.end ? format_dmy(*p.end) : "open");
    if (p.start_time || p.end_time)
      item += " " + (p.start_time ? clock(*p.start_time) : "null") + ".." +
              (p.end_time ? clock(*p.end_time) : "null");
    out.periods.push_back(item);
  }
  return out;
}

void PrintTo(const Said& s, std::ostream* os) {
  for (const auto* list : {&s.dates, &s.times, &s.periods}) {
    *os << "[";
    for (const std::string& item : *list) *os << item << ";";
    *os << "] ";
  }
}

struct Row {
  std::string what;
  LocalDateTime now;
  std::string text;
  Said expected;
};

TEST(FrenchTurns, EachFamilyReadsAsCallersMeanIt) {
  const std::vector<Row> rows = {
      {"words before a date and a clock time",
       kWednesday,
       "rappelez-moi après-demain vers onze heures",
       {{"14-03-2025"}, {"11:00:00"}, {}}},
      {"a lead and a filler are passed over",
       kWednesday,
       "alors euh ce serait pour jeudi",
       {{"13-03-2025"}, {}, {}}},
      {"a part of the day before the clock time sets it",
       kWednesday,
       "ce soir à neuf heures",
       {{"12-03-2025"}, {"21:00:00"}, {}}},
      {"a part of the day after the clock time sets it",
       kWednesday,
       "6 heures ce soir",
       {{"12-03-2025"}, {"18:00:00"}, {}}},
      {"a 24-hour time stays as said",
       kWednesday,
       "ce matin à 15h",
       {{"12-03-2025"}, {"15:00:00"}, {}}},
      {"the clock's own part of the day wins",
       kWednesday,
       "ce soir à huit heures du matin",
       {{"12-03-2025"}, {"08:00:00"}, {}}},
      {"à peu près before a time",
       kWednesday,
       "demain à peu près vers dix heures",
       {{"13-03-2025"}, {"10:00:00"}, {}}},
      {"a window: the second time's part of the day holds for the first",
       kWednesday,
       "demain entre deux et quatre heures de l'après-midi",
       {{"13-03-2025"}, {}, {"13-03-2025..13-03-2025 14:00:00..16:00:00"}}},
      {"a window without a day is today's",
       kWednesday,
       "entre 8 h 30 et 11 h",
       {{}, {}, {"12-03-2025..12-03-2025 08:30:00..11:00:00"}}},
      {"a window with de and à",
       kWednesday,
       "mardi de dix heures à midi",
       {{"18-03-2025"}, {}, {"18-03-2025..18-03-2025 10:00:00..12:00:00"}}},
      {"a coarse part of the day is a window",
       kWednesday,
       "jeudi dans l'après-midi",
       {{"13-03-2025"}, {}, {"13-03-2025..13-03-2025 12:00:00..18:00:00"}}},
      {"a time counted from now", kWednesday, "dans trois quarts d'heure", {{}, {"11:15:00"}, {}}},
      {"a count of minutes from now", kWednesday, "d'ici vingt minutes", {{}, {"10:50:00"}, {}}},
      {"past midnight: the next day's date too",
       kNewYearsEve,
       "dans une heure",
       {{"01-01-2026"}, {"00:20:00"}, {}}},
      {"a refused day is dropped", kWednesday, "pas lundi plutôt mardi", {{"18-03-2025"}, {}, {}}},
      {"the one after a refused day",
       kWednesday,
       "pas jeudi prochain celui d'après",
       {{"20-03-2025"}, {}, {}}},
      {"a self-correction keeps the corrected date",
       kWednesday,
       "le vingt euh non le vingt et un",
       {{"21-03-2025"}, {}, {}}},
      {"a correction of the clock time alone",
       kWednesday,
       "demain à dix heures non pardon à onze heures",
       {{"13-03-2025"}, {"11:00:00"}, {}}},
      {"a date bounding a period is no date of its own",
       kWednesday,
       "pas avant jeudi",
       {{}, {}, {"13-03-2025..open"}}},
      {"a deadline in a sentence",
       kWednesday,
       "il faut que ce soit livré d'ici samedi",
       {{}, {}, {"open..15-03-2025"}}},
      {"a day of a week is one date, no period",
       kWednesday,
       "mardi de la semaine prochaine",
       {{"18-03-2025"}, {}, {}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what + ": " + row.text);
    EXPECT_EQ(said(read_turn(row.text, row.now)), row.expected);
  }
}

TEST(FrenchTurns, WhatNamesNoWhenGivesNothing) {
  const std::vector<std::string> texts = {
      "je voudrais juste savoir où en est ma commande",
      "ça prendra deux heures environ",  // a length of time, no clock time
      "le numéro c'est le 06 12 34 56 78",
      "j'ai 3 enfants",
      "",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(read_turn(text, kWednesday).empty());
  }
}

TEST(FrenchTurns, ClockInDayPart) {
  EXPECT_EQ(clock(*clock_in_day_part("neuf heures", "ce soir")), "21:00:00");
  EXPECT_EQ(clock(*clock_in_day_part("trois heures et quart", "cet après-midi")), "15:15:00");
  EXPECT_EQ(clock(*clock_in_day_part("neuf heures", "demain matin")), "09:00:00");
  EXPECT_EQ(clock(*clock_in_day_part("quinze heures", "ce soir")), "15:00:00");
  EXPECT_EQ(clock(*clock_in_day_part("midi", "ce soir")), "12:00:00");
  EXPECT_FALSE(clock_in_day_part("demain", "ce soir").has_value());
}

}  // namespace
}  // namespace corvanel::dateparse::french
