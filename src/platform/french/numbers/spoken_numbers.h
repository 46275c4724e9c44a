#pragma once
// Reading French spoken numbers from tokens (spoken_text.h): cardinals in
// words, numbers in digits, decimals and signs, ordinals, the groups of a
// digit string (phones, codes) and letters spelt with a word.
//
// Forms read (words are folded, hyphens and gaps between them skipped):
//   cardinals  "vingt et un", "vingt-et-un", "soixante-dix-sept",
//              "quatre-vingts", "quatre-vingt-dix-neuf", "septante-deux",
//              "huitante", "octante", "nonante", "deux cents", "mille",
//              "deux mille trois", "un million", "trois milliards",
//              "mille millions" (10^9, as the number words write it),
//              "3 millions", "2,5 millions", "deux virgule cinq milliards";
//              values up to 10^18
//   numbers    "moins douze", "-12", "100 000" (groups of three digits),
//              "6 700,54", "3.5", "trois virgule zéro cinq"
//   ordinals   "premier", "première", "1er", "second", "deuxième", "2e",
//              "2ème", "21e", "vingt-et-unième", "centième"
//   groups     "06", "zéro", "quarante et un", "huit cents" (each as its
//              digits: "06", "0", "41", "800"); hundreds close a group
//              ("huit cent douze" is 800 then 12)
//   letters    "K comme Kilo", "P de Pierre", "A d'Avion"
// Not read: "un" followed by "cent" ("cent" alone is one hundred), a
// plural power alone ("millions" begins no number), numbers
// with two groups of the same power ("deux mille trois mille" is two
// numbers), fractions ("trois quarts").
//
// Every reader starts at a token and reads forward only; it never takes
// more than a bounded number of gap tokens between two words (kMaxGap), so
// reading at every token of a text is linear in the text.
// Pure functions over an immutable table built once; thread-safe.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/french/numbers/spoken_text.h"

namespace corvanel::spoken {

inline constexpr std::uint64_t kLargestNumber = 1'000'000'000'000'000'000ULL;

// A whole number said in words; it takes the tokens [begin, end).
struct Cardinal {
  std::uint64_t value = 0;
  std::size_t end = 0;
  bool lone_un = false;  // the reading is one word "un" or "une": maybe an article
  bool ordinal = false;  // the last word is an ordinal form ("unième")
};

struct CardinalOptions {
  // One group of a digit string: below 1000, no power of a thousand, a
  // word said twice is two groups ("deux deux" is 2 then 2).
  bool group = false;
  // The last word may be an ordinal form ("vingt-et-unième").
  bool ordinal = false;
  // No word at or after this token is read.
  std::size_t limit = static_cast<std::size_t>(-1);
};

std::optional<Cardinal> read_cardinal(const Tokens& tokens, std::size_t begin,
                                      CardinalOptions options = {});

// A number in words or digits, signed, with decimals.
struct Number {
  bool negative = false;
  std::uint64_t whole = 0;
  std::string fraction;  // the decimals as said, "" when none ("05" for "virgule zéro cinq")
  std::size_t end = 0;
  bool lone_un = false;  // one word "un"/"une" and nothing else
  // The last word is "million" or "milliard", nouns that take "de" before
  // what they count ("deux millions d'euros").
  bool power_noun = false;
  // Written: "-" when negative, the whole part, then "." and the decimals.
  std::string text() const;
};

std::optional<Number> read_number(const Tokens& tokens, std::size_t begin);

// The end of a number written in groups of three that holds more digits
// than a number may ("1 000 000 000 000 000 000"), when one begins at
// `begin`: no value is read inside it. Linear in the run.
std::optional<std::size_t> overlong_number_end(const Tokens& tokens, std::size_t begin);

// A whole number followed by the ordinal mark, or an ordinal word.
struct Ordinal {
  std::uint64_t value = 0;
  std::size_t end = 0;
};

std::optional<Ordinal> read_ordinal(const Tokens& tokens, std::size_t begin);

// One group of a digit string: written digits as written ("06"), "zéro",
// or a number below 1000 said in words, as its digits ("41").
struct DigitGroup {
  std::string digits;
  std::size_t end = 0;
};

// With `limit`, only the tokens before it are read: a shorter reading of
// the same words ("quatre-vingt dix" as 80 then 10).
std::optional<DigitGroup> read_digit_group(const Tokens& tokens, std::size_t begin,
                                           std::size_t limit = static_cast<std::size_t>(-1));

// A letter spelt alone ("k") or with a word that begins with it ("k comme
// kilo", "p de pierre"); upper case.
struct SpeltLetter {
  char letter = 'A';
  std::size_t end = 0;
  bool with_word = false;
};

std::optional<SpeltLetter> read_spelt_letter(const Tokens& tokens, std::size_t begin);

}  // namespace corvanel::spoken
