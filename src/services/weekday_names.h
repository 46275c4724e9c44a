#pragma once
// French names of the English weekday names, as a time locale other than
// French writes them ("%A" under "C" gives "Monday"). The date phrases and
// the working-hours sentences both turn such names into French with it.
#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace corvanel {

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 7>
    kFrenchWeekdayOfEnglish{{
        {"Monday", "lundi"},
        {"Tuesday", "mardi"},
        {"Wednesday", "mercredi"},
        {"Thursday", "jeudi"},
        {"Friday", "vendredi"},
        {"Saturday", "samedi"},
        {"Sunday", "dimanche"},
    }};

// The French name of an English weekday name (exact spelling, case
// included); any other text unchanged, so French names pass through.
inline std::string french_weekday(std::string_view name) {
  for (const auto& [english, french] : kFrenchWeekdayOfEnglish)
    if (name == english) return std::string(french);
  return std::string(name);
}

}  // namespace corvanel
