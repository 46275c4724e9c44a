#pragma once
// The French number words, in one table each: the writer of number words
// (the spoken renderings) and the reader of spoken numbers (platform/french/numbers)
// both take their words from here, so what one says the other reads.
//
// Words are written as said and spelt ("zéro"); a reader folds them itself.
#include <array>
#include <string_view>

namespace corvanel::frenchwords {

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

// Word of a tens digit as written in France; 0 has none. 70 and 90 are
// composed ("soixante-dix", "quatre-vingt-dix").
inline constexpr std::array<std::string_view, 10> kDizaines = {
    "",          "dix",      "vingt",        "trente",       "quarante",
    "cinquante", "soixante", "soixante-dix", "quatre-vingt", "quatre-vingt-dix"};

// Tens said in Belgium and Switzerland, read but never written.
struct RegionalTen {
  int value;
  std::string_view word;
};
inline constexpr std::array<RegionalTen, 4> kRegionalTens{{
    {70, "septante"},
    {80, "huitante"},
    {80, "octante"},
    {90, "nonante"},
}};

struct NumberException {
  int number;
  std::string_view word;
};

// Numbers below 100 whose words no rule builds; looked up before any rule.
inline constexpr std::array<NumberException, 21> kExceptions = {{
    {11, "onze"},
    {12, "douze"},
    {13, "treize"},
    {14, "quatorze"},
    {15, "quinze"},
    {16, "seize"},
    {71, "soixante-et-onze"},
    {72, "soixante-douze"},
    {73, "soixante-treize"},
    {74, "soixante-quatorze"},
    {75, "soixante-quinze"},
    {76, "soixante-seize"},
    {91, "quatre-vingt-onze"},
    {92, "quatre-vingt-douze"},
    {93, "quatre-vingt-treize"},
    {94, "quatre-vingt-quatorze"},
    {95, "quatre-vingt-quinze"},
    {96, "quatre-vingt-seize"},
    {97, "quatre-vingt-dix-sept"},
    {98, "quatre-vingt-dix-huit"},
    {99, "quatre-vingt-dix-neuf"},
}};

// The words of hundreds and of the powers of a thousand; each takes an "s"
// in the plural ("deux cents", "trois millions").
inline constexpr std::string_view kCent = "cent";
inline constexpr std::string_view kMille = "mille";
inline constexpr std::string_view kMillion = "million";
inline constexpr std::string_view kMilliard = "milliard";

}  // namespace corvanel::frenchwords
