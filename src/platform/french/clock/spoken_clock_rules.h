#pragma once
// The tables of the spoken clock reader (spoken_clock.cpp): the phrases a
// caller puts around a clock time, and the named rules that give its minutes
// and move its hour. Internal to spoken_clock.cpp.
//
// Phrases are written in lower case with single spaces. When a text is read
// (letters in any case), a space in a phrase stands for one blank or none,
// a hyphen for a hyphen with optional blanks around it or for nothing but
// blanks ("vingt-et-une", "vingt et une"), and an apostrophe for ' or ’
// ("de l'après-midi", "de l’après-midi").
//
// Number words are not listed here: they are the words our own renderings
// say for 1 to 99 (frenchwords::words_below_hundred, numbers/number_writer.h),
// read with the hyphen rule above, so "vingt-et-un" is also read "vingt et un".
#include <array>
#include <string_view>

namespace corvanel::spoken_clock {

// Phrases before the hour that add nothing to it ("vers dix-sept heures").
// Longest first where one begins another.
inline constexpr std::array<std::u32string_view, 6> kLeadPhrases{
    U"aux alentours de", U"autour de", U"sur les", U"vers les", U"vers", U"à",
};

// Hours said by name. A part of the day never moves them ("minuit du soir"
// stays 00), but minutes apply as to any hour ("midi et demi" is 12:30,
// "minuit moins cinq" 23:55).
struct NamedHour {
  std::u32string_view word;
  int hour;
};
inline constexpr std::array<NamedHour, 2> kNamedHours{{
    {U"midi", 12},
    {U"minuit", 0},
}};

// The largest hour a clock time may say, in digits or words; 24 is read on
// the hour only ("24h" is 24:00:00, "24h30" is no time).
inline constexpr int kLastHour = 24;
inline constexpr int kLastMinute = 59;
inline constexpr int kLastSecond = 59;

// Words after the hour, longest first ("heures" before "heure" before "h").
inline constexpr std::array<std::u32string_view, 3> kHourUnits{U"heures", U"heure", U"h"};
// Words after said minutes ("trois heures dix minutes").
inline constexpr std::array<std::u32string_view, 2> kMinuteUnits{U"minutes", U"minute"};

// How the words after the hour (and its unit) give the minutes. The rules
// are tried in this order and the first that fits is taken; a rule that
// counts back takes its minutes off the next hour: the hour goes down by
// one, modulo 24, and the minutes become 60 - minutes ("trois heures moins
// vingt" is 02:40:00).
enum class MinutesFrom {
  kPhrase,       // the phrase alone fixes them (`minutes`)
  kSaid,         // a number after the phrase: 1 or 2 digits, or number words,
                 // optionally followed by a minute unit
  kClockDigits,  // ":" then two digits, and optionally ":" and two digits
                 // of seconds ("12:34:25")
};
struct MinutesRule {
  std::string_view name;
  std::u32string_view phrase;  // may be empty (minutes said right after the hour)
  MinutesFrom from;
  int minutes;  // for kPhrase
  bool counts_back;
};
inline constexpr std::array<MinutesRule, 7> kMinutesRules{{
    {"half past", U"et demie", MinutesFrom::kPhrase, 30, false},
    {"half past", U"et demi", MinutesFrom::kPhrase, 30, false},
    {"quarter past", U"et quart", MinutesFrom::kPhrase, 15, false},
    {"quarter to", U"moins le quart", MinutesFrom::kPhrase, 15, true},
    {"minutes to", U"moins", MinutesFrom::kSaid, 0, true},
    {"clock digits", U"", MinutesFrom::kClockDigits, 0, false},
    {"minutes past", U"", MinutesFrom::kSaid, 0, false},
}};

// Parts of the day said after the clock time. A 12-hour reading becomes a
// 24-hour one: an hour said from `first_moved` to `last_moved` gains 12
// hours, modulo 24; any other hour is kept as said ("quinze heures du
// soir" stays 15:00:00). The night moves only its evening hours ("onze
// heures de la nuit" is 23:00:00, "deux heures de la nuit" 02:00:00), and
// twelve said in the evening or the night is midnight.
struct DayPart {
  std::string_view name;
  std::u32string_view phrase;
  int first_moved;
  int last_moved;  // below first_moved: no hour moves
};
inline constexpr std::array<DayPart, 5> kDayParts{{
    {"morning", U"du matin", 1, 0},
    {"afternoon", U"de l'après-midi", 1, 11},
    {"afternoon", U"de l'apres-midi", 1, 11},
    {"evening", U"du soir", 1, 12},
    {"night", U"de la nuit", 7, 12},
}};

}  // namespace corvanel::spoken_clock
