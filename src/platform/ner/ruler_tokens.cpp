/*
 * Cuts a text into code-point token spans and reduces a token to its shape. ruler_tokenize makes
 * one pass from the left in which a character is either skipped as whitespace or put in exactly
 * one token, so the spans come out ascending and disjoint.
 */
#include "platform/ner/ruler_tokens.h"

#include <unicode/uchar.h>

#include "platform/unicode/unicode.h"

namespace corvanel::ner {

namespace {

bool is_mark(char32_t c) {
  // No combining mark lies below U+0300, so ASCII and Latin-1 characters skip the ICU lookup.
  if (c < 0x300) return false;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

char32_t shape_char(char32_t c) {
  if (unicode::is_letter(c)) {
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_UPPERCASE_LETTER || type == U_TITLECASE_LETTER ? U'X' : U'x';
  }
  if (u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER) return U'd';
  return c;
}

// Longest run of one shape character kept in a shape.
constexpr std::size_t kShapeRun = 4;

}  // namespace

std::vector<RulerToken> ruler_tokenize(std::u32string_view text) {
  std::vector<RulerToken> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t c = text[i];
    if (unicode::is_whitespace(c)) {
      ++i;
      continue;
    }
    // Starting at i + 1 gives every token at least one character, so the outer loop always
    // advances, even on a lone mark.
    std::size_t end = i + 1;
    if (unicode::is_word_char(c)) {
      while (end < text.size() && (unicode::is_word_char(text[end]) || is_mark(text[end]))) ++end;
    }
    while (end < text.size() && is_mark(text[end])) ++end;
    tokens.push_back({i, end});
    i = end;
  }
  return tokens;
}

std::u32string token_shape(std::u32string_view token) {
  std::u32string shape;
  std::size_t run = 0;
  for (char32_t c : token) {
    const char32_t s = shape_char(c);
    // run keeps counting past the limit while nothing is added: the fifth digit of "20250" makes
    // it 5 and is dropped, and shape.back() is still "d" for the next comparison.
    run = !shape.empty() && shape.back() == s ? run + 1 : 1;
    if (run <= kShapeRun) shape.push_back(s);
  }
  return shape;
}

}  // namespace corvanel::ner
