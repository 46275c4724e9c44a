// The /values reader of one type. Yes and no ("d'accord", "pas du tout") -> "yes" / "no".
#include "platform/french/values/readers.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel::spoken_values {

namespace {

struct Answer {
  std::array<std::string_view, 5> words;  // folded; empty: none
  std::string_view value;
};

// Longer phrases first where one begins another ("non merci" before "non").
constexpr std::array<Answer, 37> kAnswers{{
    {{"c'", "est", "correct", "", ""}, "yes"},
    {{"affirmatif", "", "", "", ""}, "yes"},
    {{"negatif", "", "", "", ""}, "no"},
    {{"pas", "vraiment", "", "", ""}, "no"},
    {{"tout", "a", "fait", "ca", ""}, "yes"},
    {{"c'", "est", "bien", "ca", ""}, "yes"},
    {{"certainement", "pas", "", "", ""}, "no"},
    {{"bien", "sur", "que", "non", ""}, "no"},
    {{"jamais", "de", "la", "vie", ""}, "no"},
    {{"certainement", "", "", "", ""}, "yes"},
    {{"exact", "", "", "", ""}, "yes"},
    {{"je", "confirme", "", "", ""}, "yes"},
    {{"c'", "est", "pas", "ca", ""}, "no"},
    {{"ce", "n'", "est", "pas", "ca"}, "no"},
    {{"pas", "du", "tout", "", ""}, "no"},
    {{"non", "merci", "", "", ""}, "no"},
    {{"absolument", "pas", "", "", ""}, "no"},
    {{"surtout", "pas", "", "", ""}, "no"},
    {{"pas", "d'", "accord", "", ""}, "no"},
    {{"non", "", "", "", ""}, "no"},
    {{"nan", "", "", "", ""}, "no"},
    {{"oui", "", "", "", ""}, "yes"},
    {{"ouais", "", "", "", ""}, "yes"},
    {{"ouaip", "", "", "", ""}, "yes"},
    {{"d'", "accord", "", "", ""}, "yes"},
    {{"ok", "", "", "", ""}, "yes"},
    {{"okay", "", "", "", ""}, "yes"},
    {{"c'", "est", "ca", "", ""}, "yes"},
    {{"c'", "est", "bon", "", ""}, "yes"},
    {{"c'", "est", "exact", "", ""}, "yes"},
    {{"exactement", "", "", "", ""}, "yes"},
    {{"tout", "a", "fait", "", ""}, "yes"},
    {{"absolument", "", "", "", ""}, "yes"},
    {{"bien", "sur", "", "", ""}, "yes"},
    {{"parfait", "", "", "", ""}, "yes"},
    {{"volontiers", "", "", "", ""}, "yes"},
    {{"entendu", "", "", "", ""}, "yes"},
}};

// The answer said at `i`: its end and value.
std::optional<Reading> answer_at(const Text& t, std::size_t i) {
  if (!t.is_kind(i, TokenKind::kWord)) return std::nullopt;
  for (const Answer& a : kAnswers) {
    std::size_t k = i;
    std::size_t end = i;
    bool all = true;
    for (std::string_view w : a.words) {
      if (w.empty()) break;
      // The word itself first: some answers hold a filler ("c'est bon").
      if (k > i && !t.is_word(k, w)) k = skip_gap(t.tokens, k);
      if (!t.is_word(k, w)) {
        all = false;
        break;
      }
      end = k + 1;
      k = end;
    }
    if (all) return Reading{end, std::string(a.value)};
  }
  return std::nullopt;
}

// The most answers of one sense joined into one ("oui oui c'est bien ça").
constexpr std::size_t kMostAnswers = 6;

}  // namespace

// One answer of the caller: the yes or no said, and those of the same sense
// said right after it ("non non certainement pas" is one no).
std::optional<Reading> read_confirmation(const Text& t, std::size_t i) {
  std::optional<Reading> answer = answer_at(t, i);
  for (std::size_t n = 1; answer && n < kMostAnswers; ++n) {
    const std::optional<Reading> more = answer_at(t, skip_gap(t.tokens, answer->end));
    if (!more || more->value != answer->value) break;
    answer->end = more->end;
  }
  return answer;
}

}  // namespace corvanel::spoken_values
