// The one accent folding of the French word readers.
#include "platform/unicode/plain_letters.h"

#include <gtest/gtest.h>

#include <string>

namespace corvanel::unicode {
namespace {

struct Case {
  std::string text;
  std::string folded;
};

TEST(FoldPlain, LowerCasesAndDropsAccents) {
  const Case cases[] = {
      {"Zéro", "zero"},
      {"août", "aout"},
      {"FÉVRIER", "fevrier"},
      {"Ça", "ca"},
      {"Œuvre", "oeuvre"},
      {"ex æquo", "ex aequo"},
      {"dÛ à Noël", "du a noel"},
      {"mañana", "manana"},  // any letter that decomposes to an ASCII base
      {"straße", "straße"},  // no decomposition: kept
      {"αβ", "αβ"},
      {"l’été", "l’ete"},                     // apostrophes are the caller's business
      {"e\xCC\x81t\xC3\xA9", "e\xCC\x81te"},  // a combining accent stays a code point of its own
      {"12 h 30", "12 h 30"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},  // ill-formed UTF-8 reads as U+FFFD
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fold_plain(std::string_view(c.text)), c.folded) << c.text;
}

TEST(AppendUnaccented, KeepsCase) {
  std::string out;
  for (char32_t c : std::u32string_view(U"ÉtÉ Œ Ç")) append_unaccented(out, c);
  EXPECT_EQ(out, "EtE OE C");
}

}  // namespace
}  // namespace corvanel::unicode
