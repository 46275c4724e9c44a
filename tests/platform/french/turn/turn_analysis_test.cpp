// The turn analysis: linking fillers marked as gaps, the markers of
// corrections, restarts and "pas X mais Y", the first copies of values
// said again, and words left out with their offsets kept.
#include "platform/french/turn/turn_analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/unicode/unicode.h"

namespace corvanel::french::turn {
namespace {

using spoken::Tokens;

Tokens tokens_of(const std::u32string& text) { return spoken::tokenize(text); }

// The words of [begin, end), joined by spaces.
std::string words(const Tokens& tokens, std::size_t begin, std::size_t end) {
  std::string out;
  for (std::size_t k = begin; k < end; ++k) {
    if (!out.empty()) out += ' ';
    out += tokens[k].text;
  }
  return out;
}

TEST(TurnAnalysis, LinkingFillersBecomeGapsAndNothingElse) {
  struct Row {
    std::string what;
    std::u32string text;
    std::string gaps;  // the words marked, joined
  } rows[] = {
      {"one-word fillers", U"zéro sept donc vingt-huit voilà", "donc voila"},
      {"a filler of two words", U"douze du coup treize", "du coup"},
      {"eh bien, enfin bref", U"eh bien c'est enfin bref douze", "eh bien enfin bref"},
      {"du alone is no filler", U"du pain et du vin", ""},
      {"enfin alone is no filler", U"enfin douze", ""},
  };
  for (const Row& row : rows) {
    Tokens tokens = tokens_of(row.text);
    mark_linking_fillers(tokens);
    std::string gaps;
    for (const spoken::Token& t : tokens)
      if (t.gap && t.kind == spoken::TokenKind::kWord)
        gaps += (gaps.empty() ? "" : " ") + std::string(t.text);
    EXPECT_EQ(gaps, row.gaps) << row.what;
  }
}

TEST(TurnAnalysis, MarkersOfCorrectionsRestartsAndContrasts) {
  struct Row {
    std::string what;
    std::u32string text;
    std::vector<std::string> markers;  // "kind:words" in order
  } rows[] = {
      {"the longest phrase at a word", U"trois non pardon quatre", {"correction:non pardon"}},
      {"pardon alone", U"trois pardon quatre", {"correction:pardon"}},
      {"a filler inside a phrase", U"trois euh non quatre", {"correction:euh non"}},
      {"a restart phrase that also corrects is a restart",
       U"zéro six je recommence zéro six",
       {"restart:je recommence"}},
      {"pas X mais Y", U"c'est pas quarante mais cinquante", {"contrast:mais<pas"}},
      {"mais without pas", U"oui mais cinquante", {}},
      {"pas right before mais holds nothing", U"pas mais", {}},
      {"non alone is an answer", U"non non", {}},
  };
  for (const Row& row : rows) {
    const Tokens tokens = tokens_of(row.text);
    std::vector<std::string> got;
    for (const Marker& m : find_markers(tokens)) {
      switch (m.kind) {
        case MarkerKind::kCorrection:
          got.push_back("correction:" + words(tokens, m.begin, m.end));
          break;
        case MarkerKind::kRestart:
          got.push_back("restart:" + words(tokens, m.begin, m.end));
          break;
        case MarkerKind::kContrast:
          got.push_back("contrast:" + words(tokens, m.begin, m.end) + "<" +
                        std::string(tokens[m.negation].text));
          break;
      }
    }
    EXPECT_EQ(got, row.markers) << row.what;
  }
}

TEST(TurnAnalysis, FirstCopiesOfValuesSaidAgain) {
  struct Row {
    std::string what;
    std::u32string text;
    std::vector<std::string> dropped;  // the words of each span
  } rows[] = {
      {"a phone begun again",
       U"zéro sept vingt-huit euh zéro sept vingt-huit quinze",
       {"zero sept vingt - huit euh"}},
      {"a lead word before the second copy",
       U"le zéro quatre euh le zéro quatre douze",
       {"zero quatre euh le"}},
      {"digits one by one", U"sept un zéro euh sept un zéro neuf", {"sept un zero euh"}},
      {"no filler between: a value, not a restart", U"zéro six zéro six douze", {}},
      {"one word said again is no restart", U"six euh six douze", {}},
      {"words that are no value", U"bonjour madame euh bonjour madame", {}},
  };
  for (const Row& row : rows) {
    Tokens tokens = tokens_of(row.text);
    mark_linking_fillers(tokens);
    std::vector<std::string> got;
    for (const TokenSpan& span : find_repeats(tokens))
      got.push_back(words(tokens, span.begin, span.end));
    EXPECT_EQ(got, row.dropped) << row.what;
  }
}

TEST(TurnAnalysis, WordsLeftOutKeepTheirOffsets) {
  const std::u32string text = U"trois non pardon quatre euros";
  const Tokens tokens = tokens_of(text);
  const Tokens kept = without(tokens, {{0, 3}});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].text, "quatre");
  EXPECT_EQ(kept[0].begin, 17u);
  EXPECT_EQ(kept[1].end, text.size());
}

}  // namespace
}  // namespace corvanel::french::turn
