// Utterance normalisation: punctuation, leading phrases, leading non-word
// characters, trimming and lower-casing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/text.h"

namespace corvanel {
namespace {

struct Row {
  std::string text;
  std::string cleaned;
};

void check(std::initializer_list<Row> rows) {
  for (const Row& row : rows) {
    EXPECT_EQ(clean_text(row.text), row.cleaned) << "text '" << row.text << "'";
  }
}

TEST(CleanText, RemovesOneLeadingPhrase) {
  check({
      {"Bonjour, je veux payer", "je veux payer"},
      {"hmmm, voyons voir", "voyons voir"},
      {"euhhh ben oui", "ben oui"},
      {"Ça concerne ma facture", "ma facture"},
      {"ÇA CONCERNE ma facture", "ma facture"},
      {"je pense que oui", "oui"},
      {"je souhaiterais un rendez-vous", "un rendez-vous"},
      {"je souhaite un rendez-vous", "un rendez-vous"},
      {"je voudrais vous parler de ma box", "ma box"},
      {"je voudrais ma box", "ma box"},
      {"bahhh oui", "oui"},
      {"bah oui", "oui"},
      {"ah bah oui", "oui"},
      {"alorsss on fait quoi", "on fait quoi"},
      {"  \t bonjour   mon compte", "mon compte"},
      {"je vous écris concernant mon contrat", "mon contrat"},
      {"c'est à propos de ma ligne", "ma ligne"},
      {"c'est par rapport à ma ligne", "à ma ligne"},
      {"par rapport à ma ligne", "ma ligne"},
      {"je ne suis pas sûr mais je crois", "je crois"},
      {"j'aimerais un devis", "un devis"},
  });
}

TEST(CleanText, NeedsNoWordBoundaryAfterThePhrase) {
  check({
      {"benoit", "oit"},
      {"bonjourno", "no"},
      {"enfait", "enfait"},
  });
}

TEST(CleanText, RemovesOnlyAPhraseAtTheVeryStart) {
  check({
      {"- euh je voudrais", "euh je voudrais"},
      {"oui bonjour", "oui bonjour"},
      {"bonjour bonjour", "bonjour"},
  });
}

// The typographic apostrophe goes with the other punctuation before phrases
// are looked for; the phrase is then removed in the form it has by then.
TEST(CleanText, RemovesJaimeraisSavoirSiWithoutItsApostrophe) {
  check({
      {"j’aimerais savoir si c'est ouvert", "c'est ouvert"},
      {"jaimerais savoir si c'est ouvert", "c'est ouvert"},
      // With a straight apostrophe the earlier, shorter entry wins.
      {"j'aimerais savoir si c'est ouvert", "savoir si c'est ouvert"},
  });
}

TEST(CleanText, RemovesPunctuationAndSymbols) {
  check({
      {"prix: 10€ (TTC)", "prix: 10 ttc"},
      {"«\u00a0oui\u00a0» !", "oui"},
      {"100% #promo @moi", "100 promo moi"},
      {"a+b*c/d;e:f'g-h", "a+b*c/d;e:f'g-h"},
      {"l\u2019appel", "lappel"},
      {"\"oui\", dit-il.", "oui dit-il"},
      {"x² ½ 2", "x² ½ 2"},
  });
}

TEST(CleanText, DropsCombiningMarksButKeepsPrecomposedLetters) {
  check({
      {"cafe\u0301", "cafe"},
      {"café", "café"},
  });
}

TEST(CleanText, TrimsAndLowerCasesWithoutCollapsingInnerWhitespace) {
  check({
      {"Mon  Compte\tEST\nBLOQUÉ  ", "mon  compte\test\nbloqué"},
      {"ÉTÉ", "été"},
      {"ΟΔΟΣ", "οδος"},
      {"oui\u2003\u3000", "oui"},
      {"oui\x1c", "oui"},
  });
}

TEST(CleanText, EmptiesTextsWithoutWords) {
  check({
      {"", ""},
      {"bonjour", ""},
      {"Bonjour !", ""},
      {"... ---", ""},
      {"   ", ""},
  });
}

// Where each kept character came from: what lets redaction find in the
// normalised text the spans it read before normalisation.
TEST(CleanTextKept, PointsAtTheCharactersKeptInTheTextAsGiven) {
  struct Case {
    std::u32string text;
    std::vector<std::size_t> kept;
  } cases[] = {
      // "Bonjour, " and its blank go with the leading phrase; "." and "@" go.
      {U"Bonjour, a.b@c", {9, 11, 13}},
      // Leading non-word characters and trailing blanks go; inner blanks stay.
      {U" -- é  x ! ", {4, 5, 6, 7}},
      {U"...", {}},
      {U"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clean_text_kept(c.text), c.kept);
  }
}

}  // namespace
}  // namespace corvanel
