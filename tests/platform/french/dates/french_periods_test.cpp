// The period finder: the corpus of periods at pinned nows, texts that hold
// none, periods found inside sentences with their places, and the rules'
// own contracts (longest match, no overlap, bounded work per word).
#include "platform/french/dates/french_periods.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "french_periods_corpus.h"
#include "platform/unicode/utf8.h"

namespace corvanel::dateparse::french {
namespace {

using period_corpus::kNegativeRows;
using period_corpus::kRows;
using period_corpus::kWednesday;

std::string bound(const std::optional<Date>& d) { return d ? format_dmy(*d) : "open"; }

// "start .. end (rule) [text]" of every period found, for messages.
std::string describe(const std::vector<Period>& found) {
  std::string out;
  for (const Period& p : found)
    out +=
        bound(p.start) + " .. " + bound(p.end) + " (" + std::string(p.rule) + ") [" + p.text + "] ";
  return out.empty() ? "(nothing)" : out;
}

TEST(FrenchPeriodCorpus, EveryRowIsOneWholePeriod) {
  for (const period_corpus::Row& row : kRows) {
    const auto found = find_periods(row.text, row.now);
    const std::string where = "\"" + std::string(row.text) + "\" on " + format_dmy(row.now.date) +
                              " (" + std::string(row.what) + "): " + describe(found);
    ASSERT_EQ(found.size(), 1u) << where;
    EXPECT_EQ(found[0].text, row.text) << where;
    EXPECT_EQ(bound(found[0].start), row.start) << where;
    EXPECT_EQ(bound(found[0].end), row.end) << where;
  }
}

TEST(FrenchPeriodCorpus, NegativeTextsHoldNoPeriod) {
  for (const period_corpus::NegativeRow& row : kNegativeRows)
    EXPECT_TRUE(find_periods(row.text, kWednesday).empty())
        << "\"" << row.text << "\" (" << row.what
        << "): " << describe(find_periods(row.text, kWednesday));
}

TEST(FrenchPeriodCorpus, PeriodsOutsideTheYearsAreNone) {
  for (const period_corpus::NegativeRowAt& row : period_corpus::kOutsideTheYearsRows) {
    std::vector<Period> found;
    ASSERT_NO_THROW(found = find_periods(row.text, row.now)) << row.text;
    EXPECT_TRUE(found.empty()) << "\"" << row.text << "\" on " << format_dmy(row.now.date) << " ("
                               << row.what << "): " << describe(found);
  }
}

TEST(FrenchPeriods, OnlyADayTheEndsMonthLacksMovesToTheMonthBefore) {
  // 3 April 2025 is a Thursday and 3 March a Monday: "lundi 3" fails in
  // April for its weekday, which is no reason to start in March.
  for (const Period& p : find_periods("du lundi 3 au 7 avril", kWednesday))
    EXPECT_NE(bound(p.start), "03-03-2025") << describe({p});
}

TEST(FrenchPeriods, FoundInsideSentencesWithTheirPlaces) {
  struct Row {
    std::string what, text;
    std::vector<std::string> texts;
    std::vector<Span> spans;
  };
  const std::vector<Row> rows = {
      {"words around", "je serai absent du 3 au 7 juin, merci", {"du 3 au 7 juin"}, {{16, 30}}},
      {"two periods",
       "fermé cette semaine et ouvert à partir de lundi.",
       {"cette semaine", "à partir de lundi"},
       {{6, 19}, {30, 47}}},
      {"accents count one code point each", "Ça ira dès jeudi", {"dès jeudi"}, {{7, 16}}},
      {"longest wins: a range, not its open start",
       "à partir du 17 jusqu'au 21 avril",
       {"à partir du 17 jusqu'au 21 avril"},
       {{0, 32}}},
      {"a single day in the middle stays out",
       "le 3 juin puis en juillet",
       {"en juillet"},
       {{15, 25}}},
  };
  for (const Row& row : rows) {
    const auto found = find_periods(row.text, kWednesday);
    ASSERT_EQ(found.size(), row.texts.size()) << row.what << ": " << describe(found);
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].text, row.texts[i]) << row.what;
      EXPECT_EQ(found[i].span, row.spans[i]) << row.what;
    }
  }
}

TEST(FrenchPeriods, RangesWhoseEndCannotFollowTheStartAreNoPeriod) {
  // "hier" cannot be read after "demain", whatever the now.
  EXPECT_TRUE(find_periods("de demain à hier", kWednesday).empty());
}

TEST(FrenchPeriods, ALongTextIsReadWordByWord) {
  // Many openings that never complete, and periods far into the text: each
  // is still found, in order (the work per word is bounded).
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "du du entre à partir de jusqu'au ";
  text += "du 3 au 7 juin ";
  for (int i = 0; i < 20000; ++i) text += "salle 12 ";
  text += "ce week-end";
  const auto found = find_periods(text, kWednesday);
  ASSERT_EQ(found.size(), 2u) << describe(found);
  EXPECT_EQ(found[0].text, "du 3 au 7 juin");
  EXPECT_EQ(found[1].text, "ce week-end");
  EXPECT_EQ(found[1].span.end, unicode::to_u32(text).size());
}

TEST(FrenchPeriods, IllFormedTextIsReadAroundItsBadBytes) {
  const std::string text = "\xC3 du 3 au 7 juin \xFF";
  const auto found = find_periods(text, kWednesday);
  ASSERT_EQ(found.size(), 1u) << describe(found);
  EXPECT_EQ(found[0].span, (Span{2, 16}));
}

}  // namespace
}  // namespace corvanel::dateparse::french
