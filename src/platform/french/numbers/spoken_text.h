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
// kFillers (and the linking fillers the turn analysis marks), and the
// separators that transcribers put between words ("," "-" ";" "…"), at
// most kMaxGap words and kMaxGap signs in a row (", euh, donc,"), so that a
// reader never scans further than a fixed distance past the words it takes.
//
// Pure functions; thread-safe.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanel::spoken {

enum class TokenKind : std::uint8_t { kWord, kDigits, kSign };

struct Token {
  // Folded (words), as written (digits, signs): a view into the folded text
  // that the Tokens holding this token own, valid as long as they live.
  std::string_view text;
  // Code points [begin, end) in the text as given.
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  TokenKind kind = TokenKind::kWord;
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

// The tokens of one text, in order, and the folded text their views point
// into. Read as a vector; copies share the folded text, so a token copied
// from one Tokens into another (a turn with words left out) stays valid.
// Texts of up to 2^32 - 1 code points.
class Tokens {
 public:
  Tokens() = default;
  Tokens(std::vector<Token> tokens, std::shared_ptr<const std::string> folded)
      : tokens_(std::move(tokens)), folded_(std::move(folded)) {}

  std::size_t size() const { return tokens_.size(); }
  bool empty() const { return tokens_.empty(); }
  const Token& operator[](std::size_t i) const { return tokens_[i]; }
  Token& operator[](std::size_t i) { return tokens_[i]; }
  const Token& back() const { return tokens_.back(); }
  std::vector<Token>::const_iterator begin() const { return tokens_.begin(); }
  std::vector<Token>::const_iterator end() const { return tokens_.end(); }
  std::vector<Token>::iterator begin() { return tokens_.begin(); }
  std::vector<Token>::iterator end() { return tokens_.end(); }

  // The same folded text with `tokens`, which must be views into it
  // (tokens of this object, some left out).
  Tokens with(std::vector<Token> tokens) const { return Tokens(std::move(tokens), folded_); }

 private:
  std::vector<Token> tokens_;
  std::shared_ptr<const std::string> folded_;
};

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
// gap words and kMaxGap gap signs lie before it; tokens.size() when the
// text ends in the gap; `i` itself when the gap is too long (nothing is
// skipped then).
std::size_t skip_gap(const Tokens& tokens, std::size_t i);

}  // namespace corvanel::spoken
