#pragma once
// A finder of French period expressions in a text: spans of days that
// callers give ("du 3 au 7 juin", "la semaine prochaine", "en juin") and
// bounds ("à partir de jeudi", "jusqu'au 30 avril inclus", "avant le 12"),
// each with its first and last day, counted from a "now" passed in.
//
// Unlike the date reader (french_dates.h), which reads a whole text as one
// expression, the finder looks for periods anywhere in a sentence ("je suis
// absent du 3 au 7 juin, merci"). The days that bound a period are read by
// the date reader, so every day expression it reads can bound a period
// ("à partir de demain", "jusqu'au 15/04/2025", "du lundi au jeudi").
//
// Forms found (now = Wednesday 12 March 2025; bounds are inclusive; "open"
// is a bound not given):
//   two bounds        du 3 au 7 juin -> 03-06-2025 .. 07-06-2025; du 28 juin
//                     au 3 juillet; entre le 10 et le 12 -> 10-03 .. 12-03;
//                     du mardi au jeudi -> 18-03 .. 20-03; de demain à
//                     vendredi; du 15 mars jusqu'au 2 avril
//   open end          à partir de jeudi, à partir du 3, à compter du 5 mai,
//                     dès lundi, dès le 20 -> that day .. open; depuis le 3,
//                     depuis lundi -> the last such day on or before today
//                     .. open; après le 20 -> the day after .. open
//   open start        jusqu'au 30 avril (inclus), jusqu'à jeudi -> open ..
//                     that day; jusqu'au 30 avril exclu, avant le 12, avant
//                     jeudi -> open .. the day before
//   weeks             cette semaine -> 10-03 .. 16-03; la semaine prochaine
//                     -> 17-03 .. 23-03; la semaine dernière; la semaine du
//                     9 -> the Monday-to-Sunday week of "le 9"; début / fin
//                     de semaine (prochaine) -> Monday .. Wednesday /
//                     Thursday .. Sunday of that week
//   weekends          ce week-end -> 15-03 .. 16-03; le week-end prochain ->
//                     22-03 .. 23-03; le week-end dernier -> 08-03 .. 09-03
//   months            en juin, au mois de juin, courant juin, juin 2026 (after
//                     "en") -> 01-06 .. 30-06; le mois prochain, ce mois-ci,
//                     le mois dernier; début / mi / fin juin -> days 1-10,
//                     11-20, 21-last; début / fin du mois (prochain)
//   years             en 2026, l'année prochaine, cette année -> 1 January ..
//                     31 December
// Week days run Monday to Sunday. "ce week-end" is the coming Saturday and
// Sunday (today's when today is one of them). A month name without a year
// is the next such month not yet over, today's month included ("en mars"
// on 12 March 2025 is March 2025); with "début", "mi" or "fin" it is the
// next such part not yet over ("début mars" on 12 March 2025 is 1-10 March
// 2026, "fin mars" 21-31 March 2025). "du mois" and "de la semaine" alone
// name the current ones. When the end of a range read on its own falls
// before its start, it is read again counted from the start ("du 28 au 3":
// the 3rd after the 28th); a range whose end still precedes its start is no
// period. A day of the month without a month takes the month of the end
// ("du 3 au 7 juin"), or the month before when it would follow the end ("du
// 28 au 3 juillet" starts on 28 June) or when the end's month lacks it ("du
// 31 au 4 novembre" starts on 31 October).
//
// Words are matched in any case and with or without accents ("DÈS LUNDI",
// "des lundi" read as "dès lundi"). Hyphens and apostrophes split words
// ("week-end", "mi-juin", "jusqu'au"); a full stop, comma, semicolon, colon,
// question or exclamation mark ends any expression. At each place the
// longest period wins; periods do not overlap and come in text order.
//
// Not found: a single day ("le 3 juin", "jeudi": the date reader's job), a
// text the date reader reads as one day ("avant-hier", "après-demain"),
// ranges of clock times ("de 9h à 12h"), counts ("entre 10 et 12
// personnes"), a period with a bound outside the years kFirstYear to
// kLastYear of the date reader ("après le 31/12/9999", "cette semaine" in
// the last days of 9999).
//
// Cost: linear in the text; at each word at most a bounded number of
// readings of at most eight words each.
//
// Thread-safe: a pure function of its arguments; the rule table is built
// once, on first use, under the guarantee of function-local statics.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/french/dates/french_dates.h"

namespace corvanel::dateparse::french {

// A time of the day, 00:00:00 to 23:59:59.
struct ClockTime {
  int hour = 0;
  int minute = 0;
  int second = 0;
  friend bool operator==(const ClockTime&, const ClockTime&) = default;
};

// A period found in a text. At least one bound is given.
struct Period {
  Span span;                  // code points [begin, end) of the text
  std::string text;           // the text's own characters over the span
  std::optional<Date> start;  // first day, nullopt when open
  std::optional<Date> end;    // last day (inclusive), nullopt when open
  std::string_view rule;      // the name of the rule that found it
  // A window of clock times within the days ("demain entre 14h et 16h"):
  // its first and last times when said. The finder of this file gives
  // none; the turn reader (french_turns.h) does.
  std::optional<ClockTime> start_time;
  std::optional<ClockTime> end_time;
};

// The periods of `text`, in text order, counted from `now`. Offsets count
// code points of the text as given (ill-formed UTF-8 sequences count as one
// U+FFFD each).
std::vector<Period> find_periods(std::string_view text, const LocalDateTime& now);

}  // namespace corvanel::dateparse::french
