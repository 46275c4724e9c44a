// The /values reader of one type. Durations ("deux heures et demie") -> ISO 8601 ("PT2H30M").
#include "platform/french/values/readers.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel::spoken_values {

namespace {

enum class Unit { kYear, kMonth, kWeek, kDay, kHour, kMinute, kSecond };

struct UnitWord {
  std::string_view word;
  Unit unit;
};

constexpr std::array<UnitWord, 16> kUnits{{
    {"an", Unit::kYear},
    {"ans", Unit::kYear},
    {"annee", Unit::kYear},
    {"annees", Unit::kYear},
    {"mois", Unit::kMonth},
    {"semaine", Unit::kWeek},
    {"semaines", Unit::kWeek},
    {"jour", Unit::kDay},
    {"jours", Unit::kDay},
    {"heure", Unit::kHour},
    {"heures", Unit::kHour},
    {"h", Unit::kHour},
    {"minute", Unit::kMinute},
    {"minutes", Unit::kMinute},
    {"seconde", Unit::kSecond},
    {"secondes", Unit::kSecond},
}};

std::optional<Unit> unit_at(const Text& t, std::size_t i) {
  if (i >= t.tokens.size() || t.tokens[i].kind != TokenKind::kWord) return std::nullopt;
  for (const UnitWord& u : kUnits)
    if (t.tokens[i].text == u.word) return u.unit;
  return std::nullopt;
}

// Words before a number that make it a clock time, not a duration ("à deux
// heures", "vers dix heures").
constexpr std::array<std::string_view, 4> kClockWords = {"a", "vers", "avant", "apres"};

}  // namespace

std::optional<Reading> read_duration(const Text& t, std::size_t i) {
  if (i > 0 &&
      std::find(kClockWords.begin(), kClockWords.end(), t.tokens[i - 1].text) != kClockWords.end())
    return std::nullopt;
  // Amounts per unit, in halves of the unit below where needed: seconds
  // for time units, days for date units.
  std::array<std::uint64_t, 7> amount{};
  bool any = false;
  std::size_t end = i;
  std::size_t k = i;
  std::optional<Unit> last;
  for (int parts = 0; parts < 7; ++parts) {
    if (any && t.is_word(k, "et")) {
      const std::size_t m = skip_gap(t.tokens, k + 1);
      // "et demie", "et quart" after hours or minutes
      if (last && (*last == Unit::kHour || *last == Unit::kMinute) &&
          (t.is_word(m, "demie") || t.is_word(m, "demi") || t.is_word(m, "quart"))) {
        const std::uint64_t unit_seconds = *last == Unit::kHour ? 3600 : 60;
        amount[static_cast<std::size_t>(Unit::kSecond)] +=
            t.is_word(m, "quart") ? unit_seconds / 4 : unit_seconds / 2;
        end = m + 1;
        break;
      }
      k = m;
    }
    // "une demi-heure", "un quart d'heure", "trois quarts d'heure"
    std::uint64_t count = 0;
    std::size_t after = k;
    std::uint64_t quarter = 0;
    std::size_t number_end = k;
    if (t.is_word(k, "demi")) {
      quarter = 2;
      after = skip_gap(t.tokens, k + 1);
    } else if (const auto n = t.number_at(k); n && !n->negative && n->fraction.empty()) {
      count = n->whole;
      number_end = n->end;
      after = skip_gap(t.tokens, n->end);
      if (t.is_word(after, "demi")) {
        quarter = 2;  // "une demi-heure"
        if (count != 1) break;
        after = skip_gap(t.tokens, after + 1);
      } else if ((t.is_word(after, "quart") || t.is_word(after, "quarts")) && count < 4 &&
                 t.is_word(skip_gap(t.tokens, after + 1), "d'")) {
        quarter = 4;
        after = skip_gap(t.tokens, skip_gap(t.tokens, after + 1) + 1);
      }
    } else {
      break;
    }
    const std::optional<Unit> unit = unit_at(t, after);
    if (!unit) {
      // "deux heures trente": minutes after hours
      if (last == Unit::kHour && quarter == 0 && count < 60 && after > k) {
        amount[static_cast<std::size_t>(Unit::kMinute)] += count;
        end = number_end;
      }
      break;
    }
    if (last && *unit <= *last) break;  // units go down: "deux heures dix minutes"
    if (quarter != 0) {
      if (*unit != Unit::kHour) break;
      amount[static_cast<std::size_t>(Unit::kSecond)] +=
          quarter == 2 ? 1800 : 900 * (count == 0 ? 1 : count);
    } else {
      amount[static_cast<std::size_t>(*unit)] += count;
    }
    any = true;
    last = unit;
    end = after + 1;
    k = skip_gap(t.tokens, end);
  }
  if (!any) return std::nullopt;
  // Seconds said as halves and quarters move up to minutes where whole.
  std::uint64_t& seconds = amount[static_cast<std::size_t>(Unit::kSecond)];
  amount[static_cast<std::size_t>(Unit::kMinute)] += seconds / 60;
  seconds %= 60;
  std::uint64_t& minutes = amount[static_cast<std::size_t>(Unit::kMinute)];
  if (amount[static_cast<std::size_t>(Unit::kHour)] > 0 || minutes >= 60) {
    amount[static_cast<std::size_t>(Unit::kHour)] += minutes / 60;
    minutes %= 60;
  }
  std::uint64_t weeks = amount[static_cast<std::size_t>(Unit::kWeek)];
  std::uint64_t days = amount[static_cast<std::size_t>(Unit::kDay)];
  const std::uint64_t years = amount[static_cast<std::size_t>(Unit::kYear)];
  const std::uint64_t months = amount[static_cast<std::size_t>(Unit::kMonth)];
  const std::uint64_t hours = amount[static_cast<std::size_t>(Unit::kHour)];
  const bool only_weeks = weeks > 0 && days == 0 && years == 0 && months == 0 && hours == 0 &&
                          minutes == 0 && seconds == 0;
  std::string out = "P";
  if (only_weeks) return Reading{end, out + std::to_string(weeks) + "W"};
  days += weeks * 7;
  if (years) out += std::to_string(years) + "Y";
  if (months) out += std::to_string(months) + "M";
  if (days) out += std::to_string(days) + "D";
  if (hours || minutes || seconds) {
    out += "T";
    if (hours) out += std::to_string(hours) + "H";
    if (minutes) out += std::to_string(minutes) + "M";
    if (seconds) out += std::to_string(seconds) + "S";
  }
  if (out == "P") out = "PT0S";
  return Reading{end, out};
}

}  // namespace corvanel::spoken_values
