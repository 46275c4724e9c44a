// The /values reader of one type. Clock times said in a turn ("à neuf
// heures", "vers dix-sept heures trente", "16h30", "midi") -> "HH:MM", read
// by the spoken clock reader.
#include "platform/french/values/readers.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/french/clock/spoken_clock.h"
#include "platform/unicode/unicode.h"

namespace corvanel::spoken_values {

namespace {

// Words before an hour that make it a clock time ("à neuf heures", "vers
// dix heures"); without one, "deux heures" is a duration.
constexpr std::array<std::string_view, 8> kClockLeads = {"a",     "vers",  "pour", "des",
                                                         "avant", "apres", "les",  "entre"};

constexpr std::array<std::string_view, 3> kHourWords = {"heure", "heures", "h"};

// The most tokens a clock time spans ("vingt et une heures moins le quart
// du soir").
constexpr std::size_t kLongestTime = 12;

bool listed(const auto& words, const Token& token) {
  return token.kind == TokenKind::kWord &&
         std::find(words.begin(), words.end(), token.text) != words.end();
}

// Written as a clock time: "14h", "16h30", "9h05".
bool written_clock(const Token& token) {
  const std::string_view w = token.text;
  const std::size_t h = w.find('h');
  if (token.kind != TokenKind::kWord || h == 0 || h == std::string_view::npos || h > 2)
    return false;
  return std::all_of(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(h),
                     [](char c) { return c >= '0' && c <= '9'; }) &&
         std::all_of(w.begin() + static_cast<std::ptrdiff_t>(h) + 1, w.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<Reading> read_time(const Text& t, std::size_t i) {
  const Token& first = t.tokens[i];
  const bool led = i > 0 && listed(kClockLeads, t.tokens[i - 1]);
  const bool named = first.is("midi") || first.is("minuit");
  bool clock = written_clock(first) || (named && led);
  std::size_t shortest = i + 1;  // the reading holds its word of hours
  if (!clock && !named) {
    // An hour: digits or number words, then the word of hours; a clock
    // time after a lead word, or when a part of the day follows.
    std::optional<std::size_t> after;
    if (first.kind == TokenKind::kDigits) {
      after = i + 1;
    } else if (const auto c = spoken::read_cardinal(t.tokens, i); c && c->value <= 24) {
      after = c->end;
    }
    if (!after) return std::nullopt;
    const std::size_t unit = skip_gap(t.tokens, *after);
    if (unit >= t.tokens.size() || !listed(kHourWords, t.tokens[unit])) {
      if (!(first.kind == TokenKind::kDigits && t.is_word(*after, ":"))) return std::nullopt;
    }
    if (unit < t.tokens.size() && listed(kHourWords, t.tokens[unit])) shortest = unit + 1;
    // "14:30": written as a clock time, a clock time without a lead word.
    const bool colon = first.kind == TokenKind::kDigits && t.is_word(*after, ":") &&
                       t.is_kind(*after + 1, TokenKind::kDigits) &&
                       !t.tokens[*after].spaced_before && !t.tokens[*after + 1].spaced_before;
    if (colon) shortest = *after + 2;
    clock = led || colon;
    if (!clock) {
      // "huit heures du matin", "trois heures de l'après-midi"
      const std::size_t part = skip_gap(t.tokens, unit + 1);
      clock = (t.is_word(part, "du") &&
               (t.is_word(part + 1, "matin") || t.is_word(part + 1, "soir"))) ||
              (t.is_word(part, "de") && (t.is_word(part + 1, "l'") || t.is_word(part + 1, "la")));
    }
  }
  if (!clock) return std::nullopt;
  const std::size_t last = std::min(t.tokens.size(), i + kLongestTime);
  // The reading of the words [i, end), remembered for the turn: "HH:MM"
  // and what made it, "" for none.
  const auto read_to = [&](std::size_t end) -> const std::string& {
    const std::string said =
        unicode::to_utf8(t.chars.substr(first.begin, t.tokens[end - 1].end - first.begin));
    return t.remembered("time " + said, [&] {
      const std::optional<spoken_clock::SpokenHour> h = spoken_clock::read_spoken_hour(said);
      if (!h) return std::string();
      char out[16];
      std::snprintf(out, sizeof out, "%02d:%02d:%02d ", h->hour % 100, h->minutes % 100,
                    h->seconds % 100);
      return out + std::string(h->minutes_rule) + "/" + std::string(h->day_part);
    });
  };
  const std::string whole = read_to(last);
  if (whole.empty()) return std::nullopt;
  // The clock time ends at the first word from which the reading is whole.
  std::size_t end = shortest;
  while (end < last && read_to(end) != whole) ++end;
  return Reading{end, whole.substr(0, 5)};
}
}  // namespace corvanel::spoken_values
