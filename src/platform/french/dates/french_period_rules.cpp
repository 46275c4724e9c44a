#include "platform/french/dates/french_period_rules.h"

#include <algorithm>
#include <array>

#include "platform/calendar/calendar.h"
#include "platform/calendar/weekdays.h"
#include "platform/french/dates/calendar_words.h"

namespace corvanel::dateparse::french::periods {
namespace {

// --- days ---

calendar::Ymd ymd(const Date& d) { return *calendar::make_date(d.year, d.month, d.day); }

Date date_of(calendar::Ymd d) {
  return Date{calendar::year_of(d), calendar::month_of(d), calendar::day_of(d)};
}

Date add_days(const Date& d, std::int64_t n) { return date_of(calendar::add_days(ymd(d), n)); }

bool before(const Date& a, const Date& b) {
  return calendar::day_number(ymd(a)) < calendar::day_number(ymd(b));
}

LocalDateTime at(const Date& d) { return LocalDateTime{d, 0, 0, 0}; }

std::optional<Date> read_day(std::string_view text, const LocalDateTime& now) {
  return parse(text, std::nullopt, now);
}

// --- parts of weeks and months ---

// Monday of the week of `d`, `weeks` weeks on (negative: back).
Date monday_of(const Date& d, int weeks) {
  return date_of(calendar::add_days(calendar::monday_of_week(ymd(d)), 7 * weeks));
}

// Week offset said by a word: "prochaine" / "qui vient" next week's,
// "dernière" / "passée" last week's, otherwise this one.
int offset_said(const Captures& c) {
  if (c.said("prochaine") || c.said("prochain") || c.said("vient")) return 1;
  if (c.said("derniere") || c.said("dernier") || c.said("passee") || c.said("passe")) return -1;
  return 0;
}

// Days [first, last] of a month part: début 1-10, mi 11-20, fin 21-last;
// the whole month when no part is said.
struct DayRange {
  int first;
  int last;
};
DayRange month_part(const Captures& c, int year, int month) {
  const int length = calendar::days_in_month(year, month);
  if (c.said("debut")) return {1, 10};
  if (c.said("mi") || c.said("milieu")) return {11, 20};
  if (c.said("fin")) return {21, length};
  return {1, length};
}

Bounds days_of_month(const Captures& c, int year, int month) {
  const DayRange r = month_part(c, year, month);
  return Bounds{Date{year, month, r.first}, Date{year, month, r.last}};
}

// The month `offset` months after today's: {year, month}.
std::pair<int, int> month_from_today(const LocalDateTime& now, int offset) {
  const std::int64_t index = calendar::month_index(ymd(now.date)) + offset;
  const int year = static_cast<int>(calendar::floor_div(index, 12));
  return {year, static_cast<int>(index - year * 12LL) + 1};
}

// A month named with its year, or without: the next such month (or part of
// it) not yet over, today's included.
Bounds named_month(const Captures& c, const LocalDateTime& now) {
  if (c.year) return days_of_month(c, *c.year, c.month);
  Bounds b = days_of_month(c, now.date.year, c.month);
  if (before(*b.end, now.date)) b = days_of_month(c, now.date.year + 1, c.month);
  return b;
}

// --- builders ---

// "du 3 au 7 juin": the first day takes the month and year of the last, or
// those of the month before when it would follow the last ("du 28 au 3
// juillet" starts on 28 June) or when the last's month lacks it ("du 31 au 4
// novembre" starts on 31 October). A day the last's month has but that
// cannot be read in it ("lundi 3" where that 3rd is no Monday) is left to
// the other rules, not moved to the month before.
std::optional<Bounds> days_in_month_of_end(const Captures& c, const LocalDateTime& now) {
  const Date end = c.dates.at(0);
  const auto start_in = [&](int months_back) {
    const auto [year, month] = month_from_today(at(Date{end.year, end.month, 1}), -months_back);
    return read_day(c.partial + " " + std::string(frenchwords::kMonthNames[month - 1].written) +
                        " " + std::to_string(year),
                    now);
  };
  const auto same_month = start_in(0);
  if (same_month && !before(end, *same_month)) return Bounds{same_month, end};
  const auto month_before = start_in(1);
  if (!month_before) return std::nullopt;
  if (!same_month && month_before->day <= calendar::days_in_month(end.year, end.month))
    return std::nullopt;
  return Bounds{month_before, end};
}

// A year earlier than `d`, the same day of the same month; nullopt for a
// 29 February.
std::optional<Date> year_before(const Date& d) {
  if (!calendar::make_date(d.year - 1, d.month, d.day)) return std::nullopt;
  return Date{d.year - 1, d.month, d.day};
}

// "du mardi au jeudi", "entre le 10 et le 12": an end read before the start
// is read again counted from the start. A range already begun is the one
// in progress: "du 28 décembre au 3 janvier" said on 31 December starts on
// this year's 28 December, which the date reader, counting from today,
// reads as next year's.
std::optional<Bounds> two_days(const Captures& c, const LocalDateTime& now) {
  Date start = c.dates.at(0);
  Date end = c.dates.at(1);
  if (before(end, start) && !before(end, now.date)) {
    const auto earlier = year_before(start);
    // The start said without a year: read on that earlier day, it names it.
    if (earlier && !before(now.date, *earlier) &&
        read_day(c.date_texts.at(0), at(*earlier)) == earlier)
      start = *earlier;
  }
  if (before(end, start)) {
    const auto again = read_day(c.date_texts.at(1), at(start));
    if (!again || before(*again, start)) return std::nullopt;
    end = *again;
  }
  return Bounds{start, end};
}

std::optional<Bounds> from_day(const Captures& c, const LocalDateTime&) {
  return Bounds{c.dates.at(0), std::nullopt};
}

std::optional<Bounds> after_day(const Captures& c, const LocalDateTime&) {
  return Bounds{add_days(c.dates.at(0), 1), std::nullopt};
}

// "depuis le 3", "depuis lundi": the last such day on or before today. The
// date reader gives the next one; read again from earlier "nows" until the
// day is not after today. A day counted from today ("depuis hier") moves
// with "now" and is kept as read.
std::optional<Bounds> since_day(const Captures& c, const LocalDateTime& now) {
  const Date read = c.dates.at(0);
  const std::string& text = c.date_texts.at(0);
  const Date today = now.date;
  if (!before(today, read)) return Bounds{read, std::nullopt};
  const auto day_earlier = read_day(text, at(add_days(today, -1)));
  if (day_earlier && *day_earlier == add_days(read, -1)) return Bounds{read, std::nullopt};
  const auto [prev_year, prev_month] = month_from_today(now, -1);
  const std::array<Date, 5> earlier{add_days(today, -7), Date{today.year, today.month, 1},
                                    Date{prev_year, prev_month, 1}, Date{today.year, 1, 1},
                                    Date{today.year - 1, 1, 1}};
  for (const Date& from : earlier) {
    const auto again = read_day(text, at(from));
    if (again && !before(today, *again)) return Bounds{*again, std::nullopt};
  }
  return Bounds{read, std::nullopt};
}

std::optional<Bounds> up_to_day(const Captures& c, const LocalDateTime&) {
  return Bounds{std::nullopt, c.dates.at(0)};
}

// "avant le 7": the day before. "avant la fin du mois" holds the month's
// last day: a caller who must be done before the end of a month may be
// done on its last day.
std::optional<Bounds> up_to_day_before(const Captures& c, const LocalDateTime&) {
  const std::string_view said = c.date_texts.at(0);
  if (said.starts_with("la fin ") || said.starts_with("fin "))
    return Bounds{std::nullopt, c.dates.at(0)};
  return Bounds{std::nullopt, add_days(c.dates.at(0), -1)};
}

// "pas cette semaine": no day of this week, so from next Monday on; "pas
// ce mois-ci": from the first of next month on.
std::optional<Bounds> after_this_week(const Captures&, const LocalDateTime& now) {
  return Bounds{monday_of(now.date, 1), std::nullopt};
}

std::optional<Bounds> after_this_month(const Captures&, const LocalDateTime& now) {
  const auto [year, month] = month_from_today(now, 1);
  return Bounds{Date{year, month, 1}, std::nullopt};
}

std::optional<Bounds> no_period(const Captures&, const LocalDateTime&) { return Bounds{}; }

std::optional<Bounds> relative_week(const Captures& c, const LocalDateTime& now) {
  const Date monday = monday_of(now.date, offset_said(c));
  return Bounds{monday, add_days(monday, 6)};
}

std::optional<Bounds> week_of_day(const Captures& c, const LocalDateTime&) {
  const Date monday = monday_of(c.dates.at(0), 0);
  return Bounds{monday, add_days(monday, 6)};
}

// Début de semaine: Monday to Wednesday; fin de semaine: Thursday to Sunday.
std::optional<Bounds> part_of_week(const Captures& c, const LocalDateTime& now) {
  const Date monday = monday_of(now.date, offset_said(c));
  if (c.said("debut")) return Bounds{monday, add_days(monday, 2)};
  return Bounds{add_days(monday, 3), add_days(monday, 6)};
}

// Saturday and Sunday of this week (Monday-based: the coming ones, today's
// on a weekend), of the next or of the last.
std::optional<Bounds> weekend(const Captures& c, const LocalDateTime& now) {
  const Date saturday = add_days(monday_of(now.date, offset_said(c)), 5);
  return Bounds{saturday, add_days(saturday, 1)};
}

std::optional<Bounds> month_named(const Captures& c, const LocalDateTime& now) {
  return named_month(c, now);
}

std::optional<Bounds> relative_month(const Captures& c, const LocalDateTime& now) {
  const auto [year, month] = month_from_today(now, offset_said(c));
  return days_of_month(c, year, month);
}

std::optional<Bounds> year_named(const Captures& c, const LocalDateTime&) {
  return Bounds{Date{*c.year, 1, 1}, Date{*c.year, 12, 31}};
}

std::optional<Bounds> relative_year(const Captures& c, const LocalDateTime& now) {
  const int year = now.date.year + offset_said(c);
  return Bounds{Date{year, 1, 1}, Date{year, 12, 31}};
}

}  // namespace

bool Captures::said(std::string_view word) const {
  return std::find(words.begin(), words.end(), word) != words.end();
}

int month_number(std::string_view folded_word) {
  for (const auto& m : frenchwords::kMonthNames)
    if (m.folded == folded_word) return m.number;
  return 0;
}

std::span<const Rule> rules() {
  static const std::vector<Rule> table{
      {"days of the month of the end",
       {"du {partial} au {date_le}", "du {partial} jusqu' au {date_le}",
        "entre {partial} et {date}"},
       days_in_month_of_end},
      {"two days",
       {"du {date_le} au {date_le}", "du {date_le} jusqu' au {date_le}", "entre {date} et {date}",
        "de|d' {date} a {date}", "de|d' {date} au {date_le}", "de|d' {date} jusqu' a {date}",
        "de|d' {date} jusqu' au {date_le}", "a partir de|d' {date} jusqu' a {date}",
        "a partir de|d' {date} jusqu' au {date_le}", "a partir du {date_le} jusqu' a {date}",
        "a partir du {date_le} jusqu' au {date_le}"},
       two_days},
      {"from a day",
       {"a partir de|d' {date}", "a partir du {date_le}", "a compter de|d' {date}",
        "a compter du {date_le}", "des {date}"},
       from_day,
       /*unless_one_day=*/true},
      // "pas avant jeudi" is from Thursday on, not before it.
      {"not before a day", {"pas avant {date}"}, from_day},
      {"not after a day", {"pas apres {date}"}, up_to_day},
      {"not this week", {"pas cette semaine ci?"}, after_this_week},
      {"not this month", {"pas ce mois ci?"}, after_this_month},
      // A deadline: "d'ici samedi" ends on Saturday, open at the start.
      {"by a day", {"d' ici {date}"}, up_to_day},
      // One day, said with the week it lies in: no period.
      {"weekday of a week",
       {"lundi|mardi|mercredi|jeudi|vendredi|samedi|dimanche de|d' la? semaine "
        "prochaine|derniere|passee|suivante",
        "lundi|mardi|mercredi|jeudi|vendredi|samedi|dimanche de cette semaine ci?",
        "lundi|mardi|mercredi|jeudi|vendredi|samedi|dimanche de la semaine qui vient"},
       no_period,
       /*unless_one_day=*/false,
       /*one_day=*/true},
      {"since a day", {"depuis {date}"}, since_day, /*unless_one_day=*/true},
      {"after a day", {"apres {date}"}, after_day, /*unless_one_day=*/true},
      {"up to a day included",
       {"jusqu' au {date_le} y? inclus|incluse|compris|inclusivement?",
        "jusqu' a {date} y? inclus|incluse|compris|inclusivement?", "au plus tard {date}"},
       up_to_day,
       /*unless_one_day=*/true},
      {"up to a day excluded",
       {"jusqu' au {date_le} exclu|exclus|exclue", "jusqu' au {date_le} non inclus|compris",
        "jusqu' a {date} exclu|exclus|exclue", "jusqu' a {date} non inclus|compris",
        "avant {date}"},
       up_to_day_before,
       /*unless_one_day=*/true},
      {"week from today",
       {"cette semaine ci?", "la? semaine prochaine|derniere|passee", "la semaine qui vient",
        "la semaine en cours", "la prochaine semaine"},
       relative_week},
      {"week of a day", {"la semaine du {date_le}"}, week_of_day},
      {"part of a week",
       {"en|au|a? la? debut|fin de la|cette? semaine prochaine|derniere|passee?",
        "en|au|a? la? debut|fin de la semaine qui vient"},
       part_of_week},
      {"weekend",
       {"ce week end", "ce weekend", "le? week end prochain|dernier",
        "le? weekend prochain|dernier", "le prochain|dernier week end",
        "le prochain|dernier weekend"},
       weekend},
      {"named month",
       {"en {month} {year}?", "au mois de|d' {month} {year}?", "le? mois de|d' {month} {year}?",
        "courant {month} {year}?", "pendant|durant le mois de|d' {month} {year}?"},
       month_named},
      {"month from today",
       {"le? mois prochain", "le mois dernier|passe", "ce mois ci?", "le mois en cours"},
       relative_month},
      {"part of a named month",
       {"en|au|a? la? debut|mi|milieu|fin {month} {year}?",
        "en|au|a? la? debut|milieu|fin de|d' {month} {year}?",
        "en|au|a? la? debut|milieu|fin du mois de|d' {month} {year}?"},
       month_named},
      {"part of a month from today",
       {"en|au|a? la? debut|milieu|fin du|de mois prochain|dernier|passe?",
        "en|au|a? la? debut|milieu|fin de ce mois ci?"},
       relative_month},
      {"named year", {"en {year}", "l' annee {year}"}, year_named},
      {"year from today",
       {"l' annee prochaine|derniere|passee", "l' annee en cours", "l' an prochain|dernier|passe",
        "cette annee ci?"},
       relative_year},
  };
  return table;
}

}  // namespace corvanel::dateparse::french::periods
