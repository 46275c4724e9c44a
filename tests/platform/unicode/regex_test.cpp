// The PCRE2 wrapper: Unicode classes, ordered alternation, code-point
// offsets, case-insensitive matching and the find/replace/split helpers.
#include "platform/regex/regex.h"

#include "platform/unicode/unicode.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corvanel::regex {
namespace {

// Compiles patterns from UTF-8 or UTF-32 text and runs them over UTF-32 subjects, checking
// positions, groups and rewritten text. A match is read back by passing its subject again, so the
// subject stays in a named string wherever the matched text is needed. The concat helper puts
// anchors and quantifiers around the shared character classes, so those tests use the very
// constants that other code would use. The closing test shares one compiled pattern between
// threads without a lock.
std::u32string concat(std::u32string_view a, std::u32string_view b, std::u32string_view c = U"") {
  std::u32string out(a);
  out += b;
  out += c;
  return out;
}

TEST(Regex, OffsetsCountCodePoints) {
  const Regex re(std::string_view("\\d+"));
  const auto match = re.find(U"été €12");
  ASSERT_TRUE(match);
  // The five code points before the digits take nine bytes in UTF-8 (2+1+2+1+3), so 5 rules out
  // byte offsets.
  EXPECT_EQ(match->whole.begin, 5u);
  EXPECT_EQ(match->whole.end, 7u);
}

TEST(Regex, AlternativesAreTriedInOrder) {
  const Regex re(
      std::string_view("(\\d{2}:\\d{2}:\\d{2})|(\\d{2}:\\d{2})|(\\d{2}h\\d{2})|(\\d{2}h)"));
  const std::u32string subject = U"à 14:30:59";
  const auto match = re.find(subject);
  ASSERT_TRUE(match);
  // The second alternative would also match here, as "14:30". The three-part form wins only
  // because it is written first.
  EXPECT_EQ(match->text(subject), U"14:30:59");
  ASSERT_EQ(match->groups.size(), 4u);
  EXPECT_TRUE(match->groups[0]);
  EXPECT_FALSE(match->groups[1]);
  // group() numbers from 1 as the pattern does, while the vector starts at 0, so group 2 is
  // groups[1]. A group that took no part gives nullopt, not empty text.
  EXPECT_EQ(match->group(subject, 2), std::nullopt);
}

TEST(Regex, UnicodeWordBoundariesAndDigits) {
  const Regex runs(std::string_view("\\b\\d+\\b"));
  const std::u32string subject = U"salle 10, porte 12B, é5 5_ 7";
  std::vector<std::u32string> found;
  for (const Match& m : runs.find_all(subject)) found.emplace_back(m.text(subject));
  // The B, the é and the underscore are word characters, so no boundary separates them from the
  // digits beside them.
  EXPECT_EQ(found, (std::vector<std::u32string>{U"10", U"7"}));
}

TEST(Regex, ServiceClassesExcludeMarksAndNameTheWhitespaceList) {
  const Regex word(concat(U"^", kWordChar, U"+$"));
  EXPECT_TRUE(word.find(U"é_²½٣"));
  EXPECT_FALSE(word.find(U"e\u0301"));
  const Regex space(concat(U"^", kWhitespace, U"+$"));
  EXPECT_TRUE(space.find(U"\x1c\x1f \u00a0\u3000\u202f"));
  EXPECT_FALSE(space.find(U"\u200b"));
  const Regex non_word(concat(U"^", kNonWordChar, U"+"));
  const auto lead = non_word.find(U"- \u0301oui");
  ASSERT_TRUE(lead);
  // The dash, the space and the combining accent are all non-word characters; the run stops at the
  // "o", index 3.
  EXPECT_EQ(lead->whole.end, 3u);
}

// The pattern class and the predicate are one set: every code point up to
// past U+3000, and a few beyond, is in both or in neither.
TEST(Regex, WhitespaceClassAgreesWithTheWhitespacePredicate) {
  const Regex space(concat(U"^", kWhitespace, U"$"));
  std::vector<char32_t> points;
  for (char32_t c = 1; c <= 0x3010; ++c) points.push_back(c);
  // U+D7FF is the last code point before the surrogates and U+10FFFF the last of all. No surrogate
  // is listed, so each subject is valid UTF-32.
  for (char32_t c : {0xD7FFu, 0xFEFFu, 0xFFFDu, 0x10FFFFu}) points.push_back(c);
  for (char32_t c : points) {
    const std::u32string one(1, c);
    EXPECT_EQ(space.find(one).has_value(), unicode::is_whitespace(c))
        << "U+" << std::hex << unsigned(c);
  }
}

TEST(Regex, CaselessMatchingFoldsUnicodeCase) {
  const Regex re(std::string_view("^\\s*(ça concerne|bonjour)\\s*"), Options{.caseless = true});
  EXPECT_TRUE(re.find(U"ÇA CONCERNE ma facture"));
  EXPECT_TRUE(re.find(U"  BonJour"));
  EXPECT_FALSE(re.find(U"oui bonjour"));
}

TEST(Regex, MatchAtAndFullMatch) {
  const Regex re(std::string_view("ab"));
  EXPECT_TRUE(re.match_at(U"xab", 1));
  // match_at tries the given index alone: "ab" does stand at 1, but starting from 0 it is not
  // searched for.
  EXPECT_FALSE(re.match_at(U"xab", 0));
  EXPECT_TRUE(re.full_match(U"ab"));
  EXPECT_FALSE(re.full_match(U"abc"));
}

TEST(Regex, FindAllHandlesEmptyMatchesLikeFinditer) {
  const Regex re(std::string_view("a*"));
  const std::u32string subject = U"baa";
  std::vector<std::u32string> found;
  for (const Match& m : re.find_all(subject)) found.emplace_back(m.text(subject));
  // Nothing matches at the "b", giving an empty match at 0, then "aa" at 1 to 3, then an empty
  // match at the end. After an empty match the search has to move on, or it would find the same
  // one for ever.
  EXPECT_EQ(found, (std::vector<std::u32string>{U"", U"aa", U""}));
}

TEST(Regex, ReplaceAndSplit) {
  const Regex punctuation(std::string_view("[.,()]"));
  EXPECT_EQ(punctuation.replace_all(U"prix: 10 (TTC).", U""), U"prix: 10 TTC");
  const Regex digits(std::string_view("\\d+"));
  EXPECT_EQ(digits.replace_all(U"5 et 12",
                               [](const Match& m, std::u32string_view s) {
                                 return U"<" + std::u32string(m.text(s)) + U">";
                               }),
            U"<5> et <12>");
  const Regex euro(std::string_view("\\s*€\\s*|\\s*euros?\\s*"), Options{.caseless = true});
  const auto pieces = euro.split(U"5 EUROS €");
  // " EUROS " is one separator with its blanks and "€" the next, which leaves "5" and two empty
  // pieces. Empty pieces are kept.
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], U"5");
}

TEST(Regex, BadPatternNamesTheFault) {
  try {
    Regex re(std::string_view("(ab"));
    FAIL() << "compiled";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("(ab"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("offset"), std::string::npos) << e.what();
  }
}

TEST(Regex, OneCompiledPatternServesManyThreads) {
  const Regex re(std::string_view("\\b(\\d+)\\b"));
  std::vector<std::thread> threads;
  // Each thread adds to its own element and the totals are read after the joins, so the counters
  // need no lock. A subject yields 3 matches, since the 3 in "x3" has no boundary before it.
  std::vector<int> counts(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i)
        counts[t] += static_cast<int>(re.find_all(U"1 22 x3 444").size());
    });
  }
  for (auto& thread : threads) thread.join();
  for (int count : counts) EXPECT_EQ(count, 2000 * 3);
}

}  // namespace
}  // namespace corvanel::regex
