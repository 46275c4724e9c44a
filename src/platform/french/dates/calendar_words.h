#pragma once
// The names of the months and the days of the week, French and English, in
// one table each: every reader and writer of dates takes its words from here.
//
// Days of the week are numbered as ISO 8601 does: lundi 1 ... dimanche 7.
// A caller that counts otherwise (Monday 0 in week offsets, Sunday 0 as
// `struct tm` does) converts with the functions at the end of this file.
//
// Columns hold the words as written ("février") and folded (lower case, no
// accents: "fevrier"); abbreviations are folded and carry no dot; an empty
// cell is no word.
#include <array>
#include <string>
#include <string_view>

#include "platform/unicode/ascii.h"

namespace corvanel::frenchwords {

struct MonthNames {
  int number;  // 1 janvier ... 12 décembre
  std::string_view written;
  std::string_view folded;
  std::array<std::string_view, 2> abbreviations;
  std::string_view english;  // lower case
  std::string_view english_abbreviation;
};

inline constexpr std::array<MonthNames, 12> kMonthNames{{
    {1, "janvier", "janvier", {"janv", "jan"}, "january", "jan"},
    {2, "février", "fevrier", {"fevr", "fev"}, "february", "feb"},
    {3, "mars", "mars", {"mar", ""}, "march", "mar"},
    {4, "avril", "avril", {"avr", ""}, "april", "apr"},
    {5, "mai", "mai", {"", ""}, "may", "may"},
    {6, "juin", "juin", {"", ""}, "june", "jun"},
    {7, "juillet", "juillet", {"juil", ""}, "july", "jul"},
    {8, "août", "aout", {"", ""}, "august", "aug"},
    {9, "septembre", "septembre", {"sept", ""}, "september", "sep"},
    {10, "octobre", "octobre", {"oct", ""}, "october", "oct"},
    {11, "novembre", "novembre", {"nov", ""}, "november", "nov"},
    {12, "décembre", "decembre", {"dec", ""}, "december", "dec"},
}};

// No French weekday name carries an accent: `french` is both the written and
// the folded form.
struct WeekdayNames {
  int iso;  // 1 lundi ... 7 dimanche
  std::string_view french;
  std::string_view abbreviation;
  std::string_view english;  // as a "C" time locale writes "%A": "Monday"
  std::array<std::string_view, 3> english_abbreviations;  // lower case
};

inline constexpr std::array<WeekdayNames, 7> kWeekdayNames{{
    {1, "lundi", "lun", "Monday", {"mon", "", ""}},
    {2, "mardi", "mar", "Tuesday", {"tue", "tues", ""}},
    {3, "mercredi", "mer", "Wednesday", {"wed", "", ""}},
    {4, "jeudi", "jeu", "Thursday", {"thu", "thur", "thurs"}},
    {5, "vendredi", "ven", "Friday", {"fri", "", ""}},
    {6, "samedi", "sam", "Saturday", {"sat", "", ""}},
    {7, "dimanche", "dim", "Sunday", {"sun", "", ""}},
}};

// ---- Numberings at the edges ---------------------------------------------

// ISO 1..7 -> Monday 0 ... Sunday 6 (an offset from the week's Monday).
constexpr int monday_zero(int iso) { return iso - 1; }
// ISO 1..7 -> Sunday 0 ... Saturday 6 (as `struct tm` counts).
constexpr int sunday_zero(int iso) { return iso % 7; }

// ---- Lookups --------------------------------------------------------------

// The month number (1..12) of a folded name, French or English, full or
// abbreviated (lower case, no dot); 0 for any other word.
constexpr int month_of_folded(std::string_view word) {
  if (word.empty()) return 0;
  for (const MonthNames& m : kMonthNames) {
    if (word == m.folded || word == m.english || word == m.english_abbreviation) return m.number;
    for (std::string_view a : m.abbreviations)
      if (word == a) return m.number;
  }
  return 0;
}

// The ISO weekday (1..7) of a folded name, French or English, full or
// abbreviated (lower case, no dot); 0 for any other word. An abbreviation
// that also abbreviates a month ("mar") is read as the month, never here.
inline int weekday_of_folded(std::string_view word) {
  if (word.empty()) return 0;
  for (const WeekdayNames& d : kWeekdayNames) {
    if (word == d.french || unicode::ascii_iequals(word, d.english)) return d.iso;
    if (word == d.abbreviation && month_of_folded(word) == 0) return d.iso;
    for (std::string_view a : d.english_abbreviations)
      if (word == a) return d.iso;
  }
  return 0;
}

// The French name of an English weekday name as a "C" time locale writes it
// (exact spelling, case included); any other text unchanged, so French names
// pass through.
inline std::string french_weekday(std::string_view name) {
  for (const WeekdayNames& d : kWeekdayNames)
    if (name == d.english) return std::string(d.french);
  return std::string(name);
}

}  // namespace corvanel::frenchwords
