/*
 * Converts between UTF-32 code points and ICU's UTF-16 strings, where a code point above U+FFFF
 * takes two units.
 */
#include "platform/unicode/icu_text.h"

namespace corvanel::unicode {

icu::UnicodeString to_icu(std::u32string_view text) {
  return icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()),
                                       static_cast<int32_t>(text.size()));
}

std::u32string from_icu(const icu::UnicodeString& s) {
  std::u32string out;
  out.reserve(static_cast<size_t>(s.length()));
  for (int32_t i = 0; i < s.length();) {
    UChar32 c = s.char32At(i);
    out.push_back(static_cast<char32_t>(c));
    // Steps over both halves of a surrogate pair, so U+1F600 is read once.
    i += U16_LENGTH(c);
  }
  return out;
}

}  // namespace corvanel::unicode
