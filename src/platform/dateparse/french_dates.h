#pragma once
// A reader of French date expressions as callers say them ("demain",
// "lundi prochain", "le 15 mars", "dans deux semaines", "noël"): gives the
// calendar date they name, counted from a "now" passed in, or nothing.
//
// The whole text must be one expression: "mars attaque" and "rendez-vous
// demain" give nothing. Letters may be in any case and with or without
// accents ("Après-demain", "apres demain", "FEVRIER"); apostrophes may be
// straight or curly ("aujourd’hui"); hyphens between words count as spaces
// ("après-midi" = "après midi"); blanks and the punctuation , ; ! ? ( ) " «
// » around or between words are ignored ("demain." reads as "demain").
//
// Forms read (now = Wednesday 12 March 2025):
//   days named from today  aujourd'hui, maintenant, ce matin, cet après-midi,
//                          ce soir, après-midi -> 12-03-2025; demain,
//                          le lendemain -> 13; après-demain -> 14; hier,
//                          la veille -> 11; avant-hier, avant hier -> 10;
//                          demain en huit -> 20-03-2025
//   counts                 dans 3 jours, dans deux semaines (+14 days),
//                          dans 6 mois, dans un an, d'ici 10 jours,
//                          il y a 3 jours (-3 days). Counts are digits or
//                          number words (1 to 99). Months and years keep the
//                          day of the month, clamped to the month's last day
//                          (31 January + 1 mois -> 28 or 29 February).
//   periods                la semaine prochaine -> Monday of next week
//                          (17-03-2025); la semaine dernière -> Monday of
//                          last week (03-03-2025); le mois prochain ->
//                          01-04-2025; le mois dernier -> 01-02-2025;
//                          l'année prochaine -> 01-01-2026; cette semaine,
//                          ce mois-ci -> today; début / fin du mois
//                          (prochain) -> its first / last day
//   weekdays               mardi, ce mardi, mardi prochain -> the first
//                          Tuesday strictly after today, 1 to 7 days on
//                          (so "mercredi" on a Wednesday is a week later);
//                          dimanche dernier -> the last Sunday strictly
//                          before today; mardi de la semaine prochaine ->
//                          Tuesday of next week (Monday-based weeks), also
//                          said la semaine prochaine mardi; lundi en huit
//                          -> a week after "lundi", lundi en quinze -> two
//                          weeks after it, counted from today when today is
//                          a Monday (a week from today); premier mercredi
//                          du mois prochain, dernier vendredi de mars
//   day and month          15 mars, le 15 mars 2025, 1er mai, premier mai,
//                          le vingt et un juin, mardi 18 mars (the weekday
//                          must be the date's own), le 20 (day of month
//                          alone needs "le" or a weekday), le 5 du mois
//                          prochain. Without a year: the nearest occurrence
//                          from today on, today included ("12 mars" ->
//                          12-03-2025, "11 mars" -> 11-03-2026)
//   month alone            mars, en mars, au mois de mars, mars 2026 -> the
//                          1st of that month; without a year the month of
//                          this year when it is the current month or later,
//                          else of next year ("mars" -> 01-03-2025, "février"
//                          -> 01-02-2026); début / mi / fin mars -> 1st,
//                          15th, last day
//   holidays               noël, nouvel an, jour de l'an, toussaint, fête
//                          nationale, fête du travail, armistice, assomption,
//                          saint-valentin, saint-sylvestre, réveillon de
//                          noël, pâques, lundi de pâques, ascension,
//                          pentecôte, lundi de pentecôte: the nearest
//                          occurrence from today on, or of the year said
//                          (noël 2026); "noël dernier" the last one before
//                          today
//   numeric                15/03/2025, 15.03.2025, 15-03-2025, 20 02 2014,
//                          2025-03-15, and 31/10 (day/month, year as for
//                          day and month)
// A day part or a clock time may follow any of these and does not change the
// date: demain matin, lundi après-midi, mardi soir, le 15 mars à 14h30,
// demain vers 9 heures.
//
// Not read: a number alone ("12", "2025", "sept", "un"), two-digit years
// ("15/03/25"), impossible dates ("31 février", "32/01/2025", "mardi 19
// mars" in 2025), any text with a word that is not part of the expression.
//
// Languages: with no list, or with a list naming French ("fr", "fr-FR",
// "fr_CA", any case), French is read; a list without French gives nothing.
// No other language is read.
//
// Thread-safe: parse is a pure function of its arguments; the word tables and
// rules are built once, on first use, under the guarantee of function-local
// statics. No locale is used.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::dateparse::french {

// A calendar date of the proleptic Gregorian calendar.
struct Date {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to the month's length
  friend bool operator==(const Date&, const Date&) = default;
};

// The caller's local date and time that relative expressions count from. Only
// the calendar date matters for what is read: no expression gives a time.
struct LocalDateTime {
  Date date;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// A date with the name of the rule that read it ("weekday of a relative
// week"), for diagnostics and tests.
struct Reading {
  Date date;
  std::string_view rule;
};

// The date that `text` names, counted from `now`; std::nullopt when the text
// is not one French date expression of the forms above, or when `languages`
// is given and names no French.
std::optional<Date> parse(std::string_view text,
                          const std::optional<std::vector<std::string>>& languages,
                          const LocalDateTime& now);

// As parse, with the name of the rule that gave the date.
std::optional<Reading> read(std::string_view text,
                            const std::optional<std::vector<std::string>>& languages,
                            const LocalDateTime& now);

// The date written "%d-%m-%Y" (two-digit day and month, four-digit year):
// "05-03-2025".
std::string format_dmy(const Date& date);

}  // namespace corvanel::dateparse::french
