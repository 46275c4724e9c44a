/*
 * Classifies code points and maps case, settling ASCII inline and asking ICU about other letters,
 * numbers and case mappings. The text mappings take their short path only when the whole text is
 * ASCII; a single other character sends all of it through ICU. Whitespace is the exception: it is
 * looked up in kWhitespaceRanges and never reaches ICU.
 */
#include "platform/unicode/unicode.h"

#include "platform/unicode/icu_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>

namespace corvanel::unicode {

namespace {

bool is_ascii(std::u32string_view text) {
  for (char32_t c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool is_letter(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
      return true;
    default:
      return false;
  }
}

bool is_word_char(char32_t c) {
  if (c < 0x80) return is_letter(c) || is_ascii_digit(c) || c == U'_';
  if (is_letter(c)) return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

bool is_whitespace(char32_t c) {
  // The ranges ascend: most characters stop at the second or third.
  for (const CodePointRange& range : kWhitespaceRanges) {
    // Relies on the ascending table: a character below this range has already passed the ends of
    // the earlier ones, so it lies in a gap. "A" (U+0041) passes two ranges and stops at U+0085.
    if (c < range.first) return false;
    if (c <= range.last) return true;
  }
  return false;
}

std::u32string to_lower(std::u32string_view text) {
  if (is_ascii(text)) {
    std::u32string out(text);
    for (char32_t& c : out) {
      if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
    }
    return out;
  }
  icu::UnicodeString s = to_icu(text);
  // The root locale keeps the result independent of the host's language; under Turkish rules "I"
  // would become a dotless "ı".
  s.toLower(icu::Locale::getRoot());
  return from_icu(s);
}

std::string to_lower(std::string_view utf8) {
  bool ascii = true;
  for (char ch : utf8) {
    if (static_cast<unsigned char>(ch) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::string out(utf8);
    for (char& ch : out) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + ('a' - 'A'));
    }
    return out;
  }
  // Ill-formed bytes come back as U+FFFD and mappings can change the length, so byte offsets into
  // the input do not carry over to the result.
  return to_utf8(to_lower(to_u32(utf8)));
}

std::u32string to_upper(std::u32string_view text) {
  if (is_ascii(text)) {
    std::u32string out(text);
    for (char32_t& c : out) {
      if (c >= U'a' && c <= U'z') c -= U'a' - U'A';
    }
    return out;
  }
  icu::UnicodeString s = to_icu(text);
  s.toUpper(icu::Locale::getRoot());
  return from_icu(s);
}

char32_t fold_case(char32_t c) {
  if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c;
  // One code point in, one out: "ß" stays "ß", where full folding would give "ss".
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

std::u32string_view trim(std::u32string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && is_whitespace(text[begin])) ++begin;
  while (end > begin && is_whitespace(text[end - 1])) --end;
  // The result points into the caller's text and lives no longer than it. For a text of whitespace
  // only, begin has reached end and the view is empty.
  return text.substr(begin, end - begin);
}

}  // namespace corvanel::unicode
