#pragma once
// The rules of the period finder (french_periods.h): each is a named record
// of word patterns and a function that turns what a pattern captured into
// the period's bounds. The finder (french_periods.cpp) matches the patterns;
// this file and french_period_rules.cpp say what is read.
//
// Pattern language, one pattern a string, elements separated by blanks:
//   word        a word folded to lower case without accents; "a|b" lists
//               spellings ("du|des"); elided words keep their apostrophe
//               ("d'", "jusqu'"). A trailing "?" makes the element optional.
//   {date}      a day the date reader reads, one to eight words ("jeudi",
//               "le 30 avril", "15/04/2025", "demain")
//   {date_le}   the same after a contracted article ("du", "au"), where
//               "le" is said inside the article: "3" is read as "le 3"
//   {partial}   a day of the month without its month ("3", "le 3", "lundi
//               3", "premier"), one to three words; the rule gives it the
//               month of the day that follows
//   {month}     a month name
//   {year}      a year in four digits
// A slot may end with "?" too ("{year}?").
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/french/dates/french_dates.h"

namespace corvanel::dateparse::french::periods {

// What a pattern captured, in the order of its elements.
struct Captures {
  std::vector<Date> dates;              // {date} and {date_le} slots
  std::vector<std::string> date_texts;  // the texts read for them ("le 3")
  std::vector<std::string_view> words;  // the words matched, folded
  std::string partial;                  // the text of a {partial} slot
  int month = 0;                        // {month}, 1 to 12; 0 when none
  std::optional<int> year;              // {year}

  bool said(std::string_view word) const;
};

// A period's bounds; nullopt is an open bound.
struct Bounds {
  std::optional<Date> start;
  std::optional<Date> end;
};

// nullopt when the captures name no period (an impossible day, an end
// before its start).
using Builder = std::optional<Bounds> (*)(const Captures&, const LocalDateTime& now);

struct Rule {
  std::string_view name;
  std::vector<std::string_view> patterns;  // synonyms; any one matches
  Builder build;
  // A match that the date reader reads whole as one day ("avant hier",
  // "après demain") is not this period.
  bool unless_one_day = false;
  // The match names one day, not a period ("mardi de la semaine
  // prochaine"): it is passed over whole, so that no period is found
  // inside it.
  bool one_day = false;
};

// The rules in the order they are tried at a place; the longest match wins,
// the first rule among matches of equal length.
std::span<const Rule> rules();

// Month numbers of the folded month names, 0 for any other word.
int month_number(std::string_view folded_word);

}  // namespace corvanel::dateparse::french::periods
