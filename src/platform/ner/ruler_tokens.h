#pragma once
// How the entity ruler cuts a text into tokens, and the shape of a token.
//
// Tokens (code-point spans of the text):
//   - a word is a maximal run of word characters (unicode::is_word_char:
//     letters, numbers, "_"): "lendemain", "15h", "2025", "l" and "année"
//     in "l'année";
//   - every other character that is not whitespace (unicode::is_whitespace)
//     is a token of its own: "'", "-", ",", "🙂";
//   - a combining mark (general category M) belongs to the token just
//     before it when nothing separates them, so "e" + U+0301 stays one
//     word and an emoji keeps its variation selector; a mark after
//     whitespace or at the start of the text is a token of its own;
//   - whitespace separates tokens and is never part of one.
// So "Rendez-vous demain à 15h." gives "Rendez", "-", "vous", "demain",
// "à", "15h", ".".
//
// Shape (the usual token-shape convention): an upper-case or title-case
// letter becomes "X", any other letter "x", a decimal digit (category Nd)
// "d", every other character stays itself; a run of more than four equal
// shape characters is cut to four. "Lundi" -> "Xxxxx", "15" -> "dd",
// "2025" and "20250" -> "dddd", "15h" -> "ddx", "A-12" -> "X-dd".
//
// Pure functions, thread-safe.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::ner {

struct RulerToken {
  std::size_t start = 0;
  std::size_t end = 0;  // exclusive

  bool operator==(const RulerToken&) const = default;
};

std::vector<RulerToken> ruler_tokenize(std::u32string_view text);

std::u32string token_shape(std::u32string_view token);

}  // namespace corvanel::ner
