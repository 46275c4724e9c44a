#pragma once
// The spoken clock reader: a clock time as a caller says it or as a
// transcription writes it, read at the start of a text.
//
//   "quinze heures", "15h", "à 15h", "trois heures de l'après-midi"
//                                 -> 15:00:00
//   "vingt-deux heures trente", "22h30", "22:30", "dix heures et demie du soir"
//                                 -> 22:30:00
//   "sept trente"                 -> 07:30:00
//   "vingt et une heures"         -> 21:00:00
//   "trois heures moins le quart" -> 02:45:00
//   "midi et demi"                -> 12:30:00
//   "minuit moins cinq"           -> 23:55:00
//   "12:34:25"                    -> 12:34:25
//   "123h"                        -> 12:03:00 (two hour digits at most)
//
// The grammar, read at the start of the text without regard to case
// (whatever follows it is ignored), its parts separated by one run of
// whitespace or none; the tables are in spoken_clock_rules.h:
//   lead      optional: "à", "vers", "vers les", "sur les", "autour de",
//             "aux alentours de"
//   hour      one or two decimal digits of any script, "midi", "minuit", or
//             number words as our renderings say them ("dix-sept", also
//             "dix sept"; "vingt-et-un", "vingt et une"); where several
//             fit, the longest is read ("dix-sept" is 17, not 10)
//   unit      optional "heures", "heure" or "h"
//   minutes   optional, the first of: "et demie" / "et demi" (30),
//             "et quart" (15), "moins le quart" (45 of the hour before),
//             "moins" and a number (counted back from the hour), ":" and
//             two digits (and ":" and two digits of seconds), a number;
//             a number is digits or words, then optionally "minute(s)"
//   day part  optional "du matin", "de l'après-midi", "du soir", "de la
//             nuit": hours 1 to 11 of the afternoon and 1 to 12 of the
//             evening gain 12 hours ("huit heures du soir" is 20:00:00,
//             "douze heures du soir" 00:00:00), so do 7 to 12 of the night;
//             other hours, "midi" and "minuit" are kept as said ("quinze
//             heures du soir" is 15:00:00). A rule that counts back applies
//             after the day part ("huit heures moins dix du soir" 19:50:00).
// Each optional part is taken whenever it fits, and a later part never
// makes an earlier one read otherwise. A colon and a digit must not follow
// the reading ("14:3" is no time).
//
// What is refused: an hour above 24, minutes or seconds above 59, 24 with
// minutes ("24h30"), "moins 0"; a text that begins with anything else
// (" 15h", "zéro heure", "le 15 à 14h"); "un" alone is never read as one.
//
// Every function is a pure function of its argument and thread-safe; the
// grammar is compiled once, on first use. Only a bounded prefix of the text
// decides its reading, so the work is linear in the text at worst.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel::spoken_clock {

// A clock time as read from speech: hour 0 to 24 (24 only with no minutes
// or seconds), minutes and seconds 0 to 59; the seconds are read only from
// "hh:mm:ss".
struct SpokenHour {
  int hour = 0;
  int minutes = 0;
  int seconds = 0;
  // The names of the rules that gave the minutes ("quarter to") and the day
  // part read ("evening"), empty when none: why a text reads as it does.
  std::string_view minutes_rule;
  std::string_view day_part;
};

// The clock time at the start of `text` (UTF-8; ill-formed sequences read
// as U+FFFD), or nullopt when the text does not begin with an hour.
std::optional<SpokenHour> read_spoken_hour(std::string_view text);

// A clock time read at the start of a text and how far the reading went.
struct SpokenHourRead {
  SpokenHour hour;
  // Code points of the text the reading took, each run of whitespace
  // counted as one: a text with single blanks between its words is taken
  // up to hour.length ("vers 9 heures du soir, merci" -> 21).
  std::size_t length = 0;
};

// As read_spoken_hour, with the length of what was read.
std::optional<SpokenHourRead> read_spoken_hour_prefix(std::string_view text);

}  // namespace corvanel::spoken_clock
