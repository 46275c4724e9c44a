#pragma once
// The word tables of the French date reader. Every phrase is written as the
// reader sees a text after folding: lower case, no accents, straight
// apostrophes kept on the elided word ("l' an"), hyphens as spaces, one
// space between words. Every rule refers to these tables; a word is listed
// once.
#include <array>
#include <string_view>
#include <utility>

#include "platform/french/dates/calendar_words.h"
#include "platform/french/numbers/number_words.h"

namespace corvanel::dateparse::french::words {

using Entry = std::pair<std::string_view, int>;

// Folded month names, 1 to 12, from the calendar word table.
inline constexpr std::array<Entry, 12> kMonths = [] {
  std::array<Entry, 12> months{};
  for (std::size_t i = 0; i < months.size(); ++i)
    months[i] = {frenchwords::kMonthNames[i].folded, frenchwords::kMonthNames[i].number};
  return months;
}();

// Weekday names and their ISO number: lundi 1 ... dimanche 7.
inline constexpr std::array<Entry, 7> kWeekdays = [] {
  std::array<Entry, 7> days{};
  for (std::size_t i = 0; i < days.size(); ++i)
    days[i] = {frenchwords::kWeekdayNames[i].french, frenchwords::kWeekdayNames[i].iso};
  return days;
}();

// Abbreviated month names, folded, without their dot ("janv.", "oct",
// "déc."), from the calendar word table and the usual written forms it
// lacks. They are read after a day in digits ("3 janv", "le 18 oct. 2025")
// and alone or with a year ("janv", "oct. 2025"), never after a day in
// words: "deux sept" is two numbers, not 2 September.
inline constexpr std::array<Entry, 13> kMonthAbbreviations = [] {
  std::array<Entry, 13> out{};
  std::size_t n = 0;
  for (const frenchwords::MonthNames& m : frenchwords::kMonthNames)
    for (std::string_view a : m.abbreviations)
      if (!a.empty()) out[n++] = {a, m.number};
  out[n++] = {"juill", 7};
  out[n++] = {"sep", 9};
  return out;
}();

// Abbreviations that are not read as a month said alone: "sept" is the
// number seven and "mar" is Tuesday as much as March.
inline constexpr std::array<std::string_view, 2> kAmbiguousMonthAbbreviations{"sept", "mar"};

// Abbreviated weekday names ("mer.", "ven", "dim."), without their dot.
// "mar" is left to March, as the calendar word table rules.
inline constexpr std::array<Entry, 6> kWeekdayAbbreviations = [] {
  std::array<Entry, 6> out{};
  std::size_t n = 0;
  for (const frenchwords::WeekdayNames& d : frenchwords::kWeekdayNames)
    if (frenchwords::month_of_folded(d.abbreviation) == 0) out[n++] = {d.abbreviation, d.iso};
  return out;
}();

// Number words are composed from these (number_words() in the reader lists
// every spelling from 1 to 99: "vingt et un", "soixante douze",
// "quatre vingt dix sept"). They are the number word table's own words
// (numbers/number_words.h), which need no folding: none has an accent or
// a hyphen.
inline constexpr std::array<Entry, 16> kNumberUnitsAndTeens = [] {
  std::array<Entry, 16> out{};
  for (int n = 1; n <= 9; ++n) out[n - 1] = {frenchwords::kUnites[n], n};
  out[9] = {frenchwords::kDizaines[1], 10};
  std::size_t k = 10;
  for (const frenchwords::NumberException& e : frenchwords::kExceptions)
    if (e.number <= 16) out[k++] = {e.word, e.number};
  return out;
}();
inline constexpr std::array<Entry, 5> kNumberTens = [] {
  std::array<Entry, 5> out{};
  for (int ten = 2; ten <= 6; ++ten) out[ten - 2] = {frenchwords::kDizaines[ten], ten * 10};
  return out;
}();
static_assert(kNumberUnitsAndTeens.back() == Entry{"seize", 16} &&
                  kNumberTens.back() == Entry{"soixante", 60},
              "the date reader reads the words of 1 to 16 and the tens 20 to 60");

// Years said in words begin with these ("deux mille vingt cinq", "mille
// neuf cent quatre vingt un", "dix neuf cent quatre vingt un").
inline constexpr std::array<Entry, 5> kYearLeads{{
    {"deux mille", 2000},
    {"deux mil", 2000},
    {"mille neuf cent", 1900},
    {"mil neuf cent", 1900},
    {"dix neuf cent", 1900},
}};

// A year written with two digits is taken in the century that this pivot
// splits: 00 to 49 are 2000 to 2049, 50 to 99 are 1950 to 1999 ("03/07/19"
// is 2019, "12 juin 81" is 1981). The pivot is fixed, not moved with today,
// so a text always names the same year.
inline constexpr int kTwoDigitYearPivot = 50;

// "une" counts ("dans une semaine") but is no day of the month.
inline constexpr std::array<Entry, 1> kFeminineOne{{{"une", 1}}};
// The day of the month 1 said as an ordinal ("premier mai", "1er mai").
inline constexpr std::array<Entry, 4> kFirstOfMonth{{
    {"premier", 1},
    {"1 er", 1},
    {"1 re", 1},
    {"1 ere", 1},
}};

// Units of a count, as the number of days (weeks) or months (months, years)
// they add; the sign says which: days > 0, months < 0.
inline constexpr int kUnitDays = 1;
inline constexpr int kUnitWeeks = 7;
inline constexpr int kUnitMonths = -1;
inline constexpr int kUnitYears = -12;
inline constexpr std::array<Entry, 9> kUnits{{
    {"jour", kUnitDays},
    {"jours", kUnitDays},
    {"semaine", kUnitWeeks},
    {"semaines", kUnitWeeks},
    {"mois", kUnitMonths},
    {"an", kUnitYears},
    {"ans", kUnitYears},
    {"annee", kUnitYears},
    {"annees", kUnitYears},
}};

// Periods that "prochain" / "dernier" move by one: 7 for a week, -1 for a
// month, -12 for a year (the unit coding above).
inline constexpr std::array<Entry, 4> kPeriods{{
    {"semaine", kUnitWeeks},
    {"mois", kUnitMonths},
    {"an", kUnitYears},
    {"annee", kUnitYears},
}};

// Direction words after a period or a weekday: +1 next, -1 last.
inline constexpr std::array<Entry, 15> kDirections{{
    {"prochain", 1},
    {"prochaine", 1},
    {"suivant", 1},
    {"suivante", 1},
    {"dernier", -1},
    {"derniere", -1},
    {"passe", -1},
    {"passee", -1},
    {"precedent", -1},
    {"precedente", -1},
    {"d' apres", 1},
    {"d' avant", -1},
    {"qui vient", 1},
    {"a venir", 1},
    {"qui arrive", 1},
}};

// Days named from today, as a shift in days. A part of the day said alone
// ("matin", "après-midi", "soir") is not here: it names no day of its own,
// only "ce matin", "cet après-midi", "ce soir" do.
inline constexpr std::array<Entry, 39> kDaysFromToday{{
    {"aujourd' hui", 0},
    {"aujourd' hui meme", 0},
    {"dans la journee", 0},
    {"le jour meme", 0},
    {"aujourd hui", 0},
    {"aujourdhui", 0},
    {"maintenant", 0},
    {"ce jour", 0},
    {"ce matin", 0},
    {"cette matinee", 0},
    {"ce midi", 0},
    {"cet apres midi", 0},
    {"cette apres midi", 0},
    {"cet aprem", 0},
    {"ce soir", 0},
    {"cette soiree", 0},
    {"cette nuit", 0},
    {"cette semaine", 0},
    {"cette semaine ci", 0},
    {"ce mois", 0},
    {"ce mois ci", 0},
    {"cette annee", 0},
    {"demain", 1},
    {"le lendemain", 1},
    {"lendemain", 1},
    {"apres demain", 2},
    {"le surlendemain", 2},
    {"surlendemain", 2},
    {"apres apres demain", 3},
    {"hier", -1},
    {"la veille", -1},
    {"veille", -1},
    {"avant hier", -2},
    {"l' avant veille", -2},
    {"avant veille", -2},
    {"avant avant hier", -3},
    // Said of today, as a caller counts from it: "le jour d'après" is
    // tomorrow, "le jour précédent" yesterday.
    {"le jour d' apres", 1},
    {"le jour suivant", 1},
    {"le jour precedent", -1},
}};

// "huit jours" and "quinze jours" in words are one and two weeks, as French
// says them ("dans quinze jours" is a fortnight on); in digits a count of
// days stays literal ("dans 15 jours").
inline constexpr std::array<Entry, 2> kWeeksSaidInDays{{
    {"huit jours", 7},
    {"quinze jours", 14},
}};

// Round counts said as a noun after "une": "dans une quinzaine" is a
// fortnight on, "sous huitaine" a week.
inline constexpr std::array<Entry, 8> kRoundCounts{{
    {"huitaine", 7},
    {"huitaine de jours", 7},
    {"dizaine de jours", 10},
    {"quinzaine", 14},
    {"quinzaine de jours", 14},
    {"vingtaine de jours", 20},
    {"trentaine de jours", 30},
    {"petite semaine", 7},
}};

// What follows a count said from a day: "cinq jours plus tard" (+1),
// "trois jours avant" (-1). Said alone, the count runs from today; said
// before a date ("trois jours après le 4 mai"), from that date.
inline constexpr std::array<Entry, 6> kLaterOrEarlier{{
    {"plus tard", 1},
    {"apres", 1},
    {"plus loin", 1},
    {"plus tot", -1},
    {"avant", -1},
    {"auparavant", -1},
}};

// A day named from another date: "le lendemain du 4 mai", "la veille de
// noël", "l'avant-veille de pâques". The shift in days; the date follows
// "de" / "d'" ("de noël", "de l'ascension") or "du" ("du 4 mai": "du" is
// "de le").
inline constexpr std::array<Entry, 8> kDaysFromADate{{
    {"le lendemain", 1},
    {"lendemain", 1},
    {"le surlendemain", 2},
    {"surlendemain", 2},
    {"la veille", -1},
    {"veille", -1},
    {"l' avant veille", -2},
    {"avant veille", -2},
}};

// Words that may lead any date without changing it: "pour demain", "vers le
// 20", "d'ici la fin du mois" (the day by which). Value 1: the word holds
// the article "le" of what follows ("aux alentours du 20" is "... de le
// 20").
inline constexpr std::array<Entry, 11> kDateLeads{{
    {"pour", 0},
    {"vers", 0},
    {"d' ici", 0},
    {"a", 0},
    {"autour du", 1},
    {"aux alentours du", 1},
    {"aux environs du", 1},
    {"aux alentours de", 0},
    {"aux environs de", 0},
    {"autour de", 0},
    {"courant", 0},
}};

// Ordinal endings written after a day in digits: "le 2e jour", "3ème",
// "1er", "1re".
inline constexpr std::array<Entry, 6> kOrdinalEndings{{
    {"e", 0},
    {"eme", 0},
    {"ieme", 0},
    {"er", 0},
    {"re", 0},
    {"ere", 0},
}};

// Edges of a week, as the day of the week they give: its first day, its
// middle, its last working day ("fin de semaine prochaine" is that week's
// Friday; a weekend is a period of its own).
inline constexpr std::array<Entry, 10> kWeekEdges{{
    {"debut", 1},
    {"au debut", 1},
    {"en debut", 1},
    {"milieu", 3},
    {"au milieu", 3},
    {"en milieu", 3},
    {"mi", 3},
    {"fin", 5},
    {"a la fin", 5},
    {"en fin", 5},
}};

// "en huit" and "en quinze" after a day: one or two weeks on.
inline constexpr std::array<Entry, 4> kWeeksOn{{
    {"en huit", 7},
    {"en 8", 7},
    {"en quinze", 14},
    {"en 15", 14},
}};

// After a weekday: the one a week after the next such day ("jeudi
// d'après", "le jeudi suivant" are the Thursday after "jeudi prochain").
inline constexpr std::array<Entry, 3> kTheOneAfter{{
    {"d' apres", 7},
    {"suivant", 7},
    {"qui suit", 7},
}};

// Ordinals of a weekday in its month; -1 is the last one.
inline constexpr std::array<Entry, 14> kWeekdayOrdinals{{
    {"premier", 1},
    {"premiere", 1},
    {"1 er", 1},
    {"deuxieme", 2},
    {"second", 2},
    {"seconde", 2},
    {"2 e", 2},
    {"2 eme", 2},
    {"troisieme", 3},
    {"3 e", 3},
    {"3 eme", 3},
    {"quatrieme", 4},
    {"cinquieme", 5},
    {"dernier", -1},
}};

// Edges of a month: the day they give, 0 for the last day.
inline constexpr std::array<Entry, 6> kMonthEdges{{
    {"debut", 1},
    {"au debut", 1},
    {"mi", 15},
    {"a la mi", 15},
    {"fin", 0},
    {"a la fin", 0},
}};

// Holidays: an id into kHolidayDates (french_holidays.cpp).
enum Holiday : int {
  kNewYear,
  kValentine,
  kLabourDay,
  kNationalDay,
  kAssumption,
  kAllSaints,
  kArmistice,
  kChristmasEve,
  kChristmas,
  kNewYearsEve,
  kEaster,
  kEasterMonday,
  kAscension,
  kPentecost,
  kWhitMonday,
  kMusicDay,
  kVictoryDay,
  kGoodFriday,
  kSaintStephen,
};
inline constexpr std::array<Entry, 50> kHolidays{{
    {"nouvel an", kNewYear},
    {"jour de l' an", kNewYear},
    {"premier de l' an", kNewYear},
    {"saint valentin", kValentine},
    {"st valentin", kValentine},
    {"fete du travail", kLabourDay},
    {"fete nationale", kNationalDay},
    {"assomption", kAssumption},
    {"toussaint", kAllSaints},
    {"armistice", kArmistice},
    {"veille de noel", kChristmasEve},
    {"reveillon de noel", kChristmasEve},
    {"reveillon", kChristmasEve},
    {"noel", kChristmas},
    {"jour de noel", kChristmas},
    {"saint sylvestre", kNewYearsEve},
    {"st sylvestre", kNewYearsEve},
    {"reveillon du nouvel an", kNewYearsEve},
    {"paques", kEaster},
    {"dimanche de paques", kEaster},
    {"jour de paques", kEaster},
    {"lundi de paques", kEasterMonday},
    {"ascension", kAscension},
    {"jeudi de l' ascension", kAscension},
    {"pentecote", kPentecost},
    {"dimanche de pentecote", kPentecost},
    {"lundi de pentecote", kWhitMonday},
    {"fete de la musique", kMusicDay},
    {"jour de la fete nationale", kNationalDay},
    {"fete des travailleurs", kLabourDay},
    {"jour de l' armistice", kArmistice},
    {"armistice de 1918", kArmistice},
    {"victoire", kVictoryDay},
    {"fete de la victoire", kVictoryDay},
    {"jour de la victoire", kVictoryDay},
    {"victoire de 1945", kVictoryDay},
    {"victoire 1945", kVictoryDay},
    {"vendredi saint", kGoodFriday},
    {"saint etienne", kSaintStephen},
    {"st etienne", kSaintStephen},
    {"jour de la toussaint", kAllSaints},
    {"fete de la toussaint", kAllSaints},
    {"fete de l' ascension", kAscension},
    {"lundi de la pentecote", kWhitMonday},
    {"fete de noel", kChristmas},
    {"fete de paques", kEaster},
    {"fete du premier mai", kLabourDay},
    {"fete du 1 er mai", kLabourDay},
    {"fete de l' assomption", kAssumption},
    {"premier jour de l' an", kNewYear},
}};

// Parts of the day and clock words that may follow a date without changing
// it ("demain matin", "lundi en fin d'après-midi").
inline constexpr std::array<Entry, 22> kDayParts{{
    {"matin", 0},
    {"au matin", 0},
    {"dans la matinee", 0},
    {"en matinee", 0},
    {"en debut de matinee", 0},
    {"en fin de matinee", 0},
    {"midi", 0},
    {"a midi", 0},
    {"vers midi", 0},
    {"apres midi", 0},
    {"dans l' apres midi", 0},
    {"en debut d' apres midi", 0},
    {"en fin d' apres midi", 0},
    {"en apres midi", 0},
    {"aprem", 0},
    {"soir", 0},
    {"au soir", 0},
    {"dans la soiree", 0},
    {"en soiree", 0},
    {"en debut de soiree", 0},
    {"dans la nuit", 0},
    {"en journee", 0},
}};

// ---- Clock times after a date ("demain à 14h", "le 15 mars vers huit
// heures du soir"). Only their shape is read here, to tell where a clock time
// begins; what time they say is the caller's business.

// Words that lead a clock time.
inline constexpr std::array<Entry, 10> kClockLeads{{
    {"a", 0},
    {"vers", 0},
    {"pour", 0},
    {"des", 0},
    {"aux alentours de", 0},
    {"autour de", 0},
    {"sur les", 0},
    {"vers les", 0},
    {"aux environs de", 0},
    {"a partir de", 0},
}};

// Hours said as a word; "une" and "vingt et une" are the hour's own forms.
inline constexpr std::array<Entry, 2> kFeminineHours{{{"une", 1}, {"vingt et une", 21}}};

// What marks a number as an hour: "14h", "14 heures", "14:30".
inline constexpr std::array<Entry, 4> kClockMarks{
    {{"h", 0}, {"heure", 0}, {"heures", 0}, {":", 0}}};
inline constexpr std::array<Entry, 2> kHourWords{{{"heure", 0}, {"heures", 0}}};

// Noon and midnight, which are clock times of their own.
inline constexpr std::array<Entry, 2> kNoonAndMidnight{{{"midi", 12}, {"minuit", 0}}};

// Minutes said after the hour as a fraction or a count to take off.
inline constexpr std::array<Entry, 6> kQuarters{{
    {"et quart", 15},
    {"et demi", 30},
    {"et demie", 30},
    {"moins le quart", -15},
    {"moins quart", -15},
    {"pile", 0},
}};

// "moins" before a count of minutes to take off ("huit heures moins dix").
inline constexpr std::string_view kMinus = "moins";

inline constexpr std::array<Entry, 2> kMinuteWords{{{"minute", 0}, {"minutes", 0}}};

// The part of the day that follows a clock time said on twelve hours.
inline constexpr std::array<Entry, 7> kClockDayParts{{
    {"du matin", 0},
    {"du soir", 0},
    {"de l' apres midi", 0},
    {"de l' aprem", 0},
    {"de la nuit", 0},
    {"de la matinee", 0},
    {"de la soiree", 0},
}};

}  // namespace corvanel::dateparse::french::words
