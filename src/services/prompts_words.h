#pragma once
// Word tables shared by the number words (prompts.cpp) and the renderings
// (prompts_renderings.cpp) of NumberToWordsConverter. Internal to those two
// sources.
#include <array>
#include <string_view>

namespace corvanel::prompts_words {

// Word of a unit digit; 0 has none (it is never said inside a number).
inline constexpr std::array<std::string_view, 10> kUnites = {
    "", "un", "deux", "trois", "quatre", "cinq", "six", "sept", "huit", "neuf"};

inline constexpr std::string_view kZero = "zéro";

// Word of each digit "0" to "9" said on its own (codes, leading zeros):
// "zéro", then the unit words.
inline constexpr std::array<std::string_view, 10> kChiffres = [] {
  std::array<std::string_view, 10> words = kUnites;
  words[0] = kZero;
  return words;
}();

}  // namespace corvanel::prompts_words
