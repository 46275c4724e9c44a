#include "platform/french/numbers/spoken_text.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/unicode/plain_letters.h"
#include "platform/unicode/unicode.h"

namespace corvanel::spoken {
namespace {

bool is_apostrophe(char32_t c) { return c == U'\'' || c == U'\u2019'; }

bool is_word_part(char32_t c) { return unicode::is_letter(c) || unicode::is_ascii_digit(c); }

void append_folded(std::string& out, char32_t c) {
  if (c < 0x80 && c != U'\'') {
    out += static_cast<char>(c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c);
    return;
  }
  if (is_apostrophe(c)) {
    out += '\'';
    return;
  }
  unicode::append_unaccented(out, unicode::fold_case(c));
}

}  // namespace

std::string fold_word(std::u32string_view word) {
  std::string out;
  out.reserve(word.size());
  for (char32_t c : word) append_folded(out, c);
  return out;
}

std::string fold_word(std::string_view utf8_word) { return fold_word(unicode::to_u32(utf8_word)); }

Tokens tokenize(std::u32string_view text) {
  // A code point folds to four bytes at most, so the folded text never
  // grows past this and the views into it stay valid as it is written.
  // Both reservations are address space: only what is written is touched.
  auto folded = std::make_shared<std::string>();
  folded->reserve(4 * text.size() + 1);
  std::vector<Token> tokens;
  tokens.reserve(text.size() / 2 + 1);
  std::size_t i = 0;
  bool spaced = true;
  while (i < text.size()) {
    const char32_t c = text[i];
    if (unicode::is_whitespace(c)) {
      spaced = true;
      ++i;
      continue;
    }
    Token token;
    token.begin = static_cast<std::uint32_t>(i);
    token.spaced_before = spaced;
    spaced = false;
    const std::size_t from = folded->size();
    if (is_word_part(c)) {
      bool digits_only = true;
      while (i < text.size() && is_word_part(text[i])) {
        digits_only = digits_only && unicode::is_ascii_digit(text[i]);
        ++i;
      }
      // "c'est": the apostrophe closes the word before it.
      if (!digits_only && i < text.size() && is_apostrophe(text[i])) ++i;
      token.kind = digits_only ? TokenKind::kDigits : TokenKind::kWord;
      token.capitalised = unicode::is_letter(c) && unicode::fold_case(c) != c;
      if (digits_only) {
        for (std::size_t d = token.begin; d < i; ++d) folded->push_back(static_cast<char>(text[d]));
      } else {
        for (std::size_t d = token.begin; d < i; ++d) append_folded(*folded, text[d]);
      }
    } else {
      token.kind = TokenKind::kSign;
      unicode::append_utf8(*folded, c);
      ++i;
    }
    token.end = static_cast<std::uint32_t>(i);
    token.text = std::string_view(*folded).substr(from);
    token.gap = is_filler(token) || is_separator(token);
    tokens.push_back(token);
  }
  return Tokens(std::move(tokens), std::move(folded));
}

bool is_filler(const Token& token) {
  return token.kind == TokenKind::kWord &&
         std::find(kFillers.begin(), kFillers.end(), token.text) != kFillers.end();
}

bool is_separator(const Token& token) {
  return token.kind == TokenKind::kSign &&
         std::find(kSeparators.begin(), kSeparators.end(), token.text) != kSeparators.end();
}

std::size_t skip_gap(const Tokens& tokens, std::size_t i) {
  std::size_t j = i;
  std::size_t words = 0;
  std::size_t signs = 0;
  while (j < tokens.size() && tokens[j].gap) {
    std::size_t& count = tokens[j].kind == TokenKind::kSign ? signs : words;
    if (++count > kMaxGap) return i;
    ++j;
  }
  return j;
}

}  // namespace corvanel::spoken
