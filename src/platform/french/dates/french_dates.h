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
//                          ce soir -> 12-03-2025; demain,
//                          le lendemain -> 13; après-demain -> 14; hier,
//                          la veille -> 11; avant-hier, avant hier -> 10;
//                          demain en huit -> 20-03-2025
//   counts                 dans 3 jours, dans deux semaines (+14 days),
//                          dans 6 mois, dans un an, d'ici 10 jours,
//                          il y a 3 jours (-3 days), dans 0 jours (today),
//                          dans 1000 jours. Counts are any number in digits
//                          or number words (1 to 99); a count whose date
//                          falls outside the years 1 to 9999 gives nothing.
//                          In words, "huit jours" is a week and "quinze
//                          jours" two ("dans quinze jours" -> 26-03-2025);
//                          in digits the days are counted as said ("dans 15
//                          jours" -> 27-03-2025). Months and years keep the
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
//                          le vingt et un juin, le 15 mars deux mille
//                          vingt-cinq (years 2000 to 2099 in words),
//                          mardi 18 mars (the weekday
//                          must be the date's own), le 20 (day of month
//                          alone needs "le" or a weekday), le 5 du mois
//                          prochain, le premier du mois. Without a year: the
//                          nearest occurrence from today on, today included
//                          ("12 mars" -> 12-03-2025, "11 mars" -> 11-03-2026,
//                          "le 5 du mois" -> 05-04-2025; "le 5 de ce mois"
//                          is this month's, past or not)
//   month alone            mars, en mars, au mois de mars, mars 2026 -> the
//                          1st of that month; without a year the next one not
//                          yet past, this year's or else next year's ("mars"
//                          and "en mars" -> 01-03-2026, "avril" ->
//                          01-04-2025); début / mi / fin mars -> 1st, 15th,
//                          last day, by the same rule ("fin mars" ->
//                          31-03-2025); "premier lundi de mars" too
//   holidays               noël, nouvel an, jour de l'an, toussaint, fête
//                          nationale, fête du travail, armistice, assomption,
//                          saint-valentin, saint-sylvestre, réveillon de
//                          noël, pâques, lundi de pâques, ascension,
//                          pentecôte, lundi de pentecôte, fête de la
//                          victoire (8 May), vendredi saint, saint-étienne
//                          (26 December): the nearest
//                          occurrence from today on, or of the year said
//                          (noël 2026); "noël dernier" the last one before
//                          today
//   numeric                15/03/2025, 15.03.2025, 15-03-2025, 20 02 2014,
//                          2025-03-15, and 31/10 (day/month, year as for
//                          day and month); 18.03, 18-03 (the month in two
//                          digits), 09 04 (both in two digits)
//   two-digit years        03/07/19 -> 03-07-2019, 12 juin 81 -> 12-06-1981:
//                          00 to 49 are 2000 to 2049, 50 to 99 are 1950 to
//                          1999 (words::kTwoDigitYearPivot)
//   years in words         2000 to 2099 ("deux mille vingt-cinq") and 1900
//                          to 1999 ("mille neuf cent quatre-vingt-un",
//                          "dix-neuf cent ..."), after a date or a month
//   abbreviations          mer., ven, dim. (weekdays; "mar" is March);
//                          janv, févr., avr, juil., sept, oct., déc (after a
//                          day in digits: "3 janv"; alone or with a year:
//                          "oct. 2026", except "sept" and "mar")
//   days from a date       le lendemain du 4 mai -> 05-05-2025, la veille de
//                          noël, l'avant-veille de pâques, trois jours après
//                          le 4 mai, deux jours avant noël
//   counts said after      cinq jours plus tard -> 17-03-2025, quatre jours
//                          après, trois jours plus tôt (from today); dans
//                          une quinzaine (+14), sous huitaine (+7), dans une
//                          dizaine de jours (+10)
//   leads                  pour demain, pour lundi, vers le 20, aux
//                          alentours du 20, à lundi, d'ici la fin du mois
//                          (the day by which): as without the lead; two
//                          prefixes at most ("pour le lendemain de noël")
//   week edges             début de semaine prochaine -> Monday 17-03-2025,
//                          milieu -> Wednesday, fin de la semaine prochaine
//                          -> Friday 21-03-2025; "en fin de semaine" alone is
//                          this week's Friday, or next week's once past
//   next and last          lundi qui vient, la semaine qui vient (as
//                          "prochain"); mars prochain -> 01-03-2026 (the
//                          first such month after this one), avril prochain
//                          -> 01-04-2025, mars dernier -> 01-03-2024; le 15
//                          juin prochain / dernier: strictly after / before
//                          today
//   day ordinals           le 2e jour de mai, le deuxième jour de mai, le
//                          dernier jour de février (this year's or next), le
//                          dernier jour du mois, le premier jour de l'année
//                          prochaine
//   weekday and day        mardi 22 -> the next Tuesday that is a 22nd
//                          (22-04-2025)
// A day part or a clock time may follow any of these and does not change the
// date: demain matin, lundi après-midi, mardi soir, le 15 mars à 14h30,
// demain vers 9 heures, lundi à quinze heures trente, demain à huit heures
// du soir, jeudi midi. Clock times: an hour in digits with h, heure(s) or
// ":" ("14h", "14:30", "9 heures 05", "14:30:25"), or in words with heure(s)
// ("deux heures", "vingt et une heures"), or midi, minuit; then optionally
// minutes in digits or words, "et quart", "et demie", "moins le quart",
// "moins dix", and "du matin", "du soir", "de l'après-midi", "de la nuit";
// led by "à", "vers", "pour", "dès", "sur les", "aux alentours de" ...
//
// Not read: a part of the day alone ("matin", "après-midi", "soir": it
// names no day, only the day it follows does), a number alone ("12",
// "2025", "sept", "un"), a year alone ("deux mille vingt-cinq"), digit
// pairs that are no written date ("9 4", "1.5", "18.3", "06 12 34"), an
// abbreviated month after a day in words ("deux sept"), impossible dates
// ("31 février", "32/01/2025", "mardi 19 mars" in 2025), any text with a
// word that is not part of the expression.
//
// Languages: with no list, or with a list naming French ("fr", "fr-FR",
// "fr_CA", any case), French is read; a list without French gives nothing.
// No other language is read.
//
// Thread-safe: parse is a pure function of its arguments; the word tables and
// rules are built once, on first use, under the guarantee of function-local
// statics. No locale is used.
#include <cstddef>
#include <memory>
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

// The years a date read here may fall in: four digits, as format_dmy writes
// them. A reading that would fall outside gives nothing, whatever led there
// (a count, a move by a day or a month from a "now" at either end).
inline constexpr int kFirstYear = 1;
inline constexpr int kLastYear = 9999;

constexpr bool within_years(const Date& date) {
  return date.year >= kFirstYear && date.year <= kLastYear;
}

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
// is not one French date expression of the forms above, when the date would
// fall outside the years kFirstYear to kLastYear, or when `languages` is
// given and names no French.
std::optional<Date> parse(std::string_view text,
                          const std::optional<std::vector<std::string>>& languages,
                          const LocalDateTime& now);

// As parse, with the name of the rule that gave the date.
std::optional<Reading> read(std::string_view text,
                            const std::optional<std::vector<std::string>>& languages,
                            const LocalDateTime& now);

// A text cut once into the reader's words, so that many stretches of it
// can be read without cutting the text again: the period finder reads each
// bound it tries, at every place of a long text. Read-only after
// construction; thread-safe to read from.
class TextWords {
 public:
  explicit TextWords(std::string_view text);
  TextWords(TextWords&&) noexcept;
  TextWords& operator=(TextWords&&) noexcept;
  ~TextWords();

  // As parse(stretch, std::nullopt, now) for the stretch of the text at
  // code points [begin, end), led by "le " when `with_article` ("du 3" is
  // read as "de le 3"). The stretch must begin and end at a blank, an
  // apostrophe, a hyphen or an edge of the text, as words do.
  std::optional<Date> parse(std::size_t begin, std::size_t end, bool with_article,
                            const LocalDateTime& now) const;

 private:
  struct Words;
  std::unique_ptr<const Words> words_;
};

// Code points [begin, end) of a text.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

// A text that says a date and then a clock time: where each lies.
struct DateAndClock {
  Reading date;  // of the date part alone
  Span date_part;
  Span clock;  // the clock time itself, without what leads it ("à", "vers")
};

// "demain à 14h" -> demain [0, 6), 14h [9, 12); "le 15 mars vers huit
// heures du soir" -> le 15 mars [0, 10), huit heures du soir [16, 35). The
// date part is one whole expression, possibly with a day part ("demain
// matin à 9h" -> demain matin, 9h); the clock time is one of the forms
// above and ends the text. Offsets count code points of the text
// lower-cased (the text's own when lower-casing keeps its length); blanks and
// ignored punctuation around either part lie outside it. std::nullopt when
// the text is not a date followed by a clock time, or when `languages` names
// no French. Only the last twelve words are looked at for the clock time,
// so a call costs time linear in the text.
std::optional<DateAndClock> read_date_and_clock(
    std::string_view text, const std::optional<std::vector<std::string>>& languages,
    const LocalDateTime& now);

// Whether a word may be part of a text the reader reads: a word of one of
// its tables, folded (lower case, no accents, an elided word with its
// apostrophe: "d'"). Numbers in digits and the separators between them are
// not words here. A reader of longer texts uses it to try no stretch that
// holds another word.
bool is_date_word(std::string_view folded_word);

// Whether a word of the reader's rules names a day or a part of one and is
// no word of a clock time or a part of the day ("demain", "mars", "jours",
// "lendemain", not "heures", "le", "midi", "deux"): every text the reader
// reads holds digits or such a word.
bool names_a_day(std::string_view folded_word);

// Whether a text the reader reads may begin, or end, with this word
// (folded as for is_date_word; a number in digits always may).
bool may_begin_a_date(std::string_view folded_word);
bool may_end_a_date(std::string_view folded_word);

// Whether the whole text is a part of the day said alone ("matin",
// "après-midi", "soir", "dans la soirée", "en fin de matinée", "midi"): a
// qualifier of a day, which names no date.
bool is_day_part(std::string_view text);

// The date written "%d-%m-%Y" (two-digit day and month, four-digit year):
// "05-03-2025".
std::string format_dmy(const Date& date);

}  // namespace corvanel::dateparse::french
