#pragma once
// Unicode helpers over ICU: the service's character classes (word
// characters, whitespace, letters) and case mappings. The UTF-8 codec
// (utf8.h) comes with it.
// Every function is a pure function of its arguments and thread-safe.
#include <string>
#include <string_view>

#include "platform/unicode/utf8.h"

namespace corvanel::unicode {

// A letter: general category Lu, Ll, Lt, Lm or Lo.
bool is_letter(char32_t c);

// A word character: a letter, a character of category Nd, Nl or No (so "²"
// and "½" count), or "_". Combining marks (category M) are not.
bool is_word_char(char32_t c);

// One of "0" to "9" (digits of other scripts are not).
inline bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Whitespace: U+0009-U+000D, U+001C-U+001F, U+0020, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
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
