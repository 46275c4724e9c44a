#pragma once
// What every /values reader shares: the tokens of the text read, the reading
// a reader gives, and a reader's signature. Internal to platform/french/values/.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  explicit Text(const Tokens& all) : tokens(all) {}

  const Tokens& tokens;
  // The only type asked for, when one is.
  std::optional<ValueType> only;
  bool is_word(std::size_t i, std::string_view word) const {
    return i < tokens.size() && tokens[i].kind != TokenKind::kDigits && tokens[i].text == word;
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

  // The first token at or after `i` for which `is_mark` holds, or
  // tokens.size(). Found for the whole text on first use, so a reader that
  // needs a word ahead (the at sign of an address) does not look for it
  // from every token. One mark per text: the first `is_mark` given is
  // the one kept.
  std::size_t next_mark(std::size_t i, bool (*is_mark)(const Token&)) const {
    if (marks.empty()) {
      marks.assign(tokens.size() + 1, tokens.size());
      for (std::size_t k = tokens.size(); k-- > 0;)
        marks[k] = is_mark(tokens[k]) ? k : marks[k + 1];
    }
    return marks[std::min(i, tokens.size())];
  }

 private:
  mutable std::vector<std::size_t> marks;
  mutable std::size_t number_read_at = static_cast<std::size_t>(-1);
  mutable std::optional<spoken::Number> number;
};

using Reader = std::optional<Reading> (*)(const Text& text, std::size_t i);

}  // namespace corvanel::spoken_values
