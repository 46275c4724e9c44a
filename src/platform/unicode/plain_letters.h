#pragma once
// Letters without their accents, the one folding that every French word
// reader uses before it compares a word with its tables ("Zéro" -> "zero",
// "Œuvre" -> "oeuvre", "août" -> "aout").
#include <string>
#include <string_view>

namespace corvanel::unicode {

// Appends `c` without its accents: ASCII as it is; the ligatures "œ" and
// "æ" spelt out ("oe", "ae"; upper-case forms likewise in upper case); a
// letter whose canonical decomposition is an ASCII letter followed by
// combining marks, that letter ("é" -> "e", "Ç" -> "C", "ñ" -> "n"); any
// other code point as it is. Case is left alone.
void append_unaccented(std::string& out, char32_t c);

// Each code point lower-cased (simple case folding) then unaccented.
std::string fold_plain(std::u32string_view text);
// The same over UTF-8; ill-formed sequences read as U+FFFD.
std::string fold_plain(std::string_view utf8);

}  // namespace corvanel::unicode
