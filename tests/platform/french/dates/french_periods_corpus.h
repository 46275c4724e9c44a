#pragma once
// Corpus of French period expressions as callers say them, with the first
// and last day each must give ("open" for a bound not given). Each row's
// text must be found whole as one period. Shared by the corpus test, the
// benchmark and the date evaluation tool.
//
// Pinned nows:
//   Wednesday 12 March 2025: this week Mon 10 - Sun 16, next 17 - 23, last
//     3 - 9; Monday 17, Tuesday 18, Thursday 13 and 20.
//   Sunday 16 March 2025: the last day of its week (10 - 16).
//   Wednesday 31 December 2025: its week runs Mon 29 December - Sun 4 January.
//   Tuesday 29 February 2028: a leap day; its week runs 28 February - 5 March.
//   Friday 31 December 9999: the last day a bound may fall on; its week ends
//     in January 10000.
//   Monday 1 January 0001: the first day a bound may fall on.
#include <string_view>

#include "platform/french/dates/french_dates.h"

namespace corvanel::dateparse::french::period_corpus {

inline constexpr LocalDateTime kWednesday{{2025, 3, 12}, 10, 0, 0};
inline constexpr LocalDateTime kSunday{{2025, 3, 16}, 10, 0, 0};
inline constexpr LocalDateTime kNewYearsEve{{2025, 12, 31}, 10, 0, 0};
inline constexpr LocalDateTime kLeapDay{{2028, 2, 29}, 10, 0, 0};
inline constexpr LocalDateTime kLastDay{{9999, 12, 31}, 10, 0, 0};
inline constexpr LocalDateTime kFirstDay{{1, 1, 1}, 10, 0, 0};

struct Row {
  LocalDateTime now;
  std::string_view text;
  std::string_view start;  // "%d-%m-%Y", or "open"
  std::string_view end;    // "%d-%m-%Y", or "open"
  std::string_view what;
};

struct NegativeRow {
  std::string_view text;
  std::string_view what;
};

struct NegativeRowAt {
  LocalDateTime now;
  std::string_view text;
  std::string_view what;
};

inline constexpr Row kRows[] = {
    // two days, the first without its month
    {kWednesday, "du 3 au 7 juin", "03-06-2025", "07-06-2025", "day numbers, month at the end"},
    {kWednesday, "Du 3 au 7 juin 2026", "03-06-2026", "07-06-2026", "with a year, capital"},
    {kWednesday, "du trois au sept juin", "03-06-2025", "07-06-2025", "days in words"},
    {kWednesday, "du 1er au 5 avril", "01-04-2025", "05-04-2025", "1er"},
    {kWednesday, "du premier au cinq avril", "01-04-2025", "05-04-2025", "premier in words"},
    {kWednesday, "du 28 au 3 juillet", "28-06-2025", "03-07-2025", "first day in the month before"},
    {kWednesday, "du 31 au 4 novembre", "31-10-2025", "04-11-2025",
     "November has no 31st: October's"},
    {kWednesday, "du 31 au 2 juin", "31-05-2025", "02-06-2025", "June has no 31st: May's"},
    {kWednesday, "du 15 au 20", "15-03-2025", "20-03-2025", "days of this month"},
    {kWednesday, "du 5 au 10", "05-04-2025", "10-04-2025", "days already past: next month"},
    {kWednesday, "entre le 10 et le 12", "10-03-2025", "12-03-2025", "entre, ending today"},
    {kWednesday, "entre le 3 et le 7 juin", "03-06-2025", "07-06-2025", "entre with a month"},
    {kWednesday, "du lundi 17 au mercredi 19 mars", "17-03-2025", "19-03-2025",
     "weekdays with the day numbers"},
    {kWednesday, "du 3 jusqu'au 7 juin", "03-06-2025", "07-06-2025", "jusqu'au as the second"},
    // two days, each whole
    {kWednesday, "du 28 juin au 3 juillet", "28-06-2025", "03-07-2025", "two months"},
    {kWednesday, "du 28 décembre au 3 janvier", "28-12-2025", "03-01-2026", "over a new year"},
    {kWednesday, "du mardi au jeudi", "18-03-2025", "20-03-2025",
     "weekdays: the end after the start"},
    {kWednesday, "du jeudi au mardi", "13-03-2025", "18-03-2025", "over a weekend"},
    {kWednesday, "du lundi au vendredi", "17-03-2025", "21-03-2025", "a working week"},
    {kWednesday, "entre lundi et mercredi", "17-03-2025", "19-03-2025", "entre with weekdays"},
    {kWednesday, "de demain à vendredi", "13-03-2025", "14-03-2025", "de ... à"},
    {kWednesday, "d'aujourd'hui à vendredi", "12-03-2025", "14-03-2025", "elided de"},
    {kWednesday, "du 15 mars jusqu'au 2 avril", "15-03-2025", "02-04-2025", "du ... jusqu'au"},
    {kWednesday, "à partir du 17 jusqu'au 21", "17-03-2025", "21-03-2025", "à partir ... jusqu'au"},
    {kWednesday, "du 15/04/2025 au 20/04/2025", "15-04-2025", "20-04-2025", "numeric days"},
    // open end
    {kWednesday, "à partir de jeudi", "13-03-2025", "open", "à partir de"},
    {kWednesday, "A PARTIR DE JEUDI", "13-03-2025", "open", "capitals, no accent"},
    {kWednesday, "à partir du 3", "03-04-2025", "open", "du: le 3, the next one"},
    {kWednesday, "à partir du 20 mars", "20-03-2025", "open", "du with a month"},
    {kWednesday, "à compter du 5 mai", "05-05-2025", "open", "à compter du"},
    {kWednesday, "dès lundi", "17-03-2025", "open", "dès"},
    {kWednesday, "dès le 20", "20-03-2025", "open", "dès le"},
    {kWednesday, "dès demain", "13-03-2025", "open", "dès with a relative day"},
    {kWednesday, "après le 20", "21-03-2025", "open", "après: from the day after"},
    {kWednesday, "depuis le 3", "03-03-2025", "open", "depuis: the last 3rd"},
    {kWednesday, "depuis le 15", "15-02-2025", "open", "depuis: the 15th of last month"},
    {kWednesday, "depuis lundi", "10-03-2025", "open", "depuis: last Monday"},
    {kWednesday, "depuis le 3 février", "03-02-2025", "open", "depuis a day and month"},
    {kWednesday, "depuis hier", "11-03-2025", "open", "depuis a relative day"},
    // open start
    {kWednesday, "jusqu'au 30 avril", "open", "30-04-2025", "jusqu'au"},
    {kWednesday, "jusqu'au 30 avril inclus", "open", "30-04-2025", "inclus"},
    {kWednesday, "jusqu’au 30 avril y compris", "open", "30-04-2025",
     "curly apostrophe, y compris"},
    {kWednesday, "jusqu'à jeudi", "open", "13-03-2025", "jusqu'à"},
    {kWednesday, "jusqu'au 30 avril exclu", "open", "29-04-2025", "exclu: the day before"},
    {kWednesday, "avant le 20", "open", "19-03-2025", "avant excludes the day"},
    {kWednesday, "avant jeudi", "open", "12-03-2025", "avant a weekday"},
    {kWednesday, "avant le 1er avril", "open", "31-03-2025", "avant the first of a month"},
    {kWednesday, "au plus tard le 20", "open", "20-03-2025", "au plus tard includes the day"},
    // weeks
    {kWednesday, "cette semaine", "10-03-2025", "16-03-2025", "this week, Monday to Sunday"},
    {kWednesday, "la semaine prochaine", "17-03-2025", "23-03-2025", "next week"},
    {kWednesday, "semaine prochaine", "17-03-2025", "23-03-2025", "without article"},
    {kWednesday, "la semaine qui vient", "17-03-2025", "23-03-2025", "qui vient"},
    {kWednesday, "la semaine dernière", "03-03-2025", "09-03-2025", "last week"},
    {kWednesday, "la semaine du 17", "17-03-2025", "23-03-2025", "the week of a day"},
    {kWednesday, "la semaine du 9", "07-04-2025", "13-04-2025", "the week of the next 9th"},
    {kWednesday, "la semaine du 9 juin", "09-06-2025", "15-06-2025", "with a month"},
    {kWednesday, "début de semaine prochaine", "17-03-2025", "19-03-2025", "Monday to Wednesday"},
    {kWednesday, "en fin de semaine prochaine", "20-03-2025", "23-03-2025", "Thursday to Sunday"},
    {kWednesday, "fin de semaine", "13-03-2025", "16-03-2025", "this week's end"},
    // weekends
    {kWednesday, "ce week-end", "15-03-2025", "16-03-2025", "the coming weekend"},
    {kWednesday, "ce weekend", "15-03-2025", "16-03-2025", "one word"},
    {kWednesday, "ce week end", "15-03-2025", "16-03-2025", "two words"},
    {kWednesday, "le week-end prochain", "22-03-2025", "23-03-2025", "next week's"},
    {kWednesday, "le week-end dernier", "08-03-2025", "09-03-2025", "last week's"},
    // months
    {kWednesday, "en juin", "01-06-2025", "30-06-2025", "a month"},
    {kWednesday, "au mois de juin", "01-06-2025", "30-06-2025", "au mois de"},
    {kWednesday, "au mois d'août", "01-08-2025", "31-08-2025", "au mois d'"},
    {kWednesday, "en mars", "01-03-2025", "31-03-2025", "today's month is not over"},
    {kWednesday, "en février", "01-02-2026", "28-02-2026", "a month over: next year's"},
    {kWednesday, "en juin 2026", "01-06-2026", "30-06-2026", "with a year"},
    {kWednesday, "courant avril", "01-04-2025", "30-04-2025", "courant"},
    {kWednesday, "le mois prochain", "01-04-2025", "30-04-2025", "next month"},
    {kWednesday, "ce mois-ci", "01-03-2025", "31-03-2025", "this month"},
    {kWednesday, "le mois dernier", "01-02-2025", "28-02-2025", "last month"},
    {kWednesday, "début juillet", "01-07-2025", "10-07-2025", "days 1 to 10"},
    {kWednesday, "mi-juillet", "11-07-2025", "20-07-2025", "days 11 to 20"},
    {kWednesday, "à la mi-juillet", "11-07-2025", "20-07-2025", "à la mi-"},
    {kWednesday, "fin juin", "21-06-2025", "30-06-2025", "days 21 to the last"},
    {kWednesday, "fin février", "21-02-2026", "28-02-2026", "a part over: next year's"},
    {kWednesday, "début mars", "01-03-2026", "10-03-2026", "this month's part is over"},
    {kWednesday, "fin mars", "21-03-2025", "31-03-2025", "this month's part to come"},
    {kWednesday, "début d'avril", "01-04-2025", "10-04-2025", "début d'"},
    {kWednesday, "en fin de mois", "21-03-2025", "31-03-2025", "this month's end"},
    {kWednesday, "début du mois prochain", "01-04-2025", "10-04-2025", "next month's start"},
    {kWednesday, "fin du mois prochain", "21-04-2025", "30-04-2025", "next month's end"},
    // years
    {kWednesday, "en 2026", "01-01-2026", "31-12-2026", "a year"},
    {kWednesday, "l'année prochaine", "01-01-2026", "31-12-2026", "next year"},
    {kWednesday, "cette année", "01-01-2025", "31-12-2025", "this year"},
    // on a Sunday
    {kSunday, "ce week-end", "15-03-2025", "16-03-2025", "today's weekend"},
    {kSunday, "le week-end prochain", "22-03-2025", "23-03-2025", "next week's"},
    {kSunday, "cette semaine", "10-03-2025", "16-03-2025", "the week ending today"},
    {kSunday, "la semaine prochaine", "17-03-2025", "23-03-2025", "starting tomorrow"},
    {kSunday, "du lundi au mercredi", "17-03-2025", "19-03-2025", "weekdays to come"},
    {kSunday, "depuis lundi", "10-03-2025", "open", "Monday of this week"},
    {kSunday, "depuis dimanche", "16-03-2025", "open", "today's weekday is today"},
    // on New Year's Eve
    {kNewYearsEve, "la semaine prochaine", "05-01-2026", "11-01-2026", "in the new year"},
    {kNewYearsEve, "cette semaine", "29-12-2025", "04-01-2026", "a week over two years"},
    {kNewYearsEve, "ce week-end", "03-01-2026", "04-01-2026", "in the new year"},
    {kNewYearsEve, "le mois prochain", "01-01-2026", "31-01-2026", "January"},
    {kNewYearsEve, "ce mois-ci", "01-12-2025", "31-12-2025", "December"},
    {kNewYearsEve, "en janvier", "01-01-2026", "31-01-2026", "the next January"},
    {kNewYearsEve, "en décembre", "01-12-2025", "31-12-2025", "today's month"},
    {kNewYearsEve, "fin décembre", "21-12-2025", "31-12-2025", "today's part"},
    {kNewYearsEve, "début janvier", "01-01-2026", "10-01-2026", "next year's start"},
    {kNewYearsEve, "du 31 décembre au 2 janvier", "31-12-2025", "02-01-2026", "from today"},
    {kNewYearsEve, "du 2 au 5 janvier", "02-01-2026", "05-01-2026", "days of next year"},
    {kNewYearsEve, "la semaine du 5", "05-01-2026", "11-01-2026", "the week of the 5th"},
    {kNewYearsEve, "jusqu'au 2 janvier", "open", "02-01-2026", "up to next year"},
    {kNewYearsEve, "depuis le 1er décembre", "01-12-2025", "open", "since this month's start"},
    {kNewYearsEve, "l'année prochaine", "01-01-2026", "31-12-2026", "tomorrow's year"},
    // on a leap day
    {kLeapDay, "fin février", "21-02-2028", "29-02-2028", "a 29-day February"},
    {kLeapDay, "ce mois-ci", "01-02-2028", "29-02-2028", "February of a leap year"},
    {kLeapDay, "en février", "01-02-2028", "29-02-2028", "today's month"},
    {kLeapDay, "le mois prochain", "01-03-2028", "31-03-2028", "March"},
    {kLeapDay, "cette semaine", "28-02-2028", "05-03-2028", "over two months"},
    {kLeapDay, "ce week-end", "04-03-2028", "05-03-2028", "in March"},
    {kLeapDay, "du 29 février au 2 mars", "29-02-2028", "02-03-2028", "from the leap day"},
    {kLeapDay, "du 27 au 29", "27-02-2028", "29-02-2028", "ending on the leap day"},
    {kLeapDay, "jusqu'à demain", "open", "01-03-2028", "tomorrow is 1 March"},
    {kLeapDay, "depuis le 15", "15-02-2028", "open", "since this month's 15th"},
    {kLeapDay, "l'année prochaine", "01-01-2029", "31-12-2029", "next year"},
    // on the last and the first day a bound may fall on
    {kLastDay, "jusqu'à aujourd'hui", "open", "31-12-9999", "up to the last day"},
    {kLastDay, "depuis hier", "30-12-9999", "open", "since the day before"},
    {kLastDay, "ce mois-ci", "01-12-9999", "31-12-9999", "the last month"},
    {kLastDay, "cette année", "01-01-9999", "31-12-9999", "the last year"},
    {kLastDay, "du 28 au 31", "28-12-9999", "31-12-9999", "ending on the last day"},
    {kLastDay, "la semaine dernière", "20-12-9999", "26-12-9999", "a week wholly before"},
    {kWednesday, "du 30/12/9999 au 31/12/9999", "30-12-9999", "31-12-9999",
     "two days written in full"},
    {kFirstDay, "cette semaine", "01-01-0001", "07-01-0001", "the first week"},
    {kFirstDay, "à partir d'aujourd'hui", "01-01-0001", "open", "from the first day"},
    {kFirstDay, "avant demain", "open", "01-01-0001", "before the second day"},
    {kFirstDay, "du 1er au 3", "01-01-0001", "03-01-0001", "days of the first month"},
    {kFirstDay, "en janvier", "01-01-0001", "31-01-0001", "the first month"},
    // Refusals: a day refused as the earliest is the first one meant.
    {kWednesday, "pas avant jeudi", "13-03-2025", "open", "not before a day: from it on"},
    {kWednesday, "pas avant le 24", "24-03-2025", "open", "not before a day of the month"},
    {kWednesday, "pas après vendredi", "open", "14-03-2025", "not after a day: up to it"},
    {kWednesday, "pas cette semaine", "17-03-2025", "open", "no day of this week"},
    {kSunday, "pas cette semaine", "17-03-2025", "open", "no day of this week, on its Sunday"},
    {kWednesday, "pas ce mois-ci", "01-04-2025", "open", "no day of this month"},
    // Deadlines: open at the start, ending on the day said.
    {kWednesday, "d'ici samedi", "open", "15-03-2025", "a deadline"},
    {kWednesday, "d'ici la fin de la semaine", "open", "14-03-2025",
     "a deadline at the end of the week (its Friday, as the date reader reads it)"},
    {kWednesday, "d'ici le 20", "open", "20-03-2025", "a deadline on a day of the month"},
    {kWednesday, "avant la fin du mois prochain", "open", "30-04-2025",
     "before the end of a month holds its last day"},
    {kLeapDay, "avant la fin du mois", "open", "29-02-2028", "the end of a leap February"},
    // Day numbers in words after du, au, à partir du, la semaine du.
    {kWednesday, "la semaine du vingt-quatre", "24-03-2025", "30-03-2025", "a day in words"},
    {kWednesday, "à partir du vingt-deux", "22-03-2025", "open", "a day in words after du"},
    {kWednesday, "du dix au douze avril", "10-04-2025", "12-04-2025", "two days in words"},
    {kSunday, "du vingt-quatre au vingt-huit", "24-03-2025", "28-03-2025",
     "two days in words, no month"},
    {kNewYearsEve, "jusqu'au premier", "open", "01-01-2026", "premier after jusqu'au"},
    // A range already begun is the one in progress.
    {kNewYearsEve, "du 28 décembre au 3 janvier", "28-12-2025", "03-01-2026",
     "begun on the 28th, ends in the new year"},
    {kNewYearsEve, "à partir du 28 décembre jusqu'au 3 janvier", "28-12-2025", "03-01-2026",
     "begun, with à partir du and jusqu'au"},
    {kNewYearsEve, "du 28 décembre 2026 au 3 janvier", "28-12-2026", "03-01-2027",
     "a start said with its year stays in that year"},
    {kNewYearsEve, "du 2 au 5 janvier", "02-01-2026", "05-01-2026", "not begun: as read"},
};

// Texts that would name a period with a bound outside the years 1 to 9999
// at their now: no period. "du 31/12/9999 au 5" once failed the call
// instead (its end, read again from the start, is in January 10000).
inline constexpr NegativeRowAt kOutsideTheYearsRows[] = {
    {kWednesday, "du 31/12/9999 au 5", "the 5th after the last day"},
    {kWednesday, "du 31/12/9999 au 2 janvier", "2 January after the last day"},
    {kWednesday, "après le 31/12/9999", "from the day after the last"},
    {kWednesday, "la semaine du 31/12/9999", "a week that ends in 10000"},
    {kWednesday, "avant le 01/01/0001", "year 1 written: years in digits run from 1000"},
    {kLastDay, "cette semaine", "the last week ends in January 10000"},
    {kLastDay, "ce week-end", "Saturday 1 January 10000"},
    {kLastDay, "le mois prochain", "the month after the last"},
    {kLastDay, "l'année prochaine", "the year 10000"},
    {kLastDay, "à partir de demain", "from the day after the last"},
    {kLastDay, "après aujourd'hui", "from the day after the last"},
    {kLastDay, "la semaine du 27", "the next 27th is in January 10000"},
    {kFirstDay, "avant aujourd'hui", "up to the day before the first"},
    {kFirstDay, "depuis hier", "since the day before the first"},
    {kFirstDay, "le mois dernier", "the month before the first"},
    {kFirstDay, "l'année dernière", "the year 0"},
    {kFirstDay, "la semaine dernière", "the week before the first"},
};

// Texts that hold no period (today: kWednesday).
inline constexpr NegativeRow kNegativeRows[] = {
    {"salle 12", "a number"},
    {"du pain", "du before no day"},
    {"entre nous", "entre before no day"},
    {"deux trois", "two number words"},
    {"le 45", "no such day"},
    {"du 32 au 35 mars", "impossible days"},
    {"le 3 juin", "a single day"},
    {"jeudi", "a single weekday"},
    {"mardi de la semaine prochaine", "a day of a week is one day"},
    {"jeudi de cette semaine", "a day of this week is one day"},
    {"de 9h à 12h", "clock times"},
    {"entre 14h et 16h", "clock times with entre"},
    {"entre 10 et 12 personnes", "a count"},
    {"avant-hier", "a single day the date reader reads"},
    {"après-demain", "a single day the date reader reads"},
    {"après le déjeuner", "après before no day"},
    {"depuis longtemps", "depuis before no day"},
    {"dès que possible", "dès before no day"},
    {"jusqu'à nouvel ordre", "jusqu'à before no day"},
    {"en voiture", "en before no month"},
    {"du coup", "a phrase"},
    {"la semaine", "no week said"},
    {"toute l'année", "no year said"},
    {"le week-end je travaille", "weekends in general"},
    {"fin de la réunion", "fin before no month or week"},
    {"mi-temps", "mi before no month"},
    {"en 12", "a short number"},
    {"du mardi. au jeudi", "a full stop between the bounds"},
};

}  // namespace corvanel::dateparse::french::period_corpus
