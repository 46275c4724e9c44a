#pragma once
// What every /values reader shares: the tokens of the text read, the reading
// a reader gives, and a reader's signature. Internal to platform/french/values/.
#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/french/dates/french_dates.h"
#include "platform/french/numbers/spoken_numbers.h"
#include "platform/french/numbers/spoken_text.h"
#include "platform/french/values/value_type.h"

namespace corvanel::spoken_values {

using spoken::skip_gap;
using spoken::Token;
using spoken::TokenKind;
using spoken::Tokens;

// What a reader found from a token: the tokens [begin, end) and the value.
// `announced`: the words before it say what it is ("code postal").
// `silent`: words that hold no value and must not be read as one ("deux
// trois fois": about two or three times).
struct Reading {
  std::size_t end = 0;
  std::string value;
  bool announced = false;
  bool silent = false;
};

class Text {
 public:
  Text(const Tokens& all, std::u32string_view text, const dateparse::french::LocalDateTime& today)
      : tokens(all), chars(text), now(today) {}

  const Tokens& tokens;
  // The text the tokens were read from, and the caller's local date and
  // time that dates are counted from.
  std::u32string_view chars;
  dateparse::french::LocalDateTime now;
  // The only type asked for, when one is.
  std::optional<ValueType> only;
  bool is_word(std::size_t i, std::string_view word) const {
    return i < tokens.size() && tokens[i].kind != TokenKind::kDigits && tokens[i].text == word;
  }
  // Whether token `i` is joined by a hyphen to the word before it
  // ("seize" of "quatre-vingt-seize"): no value begins there.
  bool inside_hyphenated(std::size_t i) const {
    return i >= 2 && i < tokens.size() && !tokens[i].spaced_before && tokens[i - 1].is("-") &&
           !tokens[i - 1].spaced_before && tokens[i - 2].kind == TokenKind::kWord;
  }
  bool is_kind(std::size_t i, TokenKind kind) const {
    return i < tokens.size() && tokens[i].kind == kind;
  }
  // spoken::read_number at `i`. The readers of a position each read the
  // number there: it is read once and kept until another position asks.
  const std::optional<spoken::Number>& number_at(std::size_t i) const {
    if (number_read_at != i) {
      number = spoken::read_number(tokens, i);
      number_read_at = i;
    }
    return number;
  }

  // What a reader of whole texts (the date and clock readers) gave for
  // `key`, kept for the reading of one text: a phrase said again is read
  // once. `read` gives the value, "" for none.
  template <typename Read>
  const std::string& remembered(std::string key, Read&& read) const {
    auto it = memo.find(key);
    if (it == memo.end()) it = memo.emplace(std::move(key), read()).first;
    return it->second;
  }

  // The first token at or after `i` for which `is_mark` holds, or
  // tokens.size(). Found for the whole text on the first use of each
  // `is_mark` (kMarkKinds at most per text), so a reader that needs a word
  // ahead (the at sign of an address, a letter of a code) does not look for
  // it from every token.
  std::size_t next_mark(std::size_t i, bool (*is_mark)(const Token&)) const {
    std::vector<std::size_t>* found = nullptr;
    for (Marks& m : marks)
      if (m.is_mark == is_mark || m.is_mark == nullptr) {
        found = &m.next;
        if (m.is_mark == nullptr) {
          m.is_mark = is_mark;
          m.next.assign(tokens.size() + 1, tokens.size());
          for (std::size_t k = tokens.size(); k-- > 0;)
            m.next[k] = is_mark(tokens[k]) ? k : m.next[k + 1];
        }
        break;
      }
    if (found == nullptr) {  // more kinds than kept: looked for from `i`
      std::size_t k = i;
      while (k < tokens.size() && !is_mark(tokens[k])) ++k;
      return std::min(k, tokens.size());
    }
    return (*found)[std::min(i, tokens.size())];
  }

 private:
  static constexpr std::size_t kMarkKinds = 4;
  struct Marks {
    bool (*is_mark)(const Token&) = nullptr;
    std::vector<std::size_t> next;
  };
  mutable std::array<Marks, kMarkKinds> marks;
  mutable std::unordered_map<std::string, std::string> memo;
  mutable std::size_t number_read_at = static_cast<std::size_t>(-1);
  mutable std::optional<spoken::Number> number;
};

using Reader = std::optional<Reading> (*)(const Text& text, std::size_t i);

}  // namespace corvanel::spoken_values
