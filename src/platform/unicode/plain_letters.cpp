/*
 * Strips accents one code point at a time and writes the result as UTF-8. The fold_plain overloads
 * meet in the UTF-32 one, which folds the case of each code point and hands it to
 * append_unaccented.
 */
#include "platform/unicode/plain_letters.h"

#include <unicode/normalizer2.h>

#include "platform/unicode/unicode.h"
#include "platform/unicode/utf8.h"

namespace corvanel::unicode {
namespace {

const icu::Normalizer2* nfd() {
  UErrorCode status = U_ZERO_ERROR;
  static const icu::Normalizer2* instance = icu::Normalizer2::getNFDInstance(status);
  return U_SUCCESS(status) ? instance : nullptr;
}

}  // namespace

void append_unaccented(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return;
  }
  // These ligatures have no canonical decomposition, so the lookup below would leave them as they
  // are.
  switch (c) {
    case U'œ':
      out += "oe";
      return;
    case U'Œ':
      out += "OE";
      return;
    case U'æ':
      out += "ae";
      return;
    case U'Æ':
      out += "AE";
      return;
    default:
      break;
  }
  icu::UnicodeString decomposed;
  if (const icu::Normalizer2* n = nfd(); n != nullptr &&
                                         n->getDecomposition(static_cast<UChar32>(c), decomposed) &&
                                         decomposed.length() > 0) {
    // A base outside ASCII fails the test below and the composed letter is kept: "ά" is not
    // reduced to "α".
    const UChar32 base = decomposed.char32At(0);
    if (base < 0x80) {
      out.push_back(static_cast<char>(base));
      return;
    }
  }
  append_utf8(out, c);
}

std::string fold_plain(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_unaccented(out, fold_case(c));
  return out;
}

std::string fold_plain(std::string_view utf8) { return fold_plain(to_u32(utf8)); }

}  // namespace corvanel::unicode
