#pragma once
// Unicode helpers over ICU: the service's character classes (word
// characters, whitespace, letters) and case mappings. The UTF-8 codec
// (utf8.h) comes with it.
// Every function is a pure function of its arguments and thread-safe.
#include <array>
#include <string>
#include <string_view>

#include "platform/unicode/ascii.h"
#include "platform/unicode/utf8.h"

namespace corvanel::unicode {

// A letter: general category Lu, Ll, Lt, Lm or Lo.
bool is_letter(char32_t c);

// A word character: a letter, a character of category Nd, Nl or No (so "²"
// and "½" count), or "_". Combining marks (category M) are not.
bool is_word_char(char32_t c);

// An inclusive range of code points.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

// Unicode whitespace as the service's text rules define it: U+0009-U+000D,
// U+001C-U+0020, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000 (in ascending order). It is the one whitespace of
// utterances, of configuration lines and of the regular expressions'
// whitespace class (regex::kWhitespace is built from it). U+200B and U+FEFF
// are not whitespace.
inline constexpr std::array<CodePointRange, 10> kWhitespaceRanges{{
    {0x0009, 0x000D},
    {0x001C, 0x0020},
    {0x0085, 0x0085},
    {0x00A0, 0x00A0},
    {0x1680, 0x1680},
    {0x2000, 0x200A},
    {0x2028, 0x2029},
    {0x202F, 0x202F},
    {0x205F, 0x205F},
    {0x3000, 0x3000},
}};

// Whether `c` lies in kWhitespaceRanges.
bool is_whitespace(char32_t c);

// Full Unicode lower- and upper-case mappings (root locale): one code point
// may map to several ("ß" upper-cases to "SS", "İ" lower-cases to "i̇").
std::u32string to_lower(std::u32string_view text);
std::string to_lower(std::string_view utf8);
std::u32string to_upper(std::u32string_view text);

// Simple (one-to-one) Unicode case folding of one code point.
char32_t fold_case(char32_t c);

// The text without whitespace (as is_whitespace) at both ends.
std::u32string_view trim(std::u32string_view text);

}  // namespace corvanel::unicode
