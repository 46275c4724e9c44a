// Unicode helpers: conversions, the service's character classes and case
// mappings.
#include "platform/unicode/unicode.h"
#include "platform/unicode/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace corvanel::unicode {
namespace {

// Checks the Unicode helpers on short, written-out inputs: conversion both ways, character
// classes, case mapping, trimming and ASCII comparison. Conversion does not fail on the bad input
// given here; in either direction it puts U+FFFD in place of what cannot be represented. The class
// tables print a failing code point in hex, as several of them are invisible.
TEST(Utf, RoundTripsEveryPlane) {
  const std::string text = "aé€𝄞\u00a0ß";
  const std::u32string chars = to_u32(text);
  EXPECT_EQ(chars, U"aé€𝄞\u00a0ß");
  EXPECT_EQ(to_utf8(chars), text);
}

TEST(Utf, IllFormedBytesBecomeReplacementCharacters) {
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_EQ(to_u32("a\xff"
                   "b"),
            U"a\uFFFDb");
  EXPECT_EQ(to_u32("\xc3"), U"\uFFFD");                      // truncated sequence
  // ED cannot be followed by A0, so no two of these bytes begin a valid sequence and each is
  // replaced alone.
  EXPECT_EQ(to_u32("\xed\xa0\x80"), U"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
  EXPECT_EQ(to_utf8(std::u32string(1, char32_t(0xD800))), "\xef\xbf\xbd");
  EXPECT_EQ(to_utf8(std::u32string(1, char32_t(0x110000))), "\xef\xbf\xbd");
}

TEST(CharacterClasses, WordCharacters) {
  struct Row {
    char32_t c;
    bool word;
  };
  // Marks are outside the class, so a decomposed "é" is a word character followed by a non-word
  // one, while the composed "é" is a single word character.
  const Row rows[] = {
      {U'a', true},       {U'Z', true},       {U'7', true},       {U'_', true},
      {U'é', true},       {U'ß', true},       {U'Ω', true},       {U'ж', true},
      {U'中', true},      {U'ʰ', true},       {U'ǅ', true},                      // Lo, Lm, Lt
      {U'٣', true},       {U'²', true},       {U'½', true},       {U'Ⅻ', true},  // Nd, No, No, Nl
      {U'\u0301', false}, {U'\u0903', false},                                    // Mn, Mc
      {U'-', false},      {U'\'', false},     {U' ', false},      {U'€', false},
      {U'\u2019', false}, {U'@', false},      {U'\u00a0', false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(is_word_char(row.c), row.word) << "U+" << std::hex << unsigned(row.c);
  }
  EXPECT_TRUE(is_letter(U'é'));
  // The superscript two and the underscore are word characters in the table above but not letters:
  // is_letter is the narrower test.
  EXPECT_FALSE(is_letter(U'²'));
  EXPECT_FALSE(is_letter(U'_'));
}

TEST(CharacterClasses, WhitespaceIsTheFixedList) {
  const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,
                             0x1E,   0x1F,   0x20,   0x85,   0xA0,   0x1680, 0x2000,
                             0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : spaces) EXPECT_TRUE(is_whitespace(c)) << "U+" << std::hex << unsigned(c);
  // The first five sit right beside listed characters and catch a range that is one too wide. The
  // others are invisible format characters that do not count as blanks.
  const char32_t others[] = {0x08, 0x0E, 0x1B, 0x21, 0x84, 0x180E, 0x200B, 0x2060, 0xFEFF};
  for (char32_t c : others) EXPECT_FALSE(is_whitespace(c)) << "U+" << std::hex << unsigned(c);
}

TEST(CaseMapping, FullMappings) {
  EXPECT_EQ(to_lower(std::string("ÉTÉ À PARIS")), "été à paris");
  // One code point becomes two here, so offsets into the original do not carry over to the mapped
  // text.
  EXPECT_EQ(to_lower(U"İ"), U"i\u0307");
  // The result depends on the neighbours: a capital sigma ending a word maps to another letter
  // than one inside it. Mapping character by character would lose this.
  EXPECT_EQ(to_lower(U"ΟΔΟΣ"), U"οδος");  // final sigma
  EXPECT_EQ(to_upper(U"ß"), U"SS");
  EXPECT_EQ(to_upper(U"éç"), U"ÉÇ");
  EXPECT_EQ(to_upper(U"abc"), U"ABC");
}

TEST(CaseMapping, SimpleFolding) {
  EXPECT_EQ(fold_case(U'Ç'), U'ç');
  EXPECT_EQ(fold_case(U'K'), U'k');
  EXPECT_EQ(fold_case(U'\u212A'), U'k');  // Kelvin sign
  // The full folding is "ss", which a function returning one code point cannot give, so the letter
  // stays as it is.
  EXPECT_EQ(fold_case(U'ß'), U'ß');       // no one-to-one fold
}

TEST(Trim, RemovesWhitespaceAtBothEnds) {
  // U+3000 and 0x1F are on the service's whitespace list and go; the blank between the letters
  // stays.
  EXPECT_EQ(trim(U"\u3000 a b\t\x1f"), U"a b");
  EXPECT_EQ(trim(U"  "), U"");
}

TEST(AsciiCase, EqualityIgnoresTheCaseOfAsciiLettersOnly) {
  struct Row {
    const char* what;
    std::string_view a, b;
    bool equal;
  };
  // '@' and '`' differ by 0x20 exactly as 'A' and 'a' do, and so do the last bytes of é and É. A
  // comparison that ignored that bit without first checking for a letter would call both pairs
  // equal.
  const Row rows[] = {
      {"header name in another case", "content-type", "Content-Type", true},
      {"all upper", "AUTHORIZATION", "Authorization", true},
      {"empty texts", "", "", true},
      {"one letter more", "Content-Type", "Content-Types", false},
      {"non-letters are not folded ('@' is 'A' less 1, '[' is 'Z' plus 1)", "@[", "`{", false},
      {"non-ASCII bytes compared as they are", "\xc3\xa9", "\xc3\x89", false},
  };
  for (const Row& row : rows) EXPECT_EQ(ascii_iequals(row.a, row.b), row.equal) << row.what;
}

}  // namespace
}  // namespace corvanel::unicode
