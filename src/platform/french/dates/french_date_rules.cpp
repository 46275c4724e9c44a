#include "platform/french/dates/french_date_rules.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "platform/calendar/calendar.h"
#include "platform/calendar/weekdays.h"
#include "platform/french/dates/french_dates.h"
#include "platform/french/dates/french_holidays.h"

namespace corvanel::dateparse::french::grammar {
namespace {

using std::chrono::year_month_day;
using Ymd = year_month_day;
using OptYmd = std::optional<Ymd>;

// ---- Calendar arithmetic -------------------------------------------------

using calendar::add_days;
using calendar::day_number;
using calendar::day_of;
using calendar::make_date;
using calendar::monday_of_week;
using calendar::month_of;
using calendar::next_weekday;
using calendar::previous_weekday;
using calendar::year_of;

// The years a date read here may fall in are kFirstYear to kLastYear
// (french_dates.h): a move that leads outside gives nothing, and the reader
// drops any other date that falls there.

// date + n days, or nothing outside the years kFirstYear to kLastYear.
OptYmd add_days_within_years(Ymd date, long long n) {
  constexpr long long first = day_number(kFirstYear, 1, 1);
  constexpr long long last = day_number(kLastYear, 12, 31);
  const long long target = day_number(date) + n;
  if (target < first || target > last) return std::nullopt;
  return calendar::date_of_day_number(target);
}

int last_day_of(int y, int m) { return calendar::days_in_month(y, m); }

// Moves by whole months, keeping the day of the month, clamped to the
// target month's last day (31 January + 1 -> 28 or 29 February); nothing
// outside the years kFirstYear to kLastYear.
OptYmd add_months_within_years(Ymd date, long long n) {
  const long long index = calendar::month_index(date) + n;
  if (index < kFirstYear * 12LL || index > kLastYear * 12LL + 11) return std::nullopt;
  return calendar::same_day_in_month(date, index);
}

// The first day of the month n months from date's month; nothing outside
// the years kFirstYear to kLastYear ("le mois prochain" in December 9999).
OptYmd first_of_month(Ymd date, int n) {
  return add_months_within_years(Ymd{date.year(), date.month(), std::chrono::day{1}}, n);
}

// ISO: Monday 1 ... Sunday 7, as the weekday words give.
int weekday_number(Ymd date) { return calendar::iso_weekday(date); }

// The nearest day-month from today on, today included; 29 February waits
// for a leap year. Nothing for a day the month never has (31 avril).
OptYmd next_day_month(Ymd today, int m, int d) {
  if (!make_date(2000, m, d)) return std::nullopt;
  for (int y = year_of(today); y <= year_of(today) + 8; ++y) {
    OptYmd date = make_date(y, m, d);
    if (date && *date >= today) return date;
  }
  return std::nullopt;
}

// A day named by its month alone, without a year or a direction ("mars",
// "fin mars", "le 5 du mois", "premier lundi de mars"): the day in this
// period when it is today or later, else the same day in the next period
// (next year, next month). `day_in(n)` gives the day in the period n on from
// this one, or nothing when that period has no such day; a day this period
// lacks gives nothing.
template <typename DayIn>
OptYmd not_yet_past(Ymd today, DayIn day_in) {
  OptYmd date = day_in(0);
  if (!date || *date >= today) return date;
  return day_in(1);
}

bool weekday_agrees(const Captures& c, Ymd date) {
  auto wd = c.get(Slot::kWeekday);
  return !wd || *wd == weekday_number(date);
}

// ---- Builders -------------------------------------------------------------

int captured(const Captures& c, Slot s, int otherwise = 0) { return c.get(s).value_or(otherwise); }

// The year said: four digits or words, or two digits read with the pivot.
std::optional<int> said_year(const Captures& c) {
  if (auto y = c.get(Slot::kYear)) return y;
  if (auto yy = c.get(Slot::kShortYear))
    return *yy + (*yy < words::kTwoDigitYearPivot ? 2000 : 1900);
  return std::nullopt;
}

// A count of days (unit > 0, the days per unit) or months (unit < 0, minus
// the months per unit), forward or back. Any count is read; one that leads
// outside the years kFirstYear to kLastYear gives nothing.
OptYmd move_by(Ymd from, long long count, int unit) {
  return unit > 0 ? add_days_within_years(from, count * unit)
                  : add_months_within_years(from, count * -unit);
}

OptYmd days_from_today(const Captures& c, Ymd today) {
  return add_days(today, captured(c, Slot::kShift) + captured(c, Slot::kCount));
}

OptYmd count_ahead(const Captures& c, Ymd today) {
  return move_by(today, captured(c, Slot::kCount), captured(c, Slot::kUnit));
}

OptYmd count_back(const Captures& c, Ymd today) {
  return move_by(today, -static_cast<long long>(captured(c, Slot::kCount)),
                 captured(c, Slot::kUnit));
}

// "cinq jours plus tard", "trois semaines avant": a count from today, on
// or back as kDirection says.
OptYmd count_later_or_earlier(const Captures& c, Ymd today) {
  return move_by(today,
                 static_cast<long long>(captured(c, Slot::kCount)) * captured(c, Slot::kDirection),
                 captured(c, Slot::kUnit));
}

OptYmd days_later_or_earlier(const Captures& c, Ymd today) {
  return add_days(today, captured(c, Slot::kCount) * captured(c, Slot::kDirection));
}

// "dans quinze jours": the days that "huit jours" / "quinze jours" stand for.
OptYmd weeks_said_in_days_ahead(const Captures& c, Ymd today) {
  return add_days(today, captured(c, Slot::kCount));
}

OptYmd weeks_said_in_days_back(const Captures& c, Ymd today) {
  return add_days(today, -captured(c, Slot::kCount));
}

// The first day of the week, month or year `direction` periods away.
OptYmd period_start(const Captures& c, Ymd today) {
  const int dir = captured(c, Slot::kDirection);
  switch (captured(c, Slot::kUnit)) {
    case words::kUnitWeeks:
      return add_days(monday_of_week(today), 7 * dir);
    case words::kUnitMonths:
      return first_of_month(today, dir);
    default:
      return make_date(year_of(today) + dir, 1, 1);
  }
}

// "début du mois" / "mi du mois" / "fin de l'année prochaine": day 1, 15
// or the last day (0) of the month or year `direction` periods away.
OptYmd period_edge(const Captures& c, Ymd today) {
  const int dir = captured(c, Slot::kDirection);
  const int edge = captured(c, Slot::kDay);
  if (captured(c, Slot::kUnit) == words::kUnitMonths) {
    const OptYmd start = first_of_month(today, dir);
    if (!start) return std::nullopt;
    const int y = year_of(*start), m = month_of(*start);
    return make_date(y, m, edge == 0 ? last_day_of(y, m) : edge);
  }
  if (edge == 1) return make_date(year_of(today) + dir, 1, 1);
  if (edge == 0) return make_date(year_of(today) + dir, 12, 31);
  return std::nullopt;  // "mi" names no day of a year
}

// "début de semaine prochaine", "fin de la semaine": the day of the week an
// edge gives (kDay: 1 Monday, 3 Wednesday, 5 Friday) in the week a direction
// points to; said of this week ("de cette semaine") this week's, past or
// not; said alone the next one not yet past.
OptYmd week_edge(const Captures& c, Ymd today) {
  const Ymd monday = monday_of_week(today);
  const int edge = captured(c, Slot::kDay, 1) - 1;
  if (c.get(Slot::kDirection) || captured(c, Slot::kThisPeriod) == 1)
    return add_days(monday, 7 * captured(c, Slot::kDirection) + edge);
  const Ymd date = add_days(monday, edge);
  return date >= today ? date : add_days(date, 7);
}

OptYmd weekday_near(const Captures& c, Ymd today) {
  const int wd = captured(c, Slot::kWeekday);
  Ymd date =
      captured(c, Slot::kDirection, 1) < 0 ? previous_weekday(today, wd) : next_weekday(today, wd);
  return add_days(date, captured(c, Slot::kCount));
}

// "lundi en huit": a week (or two) after the day named, counted from today
// when today is that day ("lundi en huit" said on a Monday is a week on).
OptYmd weekday_weeks_on(const Captures& c, Ymd today) {
  const int wd = captured(c, Slot::kWeekday);
  const Ymd day = weekday_number(today) == wd ? today : next_weekday(today, wd);
  return add_days(day, captured(c, Slot::kCount));
}

OptYmd weekday_of_week(const Captures& c, Ymd today) {
  return add_days(monday_of_week(today),
                  7 * captured(c, Slot::kDirection) + (captured(c, Slot::kWeekday) - 1));
}

// The nth (or last, -1) weekday of a month.
OptYmd nth_weekday_of_month(int y, int m, int weekday, int nth) {
  if (nth < 0) {
    Ymd last = *make_date(y, m, last_day_of(y, m));
    return add_days(last, -((weekday_number(last) - weekday + 7) % 7));
  }
  Ymd first = *make_date(y, m, 1);
  Ymd date = add_days(first, (weekday - weekday_number(first) + 7) % 7 + 7 * (nth - 1));
  if (month_of(date) != m) return std::nullopt;
  return date;
}

// Whether a day "du mois" means this month whatever today is: said with a
// direction ("du mois prochain") or with "ce" ("de ce mois").
bool month_fixed(const Captures& c) {
  return c.get(Slot::kDirection).has_value() || captured(c, Slot::kThisPeriod) == 1;
}

// A day of the month `c` names (this one or the one a direction points to),
// or with "du mois" alone the next such day not yet past.
template <typename DayOfMonth>
OptYmd in_relative_month(const Captures& c, Ymd today, DayOfMonth day_of) {
  auto day_in = [&](int n) -> OptYmd {
    const OptYmd month = first_of_month(today, captured(c, Slot::kDirection) + n);
    if (!month) return std::nullopt;
    return day_of(year_of(*month), month_of(*month));
  };
  return month_fixed(c) ? day_in(0) : not_yet_past(today, day_in);
}

// A day of a named month: of the year said, else the next one not yet past.
template <typename DayOfMonth>
OptYmd in_named_month(const Captures& c, Ymd today, DayOfMonth day_of) {
  const int m = captured(c, Slot::kMonth);
  if (auto y = said_year(c)) return day_of(*y, m);
  return not_yet_past(today, [&](int n) { return day_of(year_of(today) + n, m); });
}

OptYmd nth_weekday_of_relative_month(const Captures& c, Ymd today) {
  return in_relative_month(c, today, [&](int y, int m) {
    return nth_weekday_of_month(y, m, captured(c, Slot::kWeekday), captured(c, Slot::kOrdinal));
  });
}

OptYmd nth_weekday_of_named_month(const Captures& c, Ymd today) {
  return in_named_month(c, today, [&](int y, int m) {
    return nth_weekday_of_month(y, m, captured(c, Slot::kWeekday), captured(c, Slot::kOrdinal));
  });
}

// A weekday said with a day and a month that is not that date's own
// ("mardi 22 janvier" when the 22nd is a Thursday) leaves the date as said:
// callers misremember weekdays more often than dates.
OptYmd day_and_month(const Captures& c, Ymd today) {
  const int d = captured(c, Slot::kDay), m = captured(c, Slot::kMonth);
  const auto y = said_year(c);
  return y ? make_date(*y, m, d) : next_day_month(today, m, d);
}

// "le 15 juin prochain": the first such day strictly after today; "le 15
// juin dernier": the last one strictly before today. 29 February waits (or
// looks back) for a leap year.
OptYmd day_and_month_next_or_last(const Captures& c, Ymd today) {
  const int d = captured(c, Slot::kDay), m = captured(c, Slot::kMonth);
  const int dir = captured(c, Slot::kDirection, 1);
  if (!make_date(2000, m, d)) return std::nullopt;
  for (int n = 0; n <= 8; ++n) {
    OptYmd date = make_date(year_of(today) + dir * n, m, d);
    if (date && (dir > 0 ? *date > today : *date < today)) return date;
  }
  return std::nullopt;
}

// "mars prochain": the first of that month in the first month strictly after
// this one ("mars prochain" said in March is next year's); "mars dernier":
// in the last one strictly before this one.
OptYmd month_next_or_last(const Captures& c, Ymd today) {
  const int m = captured(c, Slot::kMonth), here = month_of(today);
  if (captured(c, Slot::kDirection, 1) > 0)
    return make_date(year_of(today) + (m > here ? 0 : 1), m, 1);
  return make_date(year_of(today) - (m < here ? 0 : 1), m, 1);
}

// "le 20": the nearest day with that number from today on, today included.
// With a weekday ("mardi 22"), the nearest such day that falls on it: a
// day and a weekday meet again within a few years.
OptYmd day_of_month(const Captures& c, Ymd today) {
  const int d = captured(c, Slot::kDay);
  const bool with_weekday = c.get(Slot::kWeekday).has_value();
  for (int n = 0; n <= (with_weekday ? 12 * 8 : 12); ++n) {
    const OptYmd month = first_of_month(today, n);
    if (!month) return std::nullopt;  // and none of the months after it
    OptYmd date = make_date(year_of(*month), month_of(*month), d);
    if (!date || *date < today) continue;
    if (!with_weekday) return date;
    if (weekday_agrees(c, *date)) return date;
  }
  return std::nullopt;
}

// A day of the month this month or another: kDay 0 is the last day ("le
// dernier jour du mois").
OptYmd day_of_relative_month(const Captures& c, Ymd today) {
  const int d = captured(c, Slot::kDay);
  OptYmd date = in_relative_month(
      c, today, [&](int y, int m) { return make_date(y, m, d == 0 ? last_day_of(y, m) : d); });
  if (!date || !weekday_agrees(c, *date)) return std::nullopt;
  return date;
}

// A month alone, or with its edge ("fin mars": kDay 0 is the last day).
OptYmd month_day(const Captures& c, Ymd today) {
  const int d = captured(c, Slot::kDay, 1);
  return in_named_month(
      c, today, [&](int y, int m) { return make_date(y, m, d == 0 ? last_day_of(y, m) : d); });
}

OptYmd holiday(const Captures& c, Ymd today) {
  const int id = captured(c, Slot::kHoliday);
  if (auto y = said_year(c)) return french::holiday_in(static_cast<words::Holiday>(id), *y);
  if (captured(c, Slot::kDirection) < 0) {
    Ymd date = french::holiday_in(static_cast<words::Holiday>(id), year_of(today));
    return date < today ? date
                        : french::holiday_in(static_cast<words::Holiday>(id), year_of(today) - 1);
  }
  Ymd date = french::holiday_in(static_cast<words::Holiday>(id), year_of(today));
  return date >= today ? date
                       : french::holiday_in(static_cast<words::Holiday>(id), year_of(today) + 1);
}

// ---- Tables and rules -----------------------------------------------------

// Calls add(n, phrase) for every spelling of the numbers 1 to 99 ("vingt
// et un", "soixante douze", "quatre vingt dix sept").
template <typename Add>
void for_each_number_word(Add add) {
  auto unit = [](int n) { return std::string(words::kNumberUnitsAndTeens[n - 1].first); };
  for (const auto& [w, n] : words::kNumberUnitsAndTeens) add(n, std::string(w));
  for (int n = 7; n <= 9; ++n) add(10 + n, "dix " + unit(n));
  for (const auto& [tens, t] : words::kNumberTens) {
    const std::string w(tens);
    add(t, w);
    add(t + 1, w + " et un");
    for (int n = 2; n <= 9; ++n) add(t + n, w + " " + unit(n));
  }
  // 70 to 79: soixante dix, soixante et onze, soixante douze ...
  add(70, "soixante dix");
  add(71, "soixante et onze");
  for (int n = 12; n <= 16; ++n) add(60 + n, "soixante " + unit(n));
  for (int n = 7; n <= 9; ++n) add(70 + n, "soixante dix " + unit(n));
  // 80 to 99: quatre vingts, quatre vingt un ... quatre vingt dix neuf
  add(80, "quatre vingts");
  add(80, "quatre vingt");
  for (int n = 1; n <= 16; ++n) add(80 + n, "quatre vingt " + unit(n));
  for (int n = 7; n <= 9; ++n) add(90 + n, "quatre vingt dix " + unit(n));
}

// Number words from 1 to `max`, each after `lead` and worth `base` more
// ("deux mille" and 2000: "deux mille vingt cinq" is 2025).
void add_number_words(Lexicon& lex, int max, std::string_view lead = "", int base = 0) {
  for_each_number_word([&](int n, const std::string& phrase) {
    if (n <= max) lex.add(lead.empty() ? phrase : std::string(lead) + " " + phrase, base + n);
  });
}

// The ordinal of a cardinal said in words: its last word takes "ieme"
// ("trois" -> "troisieme", "vingt et un" -> "vingt et unieme", "cinq" ->
// "cinquieme", "neuf" -> "neuvieme").
std::string ordinal_of(const std::string& cardinal) {
  const std::size_t space = cardinal.rfind(' ');
  const std::string lead = space == std::string::npos ? "" : cardinal.substr(0, space + 1);
  std::string last = space == std::string::npos ? cardinal : cardinal.substr(space + 1);
  if (last == "cinq") return lead + "cinquieme";
  if (last == "neuf") return lead + "neuvieme";
  if (last.ends_with('e')) last.pop_back();
  return lead + last + "ieme";
}

// Ordinals of the days of a month in words, 1 to 31, and "dernier" for the
// last day (0): "premier", "deuxieme", "second", "vingt et unieme".
Lexicon day_ordinal_words() {
  Lexicon lex;
  for_each_number_word([&](int n, const std::string& phrase) {
    if (n >= 2 && n <= 31) lex.add(ordinal_of(phrase), n);
  });
  for (std::string_view w : {"premier", "premiere", "1 er", "1 re", "1 ere"}) lex.add(w, 1);
  for (std::string_view w : {"second", "seconde"}) lex.add(w, 2);
  for (std::string_view w : {"dernier", "derniere"}) lex.add(w, 0);
  return lex;
}

Lexicon words_of(std::initializer_list<std::string_view> phrases) {
  Lexicon lex;
  for (std::string_view p : phrases) lex.add(p, 0);
  return lex;
}

Lexicon table_of(std::span<const words::Entry> entries) {
  Lexicon lex;
  lex.add_all(entries);
  return lex;
}

struct Tables {
  Lexicon months = table_of(words::kMonths);
  // Months after a day in digits: full names and abbreviations.
  Lexicon months_after_digits = [] {
    Lexicon lex = table_of(words::kMonths);
    lex.add_all(words::kMonthAbbreviations);
    return lex;
  }();
  // Months said alone: full names and the abbreviations that are nothing else.
  Lexicon months_alone = [] {
    Lexicon lex = table_of(words::kMonths);
    for (const auto& [w, m] : words::kMonthAbbreviations)
      if (std::ranges::find(words::kAmbiguousMonthAbbreviations, w) ==
          words::kAmbiguousMonthAbbreviations.end())
        lex.add(w, m);
    return lex;
  }();
  Lexicon weekdays = [] {
    Lexicon lex = table_of(words::kWeekdays);
    lex.add_all(words::kWeekdayAbbreviations);
    return lex;
  }();
  Lexicon full_weekdays = table_of(words::kWeekdays);
  Lexicon weekday_abbreviations = table_of(words::kWeekdayAbbreviations);
  Lexicon round_counts = table_of(words::kRoundCounts);
  Lexicon later_or_earlier = table_of(words::kLaterOrEarlier);
  Lexicon days_from_a_date = table_of(words::kDaysFromADate);
  Lexicon date_leads = table_of(words::kDateLeads);
  Lexicon ordinal_endings = table_of(words::kOrdinalEndings);
  Lexicon week_edges = table_of(words::kWeekEdges);
  Lexicon day_ordinals = day_ordinal_words();
  Lexicon jour = words_of({"jour"});
  Lexicon year_periods = [] {
    Lexicon lex;
    for (const auto& [w, u] : words::kPeriods)
      if (u == words::kUnitYears) lex.add(w, u);
    return lex;
  }();
  // "de" before a date, or "du", which holds its article "le".
  Lexicon de_or_du = [] {
    Lexicon lex;
    for (std::string_view w : {"de", "d'"}) lex.add(w, 0);
    lex.add("du", 1);
    return lex;
  }();
  // Between a week's edge and "semaine": kThisPeriod 1 for this week.
  Lexicon of_week = [] {
    Lexicon lex;
    for (std::string_view w : {"de", "de la"}) lex.add(w, 0);
    lex.add("de cette", 1);
    return lex;
  }();
  Lexicon round_ahead = words_of({"dans une", "d' ici une", "sous", "sous une"});
  Lexicon round_ago = words_of({"il y a une", "y a une", "ca fait une"});
  Lexicon first_in_digits = table_of(words::kFirstOfMonth);
  Lexicon units = table_of(words::kUnits);
  Lexicon periods = table_of(words::kPeriods);
  Lexicon month_and_year_periods = [] {
    Lexicon lex;
    for (const auto& [w, u] : words::kPeriods)
      if (u != words::kUnitWeeks) lex.add(w, u);
    return lex;
  }();
  Lexicon directions = table_of(words::kDirections);
  Lexicon days_from_today = table_of(words::kDaysFromToday);
  Lexicon weeks_on = table_of(words::kWeeksOn);
  Lexicon the_one_after = table_of(words::kTheOneAfter);
  Lexicon weekday_ordinals = table_of(words::kWeekdayOrdinals);
  Lexicon month_edges = table_of(words::kMonthEdges);
  Lexicon holidays = table_of(words::kHolidays);
  Lexicon day_parts = table_of(words::kDayParts);
  Lexicon counts = [] {
    Lexicon lex;
    add_number_words(lex, 99);
    lex.add_all(words::kFeminineOne);
    return lex;
  }();
  // Years said in words, 2000 to 2099: "deux mille vingt-cinq".
  Lexicon year_words = [] {
    Lexicon lex;
    for (const auto& [lead, base] : words::kYearLeads) {
      lex.add(lead, base);
      add_number_words(lex, 99, lead, base);
    }
    return lex;
  }();
  Lexicon day_words = [] {
    Lexicon lex;
    add_number_words(lex, 31);
    lex.add_all(words::kFirstOfMonth);
    return lex;
  }();

  Lexicon le = words_of({"le"});
  Lexicon le_ce = words_of({"le", "ce"});
  Lexicon article = words_of({"le", "la", "l'", "les"});
  Lexicon holiday_lead = words_of({"le", "la", "l'", "a", "a la", "pour", "pour la", "pour le"});
  Lexicon ahead = words_of({"dans", "d' ici"});
  Lexicon ago = words_of({"il y a", "y a", "ca fait"});
  Lexicon de = words_of({"de", "d'"});
  Lexicon of_the = words_of({"du", "de la", "de l'", "de cette", "de ce"});
  Lexicon la = words_of({"la"});
  Lexicon semaine = words_of({"semaine"});
  Lexicon this_week = words_of({"cette semaine", "cette semaine ci"});
  // kThisPeriod 1: this month, said with "ce"; 0: "du mois", the next such day.
  Lexicon of_this_month = [] {
    Lexicon lex;
    for (std::string_view w : {"du mois", "de mois"}) lex.add(w, 0);
    for (std::string_view w : {"de ce mois", "de ce mois ci", "ce mois ci"}) lex.add(w, 1);
    return lex;
  }();
  Lexicon of_month = words_of({"de", "d'", "du mois de", "du mois d'", "en"});
  Lexicon month_lead =
      words_of({"en", "au mois de", "au mois d'", "le mois de", "le mois d'", "mois de", "mois d'",
                "pour", "courant", "pour le mois de", "pour le mois d'"});
  Lexicon date_separators = words_of({"/", ".", "-"});
  Lexicon slash = words_of({"/"});
  Lexicon dot_or_hyphen = words_of({".", "-"});
  Lexicon iso_separators = words_of({"-", "/", "."});

  Lexicon weeks_said_in_days = table_of(words::kWeeksSaidInDays);
  Lexicon clock_leads = table_of(words::kClockLeads);
  Lexicon clock_marks = table_of(words::kClockMarks);
  Lexicon hour_marks = table_of(words::kHourWords);
  Lexicon hour_words = [] {
    Lexicon lex;
    add_number_words(lex, 24);
    lex.add_all(words::kFeminineHours);
    return lex;
  }();
  Lexicon minute_words = [] {
    Lexicon lex;
    add_number_words(lex, 59);
    return lex;
  }();
  Lexicon minus = words_of({words::kMinus});
  Lexicon quarters = table_of(words::kQuarters);
  Lexicon minute_units = table_of(words::kMinuteWords);
  Lexicon noon_and_midnight = table_of(words::kNoonAndMidnight);
  Lexicon clock_day_parts = table_of(words::kClockDayParts);
  Lexicon colon = words_of({":"});
};

Element lex(const Lexicon& l, Slot slot = Slot::kNone) {
  return Element{&l, 0, 0, 0, 0, slot, false};
}
Element opt(Element e) {
  e.optional = true;
  return e;
}
Element digits(int min_digits, int max_digits, int min_value, int max_value, Slot slot) {
  return Element{nullptr, min_digits, max_digits, min_value, max_value, slot, false};
}

template <typename... Parts>
std::vector<Element> joined(const Parts&... parts) {
  std::vector<Element> out;
  (out.insert(out.end(), parts.begin(), parts.end()), ...);
  return out;
}

struct Built {
  Tables t;
  std::vector<Rule> rules;
  std::vector<Prefix> prefixes;
  std::vector<std::vector<Element>> clocks;
  std::vector<Element> clock_lead;
  std::vector<Element> day_part;
  std::vector<std::vector<Element>> tails;
  Grammar grammar;

  Built() {
    const Element day = Element{&t.day_words, 1, 2, 1, 31, Slot::kDay, false};
    // Any count in digits (its date must fall in a four-digit year), or in
    // words up to ninety-nine.
    const Element count = Element{&t.counts, 1, 9, 0, kLargestNumber, Slot::kCount, false};
    const Element year = Element{&t.year_words, 4, 4, 1000, 9999, Slot::kYear, false};
    const Element short_year = digits(2, 2, 0, 99, Slot::kShortYear);
    const Element digit_day = Element{&t.first_in_digits, 1, 2, 1, 31, Slot::kDay, false};
    const Element day_ordinal = Element{&t.day_ordinals, 1, 2, 1, 31, Slot::kDay, false};
    const Element month_alone = lex(t.months_alone, Slot::kMonth);
    const Element weekday = lex(t.weekdays, Slot::kWeekday);
    const Element month = lex(t.months, Slot::kMonth);
    const Element direction = lex(t.directions, Slot::kDirection);

    rules = {
        {"day named from today", {lex(t.days_from_today, Slot::kShift)}, days_from_today},
        {"day named from today, weeks on",
         {lex(t.days_from_today, Slot::kShift), lex(t.weeks_on, Slot::kCount)},
         days_from_today},
        {"count ahead, weeks said in days",
         {lex(t.ahead), lex(t.weeks_said_in_days, Slot::kCount)},
         weeks_said_in_days_ahead},
        {"count back, weeks said in days",
         {lex(t.ago), lex(t.weeks_said_in_days, Slot::kCount)},
         weeks_said_in_days_back},
        {"count ahead, a round count",
         {lex(t.round_ahead), lex(t.round_counts, Slot::kCount)},
         weeks_said_in_days_ahead},
        {"count back, a round count",
         {lex(t.round_ago), lex(t.round_counts, Slot::kCount)},
         weeks_said_in_days_back},
        {"count later or earlier, weeks said in days",
         {lex(t.weeks_said_in_days, Slot::kCount), lex(t.later_or_earlier, Slot::kDirection)},
         days_later_or_earlier},
        {"count later or earlier",
         {count, lex(t.units, Slot::kUnit), lex(t.later_or_earlier, Slot::kDirection)},
         count_later_or_earlier},
        {"count ahead", {lex(t.ahead), count, lex(t.units, Slot::kUnit)}, count_ahead},
        {"count back", {lex(t.ago), count, lex(t.units, Slot::kUnit)}, count_back},
        {"start of a relative period",
         {opt(lex(t.article)), lex(t.periods, Slot::kUnit), direction},
         period_start},
        {"edge of a relative period",
         {opt(lex(t.article)), lex(t.month_edges, Slot::kDay), lex(t.of_the),
          lex(t.month_and_year_periods, Slot::kUnit), opt(direction)},
         period_edge},
        {"edge of a week",
         {opt(lex(t.article)), lex(t.week_edges, Slot::kDay), lex(t.of_week, Slot::kThisPeriod),
          lex(t.semaine), opt(direction)},
         week_edge},
        {"nth day of a named month",
         {opt(lex(t.le)), day_ordinal, opt(lex(t.ordinal_endings)), lex(t.jour), lex(t.of_month),
          month_alone, opt(year)},
         month_day},
        {"nth day of a relative month",
         {opt(lex(t.le)), day_ordinal, opt(lex(t.ordinal_endings)), lex(t.jour),
          lex(t.of_this_month, Slot::kThisPeriod), opt(direction)},
         day_of_relative_month},
        {"first or last day of a relative year",
         {opt(lex(t.le)), day_ordinal, lex(t.jour), lex(t.of_the), lex(t.year_periods, Slot::kUnit),
          opt(direction)},
         period_edge},
        // Before "weekday": "suivant" and "d'après" are directions of a
        // week or a month ("la semaine suivante"), but after a weekday
        // they name the one after the next.
        {"weekday, the one after",
         {opt(lex(t.le_ce)), lex(t.full_weekdays, Slot::kWeekday),
          lex(t.the_one_after, Slot::kCount)},
         weekday_near},
        {"weekday",
         {opt(lex(t.le_ce)), lex(t.full_weekdays, Slot::kWeekday), opt(direction)},
         weekday_near},
        // Alone, an abbreviation takes no article: "le jeu", "ce jeu" are a
        // game, "mer." or "jeu. prochain" a day.
        {"abbreviated weekday",
         {lex(t.weekday_abbreviations, Slot::kWeekday), opt(direction)},
         weekday_near},
        {"weekday, weeks on",
         {opt(lex(t.le_ce)), weekday, lex(t.weeks_on, Slot::kCount)},
         weekday_weeks_on},
        {"weekday of a relative week",
         {opt(lex(t.le)), weekday, opt(lex(t.de)), opt(lex(t.la)), lex(t.semaine), direction},
         weekday_of_week},
        {"relative week, then weekday",
         {opt(lex(t.la)), lex(t.semaine), direction, opt(lex(t.le)), weekday},
         weekday_of_week},
        {"weekday of this week",
         {opt(lex(t.le)), weekday, opt(lex(t.de)), lex(t.this_week)},
         weekday_of_week},
        {"nth weekday of a relative month",
         {opt(lex(t.le)), lex(t.weekday_ordinals, Slot::kOrdinal), weekday,
          lex(t.of_this_month, Slot::kThisPeriod), opt(direction)},
         nth_weekday_of_relative_month},
        {"nth weekday of a named month",
         {opt(lex(t.le)), lex(t.weekday_ordinals, Slot::kOrdinal), weekday, lex(t.of_month), month,
          opt(year)},
         nth_weekday_of_named_month},
        {"day and month",
         {opt(lex(t.le)), opt(weekday), opt(lex(t.le)), day, month, opt(year)},
         day_and_month},
        {"day and month, next or last",
         {opt(lex(t.le)), opt(weekday), opt(lex(t.le)), day, month, direction},
         day_and_month_next_or_last},
        {"day and month, two-digit year",
         {opt(lex(t.le)), opt(weekday), opt(lex(t.le)), digit_day, month, short_year},
         day_and_month},
        {"day and abbreviated month",
         {opt(lex(t.le)), opt(weekday), opt(lex(t.le)), digit_day,
          lex(t.months_after_digits, Slot::kMonth), opt(year)},
         day_and_month},
        {"day of a relative month",
         {opt(lex(t.le)), opt(weekday), day, lex(t.of_this_month, Slot::kThisPeriod),
          opt(direction)},
         day_of_relative_month},
        {"day of the month", {lex(t.le), opt(weekday), day}, day_of_month},
        {"weekday and day of the month", {weekday, day}, day_of_month},
        {"month", {opt(lex(t.month_lead)), month_alone, opt(year)}, month_day},
        {"month, next or last",
         {opt(lex(t.month_lead)), month_alone, direction},
         month_next_or_last},
        {"edge of a month",
         {lex(t.month_edges, Slot::kDay), opt(lex(t.de)), month_alone, opt(year)},
         month_day},
        {"holiday",
         {opt(lex(t.holiday_lead)), lex(t.holidays, Slot::kHoliday), opt(year)},
         holiday},
        {"holiday, next or last",
         {opt(lex(t.holiday_lead)), lex(t.holidays, Slot::kHoliday), direction},
         holiday},
        {"numeric day/month/year",
         {opt(lex(t.le)), opt(weekday), digits(1, 2, 1, 31, Slot::kDay), lex(t.date_separators),
          digits(1, 2, 1, 12, Slot::kMonth), lex(t.date_separators), year},
         day_and_month},
        {"numeric day month year",
         {opt(lex(t.le)), opt(weekday), digits(1, 2, 1, 31, Slot::kDay),
          digits(1, 2, 1, 12, Slot::kMonth), year},
         day_and_month},
        {"numeric year-month-day",
         {year, lex(t.iso_separators), digits(1, 2, 1, 12, Slot::kMonth), lex(t.iso_separators),
          digits(1, 2, 1, 31, Slot::kDay)},
         day_and_month},
        {"numeric day/month/two-digit year",
         {opt(lex(t.le)), opt(weekday), digits(1, 2, 1, 31, Slot::kDay), lex(t.date_separators),
          digits(1, 2, 1, 12, Slot::kMonth), lex(t.date_separators), short_year},
         day_and_month},
        // "21 3 25", "le 21 03 25": a transcriber's spoken date. Three pairs
        // of two digits are read only after "le": said alone they are as
        // likely a part of a telephone number ("06 12 34").
        {"numeric day month two-digit year",
         {opt(lex(t.le)), opt(weekday), digits(1, 2, 1, 31, Slot::kDay),
          digits(1, 1, 1, 9, Slot::kMonth), short_year},
         day_and_month},
        {"numeric day month two-digit year",
         {opt(lex(t.le)), opt(weekday), digits(1, 1, 1, 9, Slot::kDay),
          digits(1, 2, 1, 12, Slot::kMonth), short_year},
         day_and_month},
        {"numeric day month two-digit year",
         {lex(t.le), opt(weekday), digits(2, 2, 1, 31, Slot::kDay),
          digits(2, 2, 1, 12, Slot::kMonth), short_year},
         day_and_month},
        {"numeric day/month",
         {opt(lex(t.le)), opt(weekday), digits(1, 2, 1, 31, Slot::kDay), lex(t.slash),
          digits(1, 2, 1, 12, Slot::kMonth)},
         day_and_month},
        // "18.03", "18-03": the month takes two digits, so that a decimal
        // number ("1.5") or a score ("3-2") is no date.
        {"numeric day.month",
         {opt(lex(t.le)), opt(weekday), digits(1, 2, 1, 31, Slot::kDay), lex(t.dot_or_hyphen),
          digits(2, 2, 1, 12, Slot::kMonth)},
         day_and_month},
        // "09 04": both take two digits, as a written date does; "9 4", "deux
        // trois" or a pair of a telephone number said alone is no date.
        {"numeric day month",
         {opt(lex(t.le)), opt(weekday), digits(2, 2, 1, 31, Slot::kDay),
          digits(2, 2, 1, 12, Slot::kMonth)},
         day_and_month},
    };

    // Prefixes: a lead before any date, a day counted from a date.
    const auto shift_days = [](const Captures& c, Ymd date) -> OptYmd {
      return add_days_within_years(date, captured(c, Slot::kShift));
    };
    const auto count_from = [](const Captures& c, Ymd date) -> OptYmd {
      return move_by(
          date, static_cast<long long>(captured(c, Slot::kCount)) * captured(c, Slot::kDirection),
          captured(c, Slot::kUnit));
    };
    const auto days_from = [](const Captures& c, Ymd date) -> OptYmd {
      return add_days_within_years(
          date, static_cast<long long>(captured(c, Slot::kCount)) * captured(c, Slot::kDirection));
    };
    prefixes = {
        {"lead", {lex(t.date_leads, Slot::kImpliedArticle)}, nullptr},
        {"day named from a date",
         {lex(t.days_from_a_date, Slot::kShift), lex(t.de_or_du, Slot::kImpliedArticle)},
         shift_days},
        {"count from a date, weeks said in days",
         {lex(t.weeks_said_in_days, Slot::kCount), lex(t.later_or_earlier, Slot::kDirection)},
         days_from},
        {"count from a date",
         {count, lex(t.units, Slot::kUnit), lex(t.later_or_earlier, Slot::kDirection)},
         count_from},
    };

    // Clock times: an hour, then minutes said one way or another, then the
    // part of the day of a twelve-hour reading; or hh:mm:ss.
    const Element minutes = Element{&t.minute_words, 1, 2, 0, 59, Slot::kNone, false};
    const Element two_digits = digits(2, 2, 0, 59, Slot::kNone);
    const std::vector<std::vector<Element>> hours = {
        {digits(1, 2, 0, 24, Slot::kNone), lex(t.clock_marks)},
        {lex(t.hour_words), lex(t.hour_marks)},
        {lex(t.noon_and_midnight)},
    };
    const std::vector<std::vector<Element>> minute_forms = {
        {},
        {minutes, opt(lex(t.minute_units))},
        {lex(t.minus), minutes, opt(lex(t.minute_units))},
        {lex(t.quarters)},
    };
    const std::vector<Element> twelve_hour_part = {opt(lex(t.clock_day_parts))};
    for (const auto& hour : hours)
      for (const auto& minute_form : minute_forms)
        clocks.push_back(joined(hour, minute_form, twelve_hour_part));
    clocks.push_back(
        {digits(1, 2, 0, 24, Slot::kNone), lex(t.colon), two_digits, lex(t.colon), two_digits});
    clock_lead = {opt(lex(t.clock_leads))};

    day_part = {lex(t.day_parts)};
    tails = {day_part};
    const std::vector<Element> day_part_then_lead = {opt(lex(t.day_parts)),
                                                     opt(lex(t.clock_leads))};
    for (const auto& clock : clocks) tails.push_back(joined(day_part_then_lead, clock));
    grammar = Grammar{rules, prefixes, 0, tails, clocks, clock_lead, day_part};
    for (const auto& prefix : prefixes)
      grammar.longest_prefix = std::max(grammar.longest_prefix, longest_match(prefix.pattern));
    for (const auto& tail : tails)
      grammar.longest_tail = std::max(grammar.longest_tail, longest_match(tail));
    for (const auto& clock : clocks)
      grammar.longest_clock = std::max(grammar.longest_clock, longest_match(clock));
    grammar.longest_clock_lead = longest_match(clock_lead);
  }
  Built(const Built&) = delete;
  Built& operator=(const Built&) = delete;
};

}  // namespace

const Grammar& french_grammar() {
  static const Built built;
  return built.grammar;
}

}  // namespace corvanel::dateparse::french::grammar
