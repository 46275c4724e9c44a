#pragma once
// What readers of spoken values see of a transcribed utterance: tokens over
// a folded text, with where each lies in the text as given.
//
// A token is a word (a run of letters and digits, with a closing apostrophe:
// "c'", "vingt", "2e", "KP69"), a run of ASCII digits ("06", "100"), or one
// other character that is neither a letter, a digit nor whitespace
// (",", "-", "@", "€", "%"). Words are folded: lower case, French accents
// removed ("Zéro" -> "zero", "ça" -> "ca", "’" -> "'").
//
// Readers skip gaps between the words of one value: the fillers of
// kFillers, and the separators that transcribers put between words ("," "-"
// ";" "…"), at most kMaxGap tokens in a row, so that a reader never scans
// further than a fixed distance past the words it takes.
//
// Pure functions; thread-safe.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::spoken {

enum class TokenKind { kWord, kDigits, kSign };

struct Token {
  TokenKind kind = TokenKind::kWord;
  std::string text;  // folded (words), as written (digits, signs)
  // Code points [begin, end) in the text as given.
  std::size_t begin = 0;
  std::size_t end = 0;
  bool spaced_before = false;  // whitespace lies between this token and the one before
  bool capitalised = false;    // the first letter is written upper case
  // A filler or a separator (is_filler, is_separator), set by tokenize:
  // skip_gap looks at it from every position, so it is decided once.
  bool gap = false;
  bool is(std::string_view word) const { return text == word; }

  // Where the number word lexicon has this word, remembered by the number
  // reader on first lookup (a Tokens object belongs to one reading, on one
  // thread). Never set by anything else.
  static constexpr std::int16_t kNotLookedUp = -2;
  static constexpr std::int16_t kNotInLexicon = -1;
  mutable std::int16_t lexicon_cardinal = kNotLookedUp;
  mutable std::int16_t lexicon_ordinal = kNotLookedUp;
};

using Tokens = std::vector<Token>;

// Tokens of `text` in order. Linear in the text.
Tokens tokenize(std::u32string_view text);

// The folded form of a word: lower case, French accents removed.
std::string fold_word(std::u32string_view word);
std::string fold_word(std::string_view utf8_word);

// Words said while thinking, which never break a value.
inline constexpr std::array<std::string_view, 8> kFillers = {"euh", "heu", "euuh", "hum",
                                                             "hmm", "ben", "bah",  "alors"};

// Signs that separate the words of one value without breaking it.
inline constexpr std::array<std::string_view, 4> kSeparators = {",", "-", ";", "…"};

inline constexpr std::size_t kMaxGap = 3;

bool is_filler(const Token& token);
bool is_separator(const Token& token);

// The first token at or after `i` that is not a gap, when at most kMaxGap
// gap tokens lie before it; tokens.size() when the text ends in the gap;
// `i` itself when the gap is too long (nothing is skipped then).
std::size_t skip_gap(const Tokens& tokens, std::size_t i);

}  // namespace corvanel::spoken
