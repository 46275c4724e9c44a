// The entity ruler over patterns written inline: every kind of pattern and
// token test, the longest-match and no-overlap rule, and the faults of a
// patterns file.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ner/entity_ruler.h"
#include "platform/unicode/utf8.h"
#include "support/describe_spans.h"

namespace corvanel::ner {
namespace {

// Turns spans into texts such as "DATE [0,6) demain", so that a failed comparison shows label,
// offsets and matched text at once.
std::vector<std::string> describe(const std::vector<EntitySpan>& spans) {
  return testing::describe_spans(spans, &EntitySpan::label);
}

// The text is converted to code points before the search, so the offsets in the expected spans
// count code points, not UTF-8 bytes.
std::vector<std::string> find(const std::string& jsonl, const std::string& text) {
  const EntityRuler ruler = EntityRuler::parse(jsonl, "patterns.jsonl");
  return describe(ruler.find(unicode::to_u32(text)));
}

// One row of a table: patterns holds one JSON object per line, and spans lists the expected finds
// in text order, empty when nothing may match.
struct Case {
  const char* what;
  std::string patterns;
  std::string text;
  std::vector<std::string> spans;
};

// An exception is turned into a failure that names its case, so a pattern that does not parse does
// not keep the remaining cases from running.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    try {
      EXPECT_EQ(find(c.patterns, c.text), c.spans) << c.what;
    } catch (const std::exception& error) {
      ADD_FAILURE() << c.what << ": " << error.what();
    }
  }
}

TEST(EntityRuler, Phrases) {
  const std::string demain = R"({"label": "DATE", "pattern": "demain"})";
  // Phrases are compared token by token, which is why "demain" is not found in "lendemain" or
  // "demains". In the emoji case the emoji is at 0, the e at 2 and its combining mark at 3, so
  // "demain" starts at 5. Counted in UTF-8 bytes it would start at 9.
  check({
      {"any letter case",
       R"({"label": "DATE", "pattern": "demain matin"})",
       "DEMAIN Matin",
       {"DATE [0,12) DEMAIN Matin"}},
      {"never inside a word", demain, "le lendemain", {}},
      {"nor at the start of one", demain, "demains", {}},
      {"punctuation is a boundary", demain, "«demain», dit-il", {"DATE [1,7) demain"}},
      {"whitespace between phrase tokens is kept in the span",
       R"({"label": "DATE", "pattern": "demain matin"})",
       "demain \t matin",
       {"DATE [0,14) demain \t matin"}},
      {"hyphenated phrase, accented capitals",
       R"({"label": "DATE", "pattern": "après-demain"})",
       "APRÈS-DEMAIN",
       {"DATE [0,12) APRÈS-DEMAIN"}},
      {"every occurrence",
       demain,
       "demain ou demain",
       {"DATE [0,6) demain", "DATE [10,16) demain"}},
      {"code-point offsets after an astral emoji and a combining mark",
       demain,
       "😀 e\u0301 demain",
       {"DATE [5,11) demain"}},
      {"an ill-formed byte counts as one character", demain, "\xFF demain", {"DATE [2,8) demain"}},
  });
}

TEST(EntityRuler, LongestMatchWithoutOverlap) {
  // The leftmost start comes first, then length, then the order in the file. In "a b c d" the pair
  // "a b" therefore beats the longer "b c d", which starts one token later. After a match the scan
  // resumes behind it: once "a b" is taken from "a b c", the b is no longer there for "b c".
  check({
      {"the longer pattern wins even when listed later",
       R"({"label": "A", "pattern": "demain"})"
       "\n"
       R"({"label": "B", "pattern": "demain matin"})",
       "demain matin",
       {"B [0,12) demain matin"}},
      {"the first pattern wins a tie",
       R"({"label": "A", "pattern": "lundi"})"
       "\n"
       R"({"label": "B", "pattern": [{"LOWER": "lundi"}]})",
       "Lundi",
       {"A [0,5) Lundi"}},
      {"the scan goes on after a match, so no overlap",
       R"({"label": "X", "pattern": "a b"})"
       "\n"
       R"({"label": "Y", "pattern": "b c"})",
       "a b c",
       {"X [0,3) a b"}},
      {"a token without match moves the scan one token on",
       R"({"label": "X", "pattern": "a b"})"
       "\n"
       R"({"label": "Y", "pattern": "b c"})",
       "b a b c",
       {"X [2,5) a b"}},
      {"longest match taken at the leftmost token",
       R"({"label": "X", "pattern": "b c d"})"
       "\n"
       R"({"label": "Y", "pattern": "a b"})",
       "a b c d",
       {"Y [0,3) a b"}},
  });
}

// Patterns are tried only where their first test can match, and equal
// expressions run once per token: neither may change which pattern wins.
TEST(EntityRuler, WinnersWhateverTheFirstTestOfEachPattern) {
  // The case with the optional "le" is the delicate one: on "12" that test takes no token and the
  // SHAPE test behind it matches. Such a pattern must thus be tried even on tokens its first test
  // refuses, or S would win the tie. In "à 15 h à x", pattern A could match "15 h", but B starts
  // earlier and uses up the 15.
  check({
      {"REGEX-first pattern listed first wins a tie with a phrase",
       R"({"label": "R", "pattern": [{"REGEX": "lundi"}]})"
       "\n"
       R"({"label": "P", "pattern": "lundi"})",
       "lundi",
       {"R [0,5) lundi"}},
      {"phrase listed first wins a tie with a REGEX-first pattern",
       R"({"label": "P", "pattern": "lundi"})"
       "\n"
       R"({"label": "R", "pattern": [{"REGEX": "lundi"}]})",
       "lundi",
       {"P [0,5) lundi"}},
      {"optional first test listed first wins a tie with a SHAPE-first pattern",
       R"({"label": "O", "pattern": [{"LOWER": "le", "OP": "?"}, {"SHAPE": "dd"}]})"
       "\n"
       R"({"label": "S", "pattern": [{"SHAPE": "dd"}]})",
       "12",
       {"O [0,2) 12"}},
      {"TEXT-first and LOWER-first patterns of one token: file order",
       R"({"label": "L", "pattern": [{"LOWER": "paris"}]})"
       "\n"
       R"({"label": "T", "pattern": [{"TEXT": "Paris"}]})",
       "Paris",
       {"L [0,5) Paris"}},
      {"one expression in two patterns, matching in one place and not the other",
       R"({"label": "A", "pattern": [{"REGEX": "\\d+"}, {"LOWER": "h"}]})"
       "\n"
       R"({"label": "B", "pattern": [{"LOWER": "à"}, {"REGEX": "\\d+"}]})",
       "à 15 h à x",
       {"B [0,4) à 15"}},
      {"the same expression, its result kept per token",
       R"({"label": "N", "pattern": [{"REGEX": "\\d+"}, {"REGEX": "\\d+", "OP": "*"}]})",
       "1 22 x 333",
       {"N [0,4) 1 22", "N [7,10) 333"}},
  });
}

TEST(EntityRuler, TokenTests) {
  // The JSON sits in raw literals, so "\\d" is JSON's escape for the expression \d. In a SHAPE, a
  // digit reads as d, a capital as X and a small letter as x, with long runs cut short:
  // "Marseille" has the shape Xxxxx despite its eight small letters, while "Lyon" is Xxxx and is
  // not found. Likewise dd fits 15 but neither 5 nor 150.
  check({
      {"TEXT is exact",
       R"({"label": "L", "pattern": [{"TEXT": "Paris"}]})",
       "paris Paris PARIS",
       {"L [6,11) Paris"}},
      {"LOWER compares lower-cased forms, value included",
       R"({"label": "L", "pattern": [{"LOWER": "Été"}]})",
       "ÉTÉ été Ete",
       {"L [0,3) ÉTÉ", "L [4,7) été"}},
      {"REGEX must match the whole token",
       R"({"label": "T", "pattern": [{"REGEX": "\\d{1,2}h"}]})",
       "15h 15h30 a15h 9h",
       {"T [0,3) 15h", "T [15,17) 9h"}},
      {"REGEX classes are Unicode",
       R"({"label": "N", "pattern": [{"REGEX": "\\p{Lu}\\w+"}]})",
       "étienne Étienne",
       {"N [8,15) Étienne"}},
      {"SHAPE",
       R"({"label": "T", "pattern": [{"SHAPE": "dd"}, {"LOWER": "h"}]})",
       "5 h, 150 h, 15 H",
       {"T [12,16) 15 H"}},
      {"SHAPE of a capitalised word",
       R"({"label": "P", "pattern": [{"SHAPE": "Xxxxx"}]})",
       "Lyon Marseille marseille",
       {"P [5,14) Marseille"}},
  });
}

TEST(EntityRuler, Operators) {
  const std::string optional_day =
      R"({"label": "D", "pattern": [{"LOWER": "le"}, {"SHAPE": "d", "OP": "?"}, {"LOWER": "mars"}]})";
  const std::string digit_groups = R"({"label": "N", "pattern": [{"SHAPE": "dd", "OP": "+"}]})";
  const std::string intensity =
      R"({"label": "T", "pattern": [{"LOWER": "très", "OP": "*"}, {"LOWER": "tôt"}]})";
  // Repeats take as many tokens as they can and then back off. For dd+ followed by dd on "12 34
  // 56", the repeat first takes all three numbers and must return 56 to the last test. On "12"
  // alone it has none to spare, so the pattern fails. The all-optional pattern matches zero tokens
  // at "a", and this must count as no match rather than yield an empty span.
  check({
      {"? with its token", optional_day, "le 5 mars", {"D [0,9) le 5 mars"}},
      {"? without it", optional_day, "le mars", {"D [0,7) le mars"}},
      {"? takes one token at most", optional_day, "le 5 5 mars", {}},
      {"+ takes the longest run", digit_groups, "12 34 56 x", {"N [0,8) 12 34 56"}},
      {"+ needs one token", digit_groups, "x y", {}},
      {"* with several tokens", intensity, "très très tôt", {"T [0,13) très très tôt"}},
      {"* with none", intensity, "tôt", {"T [0,3) tôt"}},
      {"a repeated test gives back a token to the one after it",
       R"({"label": "N", "pattern": [{"SHAPE": "dd", "OP": "+"}, {"SHAPE": "dd"}]})",
       "12 34 56",
       {"N [0,8) 12 34 56"}},
      {"... and fails when none is left",
       R"({"label": "N", "pattern": [{"SHAPE": "dd", "OP": "+"}, {"SHAPE": "dd"}]})",
       "12",
       {}},
      {"an all-optional pattern never matches nothing",
       R"({"label": "X", "pattern": [{"LOWER": "x", "OP": "?"}, {"LOWER": "y", "OP": "*"}]})",
       "a x y y b",
       {"X [2,7) x y y"}},
  });
}

TEST(EntityRuler, FileLayout) {
  // The byte order mark stands on an otherwise blank first line, so it must be dropped before the
  // line is judged blank, or it would be read as faulty JSON. The pattern also carries an "id"
  // key, which is accepted beside "label" and "pattern".
  check({
      {"empty file finds nothing", "", "demain", {}},
      {"blank lines, CRLF and a byte order mark",
       "\xEF\xBB\xBF\r\n  \n{\"label\": \"DATE\", \"pattern\": \"demain\", \"id\": \"d1\"}\r\n\n",
       "demain",
       {"DATE [0,6) demain"}},
  });
}

TEST(EntityRuler, FaultsNameTheFileAndLine) {
  const std::string good = R"({"label": "DATE", "pattern": "demain"})";
  struct Fault {
    const char* what;
    std::string patterns;
    std::string message;
  };
  const std::vector<Fault> faults = {
      {"not JSON", good + "\n{label", "src.jsonl, line 2: not valid JSON"},
      {"not an object", R"(["DATE", "demain"])", "src.jsonl, line 1: not a JSON object"},
      {"no label", R"({"pattern": "demain"})", "src.jsonl, line 1: no \"label\""},
      {"empty label", R"({"label": "", "pattern": "demain"})",
       "line 1: \"label\" must be a non-empty string"},
      {"label not a string", R"({"label": 3, "pattern": "demain"})",
       "line 1: \"label\" must be a non-empty string, not 3"},
      {"no pattern", R"({"label": "DATE"})", "line 1: no \"pattern\""},
      {"pattern of the wrong kind", R"({"label": "DATE", "pattern": 12})",
       "line 1: \"pattern\" must be a phrase (string) or a list of token tests, not 12"},
      {"phrase without token", R"({"label": "DATE", "pattern": "  "})",
       "line 1: the phrase \"pattern\" holds no token"},
      {"empty list", R"({"label": "DATE", "pattern": []})",
       "line 1: the list \"pattern\" holds no token test"},
      {"test not an object", R"({"label": "D", "pattern": ["demain"]})",
       "line 1: token test 1 must be an object"},
      {"unknown test", R"({"label": "D", "pattern": [{"LOWER": "le"}, {"LEMMA": "x"}]})",
       "line 1: token test 2 has the unknown key \"LEMMA\""},
      {"two tests in one", R"({"label": "D", "pattern": [{"TEXT": "a", "LOWER": "a"}]})",
       "line 1: token test 1 has both \"TEXT\" and \"LOWER\""},
      {"operator alone", R"({"label": "D", "pattern": [{"OP": "?"}]})",
       "line 1: token test 1 has none of"},
      {"unknown operator", R"({"label": "D", "pattern": [{"TEXT": "a", "OP": "!"}]})",
       "line 1: token test 1: \"OP\" must be \"?\", \"+\" or \"*\", not \"!\""},
      {"test value not a string", R"({"label": "D", "pattern": [{"SHAPE": 12}]})",
       "line 1: token test 1: \"SHAPE\" must be a string, not 12"},
      {"regular expression that does not compile",
       R"({"label": "D", "pattern": [{"REGEX": "(a"}]})",
       "line 1: token test 1: regular expression '(a' does not compile"},
      {"blank lines are counted", "\n\n" + good + "\n{\"label\": \"X\"}",
       "src.jsonl, line 4: no \"pattern\""},
      {"CRLF lines are counted once", good + "\r\n" + good + "\r\n[1]",
       "src.jsonl, line 3: not a JSON object"},
      {"ill-formed UTF-8", "{\"label\": \"D\", \"pattern\": \"\xC3(\"}",
       "src.jsonl, line 1: not valid JSON"},
  };
  for (const Fault& f : faults) {
    try {
      EntityRuler::parse(f.patterns, "src.jsonl");
      // Reached only when parse returns normally, which means the fault went unnoticed.
      ADD_FAILURE() << f.what << ": no error";
    } catch (const std::runtime_error& error) {
      // A substring is enough, because some rows leave out the file name or give only the start of
      // a longer message.
      EXPECT_NE(std::string(error.what()).find(f.message), std::string::npos)
          << f.what << ": " << error.what();
    }
  }
}

}  // namespace
}  // namespace corvanel::ner
