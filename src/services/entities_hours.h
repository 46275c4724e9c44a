#pragma once
// Spoken hours: the text of an hour entity, as a caller says it or as a
// transcription writes it, read as a clock time.
//
//   "quinze heures"               -> 15:00:00
//   "14h30", "14 heures 30 minutes", "14 h 30"
//                                 -> 14:30:00
//   "trois heures et quart"       -> 03:15:00
//   "trois heures et demie"       -> 03:30:00
//   "trois heures moins le quart" -> 02:45:00
//   "0 h moins le quart"          -> 23:45:00
//   "123h"                        -> 12:03:00 (two hour digits at most)
//   "midi", "minuit"              -> 12:00:00, 00:00:00 (exact texts only)
//
// The grammar, matched without regard to case at the start of the text
// (whatever follows the match is ignored), parts separated by any run of
// whitespace, possibly empty:
//   hour      one or two decimal digits of any script, or an hour word
//             ("une" .. "vingt-quatre"; the longest word that fits wins, so
//             "dix-sept" is 17, not 10)
//   unit      optional "heure", "heures" or "h"
//   suffix    optional "et demi", "et quart", "moins le quart" or
//             "<1-2 digits> minute(s)"
//   minutes   optional 1-2 digits
//   trailing  optional "minute(s)", ignored ("10 minutes" is 10:00:00)
//
// What is NOT read: minutes in words ("vingt-deux heures trente" is
// 22:00:00), the afternoon ("huit heures du soir" is 08:00:00), a leading
// word ("à 15h", "vers 10h"), "midi"/"minuit" followed by anything.
// Values are not limited to a range: "25h" is 25:00:00, "7h75" 07:75:00.
//
// Every function is a pure function of its argument and thread-safe; the
// pattern is compiled once, on first use.
#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

// The answer for a text that does not begin with an hour.
inline constexpr std::string_view kHourNotRecognised = "Format non reconnu";

// A clock time as read from speech. Neither field is limited to a clock's
// range (hour < 100 from digits, <= 24 from words; minutes < 100).
struct SpokenHour {
  int hour = 0;
  int minutes = 0;
  bool operator==(const SpokenHour&) const = default;
};

// The clock time at the start of `text` (UTF-8; ill-formed sequences read
// as U+FFFD), or nullopt when the text does not begin with an hour.
std::optional<SpokenHour> read_spoken_hour(std::string_view text);

// read_spoken_hour written "HH:MM:00" (each value at least two digits), or
// kHourNotRecognised. Never throws for any input.
std::string transformer_heure(const std::string& text);

}  // namespace corvanel
