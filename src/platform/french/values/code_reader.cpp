// The /values reader of one type. Codes of letters and digits spelt out ("K P six neuf" -> KP69).
#include "platform/french/values/readers.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unicode/unicode.h"

namespace corvanel::spoken_values {

namespace {

constexpr std::size_t kLongestCode = 40;  // items

// One-letter French words, heard as letters only when written upper case.
constexpr std::array<std::string_view, 2> kLetterWords = {"a", "y"};

// The most tokens one item of a code spans: a digit group in words with
// gaps between its words ("sept , cent , quatre-vingt-dix-neuf"), or a
// digit said so many times ("deux fois zéro").
constexpr std::size_t kLongestItem = 72;  // tokens

// A token that may hold a letter of a code: a letter alone or spelt ("k",
// "k comme kilo"), or letters and digits written as one word ("KP69").
bool may_hold_letter(const Token& token) {
  if (token.kind != TokenKind::kWord) return false;
  if (token.text == "double") return true;
  if (token.text.size() == 1) return token.text[0] >= 'a' && token.text[0] <= 'z';
  return token.capitalised && token.text.find_first_of("0123456789") != std::string_view::npos;
}

}  // namespace

std::optional<Reading> read_code(const Text& t, std::size_t i) {
  std::string code;
  std::size_t letters = 0, spelt = 0, digits = 0, items = 0;
  bool all_letters_capital = true;
  std::size_t k = i;
  std::size_t end = i;
  while (k < t.tokens.size() && items < kLongestCode) {
    // Digits alone are no code unless only codes are asked: a run of them
    // with no letter within reach is not read on (nor from each of its
    // digits again, which would read it whole each time).
    if (letters == 0 && t.only != ValueType::kCode &&
        t.next_mark(k, may_hold_letter) - k > kLongestItem * (kLongestCode - items))
      return std::nullopt;
    const Token& token = t.tokens[k];
    // "double V": W
    if (token.is("double") && t.is_word(skip_gap(t.tokens, k + 1), "v")) {
      code += 'W';
      ++letters;
      ++spelt;
      end = skip_gap(t.tokens, k + 1) + 1;
    } else if (const auto letter = spoken::read_spelt_letter(t.tokens, k)) {
      const bool letter_word =
          std::find(kLetterWords.begin(), kLetterWords.end(), token.text) != kLetterWords.end();
      if (!letter->with_word && letter_word && !token.capitalised) break;
      code += letter->letter;
      ++letters;
      spelt += letter->with_word ? 1 : 0;
      all_letters_capital = all_letters_capital && (letter->with_word || token.capitalised);
      end = letter->end;
    } else if (const auto group = spoken::read_digit_group(t.tokens, k)) {
      // "deux fois zéro": the digit said twice
      const std::size_t f = skip_gap(t.tokens, group->end);
      const auto repeated = t.is_word(f, "fois")
                                ? spoken::read_digit_group(t.tokens, skip_gap(t.tokens, f + 1))
                                : std::nullopt;
      if (repeated && group->digits.size() == 1 && group->digits[0] >= '2') {
        for (char n = '0'; n < group->digits[0]; ++n) code += repeated->digits;
        digits += repeated->digits.size() * static_cast<std::size_t>(group->digits[0] - '0');
        end = repeated->end;
      } else if (repeated) {
        break;
      } else {
        code += group->digits;
        digits += group->digits.size();
        end = group->end;
      }
    } else if (token.kind == TokenKind::kWord && token.capitalised &&
               std::all_of(
                   token.text.begin(), token.text.end(),
                   [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }) &&
               token.text.find_first_of("0123456789") != std::string::npos) {
      // "KP69" written as one word
      code += unicode::ascii_upper(token.text);
      letters += 2;
      digits += 1;
      end = k + 1;
    } else {
      break;
    }
    ++items;
    k = skip_gap(t.tokens, end);
  }
  if (items == 0) return std::nullopt;
  const bool mixed = letters > 0 && digits > 0;
  const bool spelt_code = spelt > 0 && items >= 2;
  const bool capital_letters = letters >= 2 && digits == 0 && all_letters_capital;
  const bool digits_asked = t.only == ValueType::kCode && letters == 0;
  if (!(mixed && (items >= 2 || letters >= 2)) && !spelt_code && !capital_letters && !digits_asked)
    return std::nullopt;
  return Reading{end, code};
}

}  // namespace corvanel::spoken_values
