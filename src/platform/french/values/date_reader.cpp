// The /values reader of one type. Calendar dates said in a turn ("le douze
// avril", "lundi prochain", "demain", "le 15/04/2025") -> ISO 8601
// ("2025-04-12"), read by the French date reader from the caller's today.
//
// The date reader reads a whole text as one expression; here the words
// that may make a date in a turn are found first, by the shapes below over
// word classes, and only the longest such run (then the same without its
// last part) is given to it. A phrase said again in the turn is read once.
#include "platform/french/values/readers.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unicode/unicode.h"

namespace corvanel::spoken_values {

namespace {

namespace french = dateparse::french;

constexpr std::array<std::string_view, 7> kWeekdays = {"lundi",    "mardi",  "mercredi", "jeudi",
                                                       "vendredi", "samedi", "dimanche"};
constexpr std::array<std::string_view, 12> kMonths = {
    "janvier", "fevrier", "mars",      "avril",   "mai",      "juin",
    "juillet", "aout",    "septembre", "octobre", "novembre", "decembre"};
// A weekday or month said next or last ("lundi prochain").
constexpr std::array<std::string_view, 4> kNextOrLast = {"prochain", "prochaine", "dernier",
                                                         "derniere"};
// Days named from today, each its words ("après-demain": "apres", "demain").
constexpr std::array<std::array<std::string_view, 2>, 6> kNamedDays = {{{"apres", "demain"},
                                                                        {"avant", "hier"},
                                                                        {"aujourd'", "hui"},
                                                                        {"demain", ""},
                                                                        {"hier", ""},
                                                                        {"noel", ""}}};

// What may follow a day of the month said alone ("le douze à dix heures").
constexpr std::array<std::string_view, 7> kAfterDayAlone = {"a",     "vers", "au",   "du",
                                                            "matin", "soir", "apres"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& words, const Text& t, std::size_t k) {
  return t.is_kind(k, TokenKind::kWord) &&
         std::find(words.begin(), words.end(), t.tokens[k].text) != words.end();
}

// The end of a day of the month at `k` ("12", "douze", "premier", "1er").
std::optional<std::size_t> day_end(const Text& t, std::size_t k) {
  if (t.is_kind(k, TokenKind::kDigits))
    return t.tokens[k].text.size() <= 2 ? std::optional(k + 1) : std::nullopt;
  if (t.is_word(k, "premier") || t.is_word(k, "1er")) return k + 1;
  const auto c = spoken::read_cardinal(t.tokens, k);
  if (c && c->value >= 1 && c->value <= 31 && !c->ordinal) return c->end;
  return std::nullopt;
}

// The end of a year at `k` ("2025", "deux mille vingt-cinq").
std::optional<std::size_t> year_end(const Text& t, std::size_t k) {
  if (t.is_kind(k, TokenKind::kDigits))
    return t.tokens[k].text.size() == 4 ? std::optional(k + 1) : std::nullopt;
  const auto c = spoken::read_cardinal(t.tokens, k);
  if (c && c->value >= 1900 && c->value <= 2099) return c->end;
  return std::nullopt;
}

// The ends of the words from `i` that may say a date, longest first: the
// whole, then without its last part. Empty when none begins at `i`.
std::array<std::size_t, 2> date_ends(const Text& t, std::size_t i) {
  std::size_t k = i;
  for (const auto& words : kNamedDays) {
    if (!t.is_word(k, words[0])) continue;
    if (words[1].empty()) return {k + 1, 0};
    std::size_t m = k + 1;
    if (t.is_word(m, "-")) ++m;
    if (t.is_word(m, words[1])) return {m + 1, 0};
  }
  const bool article = t.is_word(k, "le");
  if (article) ++k;
  std::size_t weekday_end = 0;
  if (listed(kWeekdays, t, k)) {
    weekday_end = ++k;
    if (listed(kNextOrLast, t, k)) return {k + 1, weekday_end};
  }
  if (const auto day = day_end(t, k)) {
    // "15/04/2025", "15/04"
    if (t.is_kind(k, TokenKind::kDigits) && t.is_word(*day, "/") &&
        t.is_kind(*day + 1, TokenKind::kDigits)) {
      const std::size_t month = *day + 2;
      if (t.is_word(month, "/") && t.is_kind(month + 1, TokenKind::kDigits))
        return {month + 2, month};
      return {month, 0};
    }
    const std::size_t m = skip_gap(t.tokens, *day);
    if (listed(kMonths, t, m)) {
      if (const auto year = year_end(t, skip_gap(t.tokens, m + 1))) return {*year, m + 1};
      return {m + 1, weekday_end};
    }
    // "le douze", "le lundi 3": a day alone only where nothing makes it a
    // quantity or a digit of a longer number ("le douze euros", "le 06 12").
    const bool alone = m >= t.tokens.size() || t.tokens[m].kind == TokenKind::kSign ||
                       listed(kAfterDayAlone, t, m);
    if (article && alone && !t.is_word(k, "premier") && !t.is_word(k, "1er"))
      return {*day, weekday_end};
  }
  if (weekday_end != 0) return {weekday_end, 0};
  return {0, 0};
}

std::string iso(const french::Date& d) {
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", d.year, d.month, d.day);
  return out;
}

}  // namespace

std::optional<Reading> read_date(const Text& t, std::size_t i) {
  for (const std::size_t end : date_ends(t, i)) {
    if (end <= i) break;
    const std::string said = unicode::to_utf8(
        t.chars.substr(t.tokens[i].begin, t.tokens[end - 1].end - t.tokens[i].begin));
    const std::string& value = t.remembered("date " + said, [&] {
      const std::optional<french::Date> date = french::parse(said, std::nullopt, t.now);
      return date ? iso(*date) : std::string();
    });
    if (!value.empty()) return Reading{end, value};
  }
  return std::nullopt;
}

}  // namespace corvanel::spoken_values
