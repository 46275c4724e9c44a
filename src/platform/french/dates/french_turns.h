#pragma once
// The turn reader: what a caller's whole turn says about when, with the
// words callers put around it ("rappelez-moi après-demain vers onze heures",
// "alors euh le technicien peut passer lundi matin", "pas lundi, plutôt
// mardi"). The date reader (french_dates.h) reads one expression alone;
// this finds each date, clock time, period and window of a turn and reads
// it in the light of the words around it.
//
// Read on Wednesday 12 March 2025 at 10:30:
//   words around        rappelez-moi après-demain vers onze heures -> 14-03,
//                       11:00; ce serait pour jeudi -> 13-03 (words that are
//                       neither a date nor a clock time are passed over)
//   day parts           ce soir à neuf heures -> 12-03, 21:00; 6 heures ce
//                       soir -> 18:00; cet après-midi à trois heures et
//                       quart -> 15:15; ce matin à 15h -> 15:00 (a 24-hour
//                       time stays as said)
//   clock windows       demain entre deux et quatre heures de l'après-midi
//                       -> 13-03, window 13-03 14:00..16:00; entre 8 h 30 et
//                       11 h, de dix heures à midi (the day said in the
//                       sentence, else today)
//   day-part windows    jeudi dans l'après-midi -> 13-03, window 13-03
//                       12:00..18:00 (hours in french_turn_rules.h)
//   from now            dans vingt minutes -> 10:50; dans trois quarts
//                       d'heure, dans une demi-heure, d'ici deux heures; the
//                       next day's date too when past midnight
//   refusals            pas lundi plutôt mardi -> 18-03; pas jeudi prochain
//                       celui d'après -> 20-03 (a day refused is dropped, and
//                       "celui d'après" is a week after it)
//   corrections         le vingt euh non le vingt et un -> 21-03; mardi
//                       enfin non mercredi -> 19-03: after a correction
//                       marker (french/turn/turn_words.h) the dates said
//                       replace those said before it, and so for clock
//                       times and windows
//   periods             as find_periods finds them (french_periods.h): a
//                       date that bounds a period is no date of its own
//                       ("pas avant jeudi" is the period 13-03..open)
// A clock time needs its hour mark ("heures", "h", "midi", a colon), and,
// when said in words without a date or part of the day in the turn, a
// lead ("à", "vers", "pour"): "ça prendra deux heures" says a length.
// Digit runs next to other digit runs ("06 12 34 56 78") are no date.
//
// Cost: linear in the text; at each word a bounded number of readings of
// at most eight words.
//
// Thread-safe: a pure function of its arguments.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/french/dates/french_dates.h"
#include "platform/french/dates/french_periods.h"

namespace corvanel::dateparse::french {

// A day the turn names, with the words that name it.
struct TurnDate {
  Span span;         // code points [begin, end) of the text
  std::string text;  // the text's own characters over the span
  Date date;
};

// A clock time the turn names.
struct TurnTime {
  Span span;
  std::string text;
  ClockTime time;
};

struct TurnWhen {
  std::vector<TurnDate> dates;  // text order
  std::vector<TurnTime> times;  // text order
  // The periods of find_periods and the windows of clock times, in text
  // order; a window has a first and a last day (the same one) and at least
  // one time.
  std::vector<Period> periods;

  bool empty() const { return dates.empty() && times.empty() && periods.empty(); }
};

// What `text` says about when, counted from `now` (its date and its time
// of day). Offsets count code points of the text as given.
TurnWhen read_turn(std::string_view text, const LocalDateTime& now);

// The clock time at the start of `clock` (spoken_clock.h) said with
// `day`, a date that may name a part of the day: "neuf heures" with "ce
// soir" is 21:00, with "demain matin" 09:00; "quinze heures" stays 15:00.
// nullopt when `clock` begins with no clock time.
std::optional<ClockTime> clock_in_day_part(std::string_view clock, std::string_view day);

}  // namespace corvanel::dateparse::french
