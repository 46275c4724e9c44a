#pragma once
// The machinery of the French date reader: tokens, phrase tables over
// tokens, pattern elements and named rules, and the matcher that fits a
// pattern to a whole token sequence. The rules themselves are data in
// french_date_rules.cpp.
#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/french/dates/french_date_words.h"

namespace corvanel::dateparse::french::grammar {

// One token of a folded text: a word ("mardi", "l'"), a run of ASCII digits
// ("2025", with its value) or a date separator ("/", ".", "-" between
// digits). Anything else the reader cannot place becomes a word no table
// holds, so the text gives nothing.
// Numbers above this are read as kLargestNumber + 1, which no element takes.
inline constexpr int kLargestNumber = 999'999'999;

struct Token {
  std::string text;
  bool is_number = false;
  int value = 0;  // for numbers; capped at kLargestNumber + 1
  // Where the token lies in the lower-cased text, in code points [begin, end).
  std::size_t begin = 0;
  std::size_t end = 0;

  // The hash of `text` that phrase tables look words up by, computed on
  // first use and kept: a token is looked up by many tables, and a text
  // cut once is read at many places (TextWords).
  std::size_t text_hash() const {
    if (!hashed_) {
      hash_ = std::hash<std::string_view>{}(text);
      hashed_ = true;
    }
    return hash_;
  }

  mutable std::size_t hash_ = 0;
  mutable bool hashed_ = false;
};

// What a matched element records for the rule's builder.
// kThisPeriod: 1 when a month is said as this one ("de ce mois").
// kShortYear: a year written with two digits, read with the pivot of
// french_date_words.h. kImpliedArticle: 1 when a word holds the article
// "le" of what follows it ("du 4 mai" is "de le 4 mai").
enum class Slot {
  kNone,
  kDay,
  kMonth,
  kYear,
  kWeekday,
  kCount,
  kUnit,
  kDirection,
  kShift,
  kOrdinal,
  kHoliday,
  kThisPeriod,
  kShortYear,
  kImpliedArticle,
  kCount_
};

struct Captures {
  std::array<std::optional<int>, static_cast<std::size_t>(Slot::kCount_)> values;
  std::optional<int> get(Slot s) const { return values[static_cast<std::size_t>(s)]; }
  void set(Slot s, int v) { values[static_cast<std::size_t>(s)] = v; }
};

// Phrases (sequences of tokens) with a value. Looked up by first token.
class Lexicon {
 public:
  Lexicon() = default;
  // Adds a phrase written with single spaces between tokens; throws
  // std::logic_error for an empty phrase (a table entry left unfilled).
  void add(std::string_view phrase, int value);
  void add_all(std::span<const words::Entry> entries);
  // The most tokens a phrase of the table has.
  std::size_t longest() const { return longest_; }

  // Calls fn(word) for each word a phrase of the table begins with (a
  // word once for each phrase it begins).
  template <typename Fn>
  void for_each_first_word(Fn&& fn) const {
    for (const auto& entry : by_first_)
      for (const Phrase& p : entry.second) fn(p.tokens.front());
  }

  // Calls fn(word) for every word of every phrase of the table.
  template <typename Fn>
  void for_each_word(Fn&& fn) const {
    for (const auto& entry : by_first_)
      for (const Phrase& p : entry.second)
        for (const std::string& word : p.tokens) fn(word);
  }

  // Calls fn(word) for the last word of each phrase of the table.
  template <typename Fn>
  void for_each_last_word(Fn&& fn) const {
    for (const auto& entry : by_first_)
      for (const Phrase& p : entry.second) fn(p.tokens.back());
  }

  // Calls fn(length, value) for every phrase that starts at tokens[at].
  template <typename Fn>
  void for_each_match(std::span<const Token> tokens, std::size_t at, Fn&& fn) const {
    if (at >= tokens.size()) return;
    auto it = by_first_.find(tokens[at].text_hash());
    if (it == by_first_.end()) return;
    for (const Phrase& p : it->second) {
      if (at + p.tokens.size() > tokens.size()) continue;
      bool same = true;
      for (std::size_t k = 0; k < p.tokens.size() && same; ++k)
        same = tokens[at + k].text == p.tokens[k];
      if (same) fn(p.tokens.size(), p.value);
    }
  }

 private:
  struct Phrase {
    std::vector<std::string> tokens;
    int value;
  };
  // By the hash of their first word (Token::text_hash): words that share a
  // hash share a bucket, and each phrase is compared whole.
  std::unordered_map<std::size_t, std::vector<Phrase>> by_first_;
  std::size_t longest_ = 0;
};

// One element of a pattern: either a phrase table or a number of digits
// within bounds. A day-of-month element is both (a table of words and
// ordinals, and digits 1 to 31).
struct Element {
  const Lexicon* lexicon = nullptr;
  // Digits accepted when max_digits > 0: a number token of min_digits to
  // max_digits digits whose value lies in [min_value, max_value].
  int min_digits = 0;
  int max_digits = 0;
  int min_value = 0;
  int max_value = 0;
  Slot slot = Slot::kNone;
  bool optional = false;
};

using Builder = std::function<std::optional<std::chrono::year_month_day>(
    const Captures&, std::chrono::year_month_day today)>;

// A named rule: a pattern that must cover the whole text and the function
// that makes the date of what it captured (nothing for an impossible date).
struct Rule {
  std::string_view name;
  std::vector<Element> pattern;
  Builder build;
};

// Whether `pattern` covers tokens exactly; on success `captures` holds what
// the first covering fit (earlier alternatives and longer phrases first)
// recorded.
bool match_whole(std::span<const Element> pattern, std::span<const Token> tokens,
                 Captures& captures);

// The most tokens that `pattern` can cover.
std::size_t longest_match(std::span<const Element> pattern);

}  // namespace corvanel::dateparse::french::grammar
