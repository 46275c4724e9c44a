// How the entity ruler cuts texts into tokens, and token shapes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ner/ruler_tokens.h"
#include "platform/unicode/utf8.h"

namespace corvanel::ner {
namespace {

// Token offsets index code points, so the slices are taken from the UTF-32 text and only then
// turned back into UTF-8. Slicing the UTF-8 string with them would cut inside "à".
std::vector<std::string> token_texts(const std::string& utf8) {
  const std::u32string text = unicode::to_u32(utf8);
  std::vector<std::string> out;
  for (const RulerToken& token : ruler_tokenize(text))
    out.push_back(
        unicode::to_utf8(std::u32string_view(text).substr(token.start, token.end - token.start)));
  return out;
}

TEST(RulerTokens, WordsPunctuationMarksAndWhitespace) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> tokens;
  };
  // Whitespace, no-break spaces included, separates tokens and belongs to none. A combining mark
  // or variation selector stays with the token before it; after a space there is none, so the mark
  // stands alone.
  const std::vector<Case> cases = {
      {"words, hyphen and final stop",
       "Rendez-vous demain à 15h.",
       {"Rendez", "-", "vous", "demain", "à", "15h", "."}},
      {"apostrophe splits", "l'année", {"l", "'", "année"}},
      {"combining acute stays in its word", "e\u0301te\u0301 ok", {"e\u0301te\u0301", "ok"}},
      {"mark after whitespace is its own token", " \u0301x", {"\u0301", "x"}},
      {"astral emoji alone, variation selector kept",
       "ok🙂\uFE0F!😀😀",
       {"ok", "🙂\uFE0F", "!", "😀", "😀"}},
      {"no-break spaces separate", "15\u202Fh\u00A0à", {"15", "h", "à"}},
      {"other digits are word characters", "n°١٢", {"n", "°", "١٢"}},
      {"underscore joins", "a_b c", {"a_b", "c"}},
      {"empty", "", {}},
      {"whitespace only", " \t\n ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(token_texts(c.text), c.tokens) << c.what;
}

TEST(RulerTokens, OffsetsCountCodePoints) {
  const std::u32string text = unicode::to_u32("😀 é\u0301t demain");
  EXPECT_EQ(ruler_tokenize(text), (std::vector<RulerToken>{{0, 1}, {2, 5}, {6, 12}}));
}

TEST(RulerTokens, Shapes) {
  struct Case {
    const char* what;
    std::string token;
    std::string shape;
  };
  // Letters become X or x and digits d, while other characters stay. Each run of one class is cut
  // to four, so "aaaaaaBBBBBB" gives "xxxxXXXX". Shapes therefore lose length: "2025" and "20250"
  // are both "dddd".
  const std::vector<Case> cases = {
      {"capitalised word, run cut to four", "Lundi", "Xxxxx"},
      {"two digits", "15", "dd"},
      {"four digits", "2025", "dddd"},
      {"five digits cut to four", "20250", "dddd"},
      {"digits then letter", "15h", "ddx"},
      {"punctuation kept", "A-12", "X-dd"},
      {"accented capitals", "ÉTÉ", "XXX"},
      {"accented lower case", "été", "xxx"},
      {"each run cut on its own", "aaaaaaBBBBBB", "xxxxXXXX"},
      {"digits of another script", "١٢", "dd"},
      {"a number that is no digit is kept", "½", "½"},
      {"title-case letter", "ǅ", "X"},
      {"letter without case", "ß", "x"},
      {"combining mark kept", "e\u0301", "x\u0301"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unicode::to_utf8(token_shape(unicode::to_u32(c.token))), c.shape) << c.what;
  }
}

}  // namespace
}  // namespace corvanel::ner
