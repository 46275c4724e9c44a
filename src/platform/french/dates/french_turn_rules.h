#pragma once
// The tables of the turn reader (french_turns.h): the words around the
// dates and clock times of a caller's turn that change what they mean.
// Internal to french_turns.cpp; the fillers and the correction markers are
// the shared ones of platform/french/turn/turn_words.h.
//
// Phrases are written folded (lower case, no accents), words separated by
// one space, an elided word with its apostrophe ("d' heure"); hyphens
// between words are blanks ("demi heure" is "demi-heure").
#include <array>
#include <string_view>

namespace corvanel::dateparse::french::turn_rules {

// A part of the day: a 12-hour clock time said with it moves into it when
// its hour lies in [first_moved, last_moved] ("ce soir à neuf heures" is
// 21:00); a 24-hour time ("ce matin à 15h") stays as said.
enum class DayPart { kNone, kMorning, kAfternoon, kEvening, kNight };

struct DayPartMove {
  DayPart part;
  int first_moved;
  int last_moved;  // below first_moved: no hour moves
};
inline constexpr std::array<DayPartMove, 4> kDayPartMoves{{
    {DayPart::kMorning, 1, 0},
    {DayPart::kAfternoon, 1, 11},
    {DayPart::kEvening, 1, 11},
    {DayPart::kNight, 7, 11},
}};

// Words of a date ("demain soir", "cet après-midi") or of a window that
// name a part of the day.
struct DayPartWord {
  std::string_view word;
  DayPart part;
};
inline constexpr std::array<DayPartWord, 7> kDayPartWords{{
    {"matin", DayPart::kMorning},
    {"matinee", DayPart::kMorning},
    {"midi", DayPart::kAfternoon},  // "après-midi": "apres" "midi"
    {"aprem", DayPart::kAfternoon},
    {"soir", DayPart::kEvening},
    {"soiree", DayPart::kEvening},
    {"nuit", DayPart::kNight},
}};

// Coarse parts of the day that callers give as a window ("jeudi dans
// l'après-midi"), with the hours chosen for them: [start, end) in minutes
// of the day.
struct DayPartWindow {
  std::string_view name;
  std::string_view phrase;
  int start_minute;
  int end_minute;
  DayPart part;
};
inline constexpr std::array<DayPartWindow, 13> kDayPartWindows{{
    {"morning", "dans la matinee", 8 * 60, 12 * 60, DayPart::kMorning},
    {"morning", "en matinee", 8 * 60, 12 * 60, DayPart::kMorning},
    {"early morning", "en debut de matinee", 8 * 60, 10 * 60, DayPart::kMorning},
    {"late morning", "en fin de matinee", 10 * 60, 12 * 60, DayPart::kMorning},
    {"afternoon", "dans l' apres midi", 12 * 60, 18 * 60, DayPart::kAfternoon},
    {"afternoon", "en apres midi", 12 * 60, 18 * 60, DayPart::kAfternoon},
    {"early afternoon", "en debut d' apres midi", 13 * 60, 15 * 60, DayPart::kAfternoon},
    {"late afternoon", "en fin d' apres midi", 16 * 60, 18 * 60, DayPart::kAfternoon},
    {"evening", "dans la soiree", 18 * 60, 22 * 60, DayPart::kEvening},
    {"evening", "en soiree", 18 * 60, 22 * 60, DayPart::kEvening},
    {"early evening", "en debut de soiree", 18 * 60, 20 * 60, DayPart::kEvening},
    {"late evening", "en fin de soiree", 20 * 60, 22 * 60, DayPart::kEvening},
    {"end of the day", "en fin de journee", 17 * 60, 19 * 60, DayPart::kNone},
}};

// A window of clock times: the opening word, then a time, a word that
// joins it to the second, then the second ("entre treize et quinze
// heures", "de dix heures à midi"). The first time may leave out the hour
// mark the second says.
struct ClockWindowForm {
  std::string_view opener;
  std::array<std::string_view, 2> joiners;  // empty entries unused
};
inline constexpr std::array<ClockWindowForm, 3> kClockWindowForms{{
    {"entre", {"et", ""}},
    {"de", {"a", "jusqu' a"}},
    {"d'", {"a", "jusqu' a"}},
}};

// A clock time counted from now ("dans vingt minutes", "d'ici deux
// heures"): a lead, then a phrase of fixed length or a count and a unit.
inline constexpr std::array<std::string_view, 2> kFromNowLeads{"dans", "d' ici"};

struct FixedDuration {
  std::string_view phrase;
  int minutes;
};
inline constexpr std::array<FixedDuration, 7> kFixedDurations{{
    {"une demi heure", 30},
    {"une petite demi heure", 30},
    {"un quart d' heure", 15},
    {"trois quarts d' heure", 45},
    {"une heure et demie", 90},
    {"une heure et quart", 75},
    {"une heure trois quarts", 105},
}};

struct DurationUnit {
  std::string_view word;
  int minutes;
};
inline constexpr std::array<DurationUnit, 5> kDurationUnits{{
    {"minutes", 1},
    {"minute", 1},
    {"mn", 1},
    {"heures", 60},
    {"heure", 60},
}};

// What may follow a count of hours: "deux heures et demie".
inline constexpr std::array<FixedDuration, 2> kHalfAndQuarter{{
    {"et demie", 30},
    {"et quart", 15},
}};

// The day a week after the one just said (or just refused): "pas jeudi
// prochain, celui d'après".
inline constexpr std::array<std::string_view, 6> kTheOneAfter{
    "celui d' apres", "celle d' apres", "celui suivant",
    "celle suivante", "le suivant",     "la semaine d' apres"};

// A word that refuses the day said right after it: "pas lundi".
inline constexpr std::array<std::string_view, 2> kRefusals{"pas", "sauf"};

// Words before a clock time that make it one ("rappelez-moi à deux
// heures"), where "deux heures" alone may be a length of time ("ça prendra
// deux heures").
inline constexpr std::array<std::string_view, 9> kClockLeadWords{
    "a", "vers", "pour", "des", "environ", "pres", "de", "les", "avant"};

}  // namespace corvanel::dateparse::french::turn_rules
