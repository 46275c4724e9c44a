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
constexpr std::array<Answer, 25> kAnswers{{
    {{"c'", "est", "pas", "ca", ""}, "no"},    {{"ce", "n'", "est", "pas", "ca"}, "no"},
    {{"pas", "du", "tout", "", ""}, "no"},     {{"non", "merci", "", "", ""}, "no"},
    {{"absolument", "pas", "", "", ""}, "no"}, {{"surtout", "pas", "", "", ""}, "no"},
    {{"pas", "d'", "accord", "", ""}, "no"},   {{"non", "", "", "", ""}, "no"},
    {{"nan", "", "", "", ""}, "no"},           {{"oui", "", "", "", ""}, "yes"},
    {{"ouais", "", "", "", ""}, "yes"},        {{"ouaip", "", "", "", ""}, "yes"},
    {{"d'", "accord", "", "", ""}, "yes"},     {{"ok", "", "", "", ""}, "yes"},
    {{"okay", "", "", "", ""}, "yes"},         {{"c'", "est", "ca", "", ""}, "yes"},
    {{"c'", "est", "bon", "", ""}, "yes"},     {{"c'", "est", "exact", "", ""}, "yes"},
    {{"exactement", "", "", "", ""}, "yes"},   {{"tout", "a", "fait", "", ""}, "yes"},
    {{"absolument", "", "", "", ""}, "yes"},   {{"bien", "sur", "", "", ""}, "yes"},
    {{"parfait", "", "", "", ""}, "yes"},      {{"volontiers", "", "", "", ""}, "yes"},
    {{"entendu", "", "", "", ""}, "yes"},
}};

}  // namespace

std::optional<Reading> read_confirmation(const Text& t, std::size_t i) {
  for (const Answer& a : kAnswers) {
    std::size_t k = i;
    std::size_t end = i;
    bool all = true;
    for (std::string_view w : a.words) {
      if (w.empty()) break;
      if (!t.is_word(k, w)) {
        all = false;
        break;
      }
      end = k + 1;
      k = skip_gap(t.tokens, end);
    }
    if (all) return Reading{end, std::string(a.value)};
  }
  return std::nullopt;
}

}  // namespace corvanel::spoken_values
