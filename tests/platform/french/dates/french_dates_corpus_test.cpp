// The corpus of the French date reader: for each expected date, the surface
// forms callers use for it, read against a pinned "now"; and the texts that
// must give nothing. A row passes only when the whole text is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "french_dates_corpus.h"
#include "platform/french/dates/french_dates.h"

namespace corvanel::dateparse::french {
namespace {

using corpus::kNegativeRows;
using corpus::kNow;
using corpus::kPositiveRows;
using corpus::kRowsAtOtherNows;

std::string rule_of(std::string_view text, const LocalDateTime& now) {
  auto r = read(text, std::nullopt, now);
  return r ? std::string(r->rule) + " -> " + format_dmy(r->date) : "(nothing)";
}

TEST(FrenchDateCorpus, EveryFormGivesItsDate) {
  for (const corpus::Row& row : kPositiveRows) {
    auto date = parse(row.text, std::nullopt, kNow);
    EXPECT_EQ(date ? format_dmy(*date) : "(nothing)", row.expected)
        << "\"" << row.text << "\" (" << row.what << "), read by: " << rule_of(row.text, kNow);
  }
}

TEST(FrenchDateCorpus, FrenchLanguageListReadsTheSame) {
  const std::optional<std::vector<std::string>> fr = std::vector<std::string>{"fr"};
  for (const corpus::Row& row : kPositiveRows) {
    auto date = parse(row.text, fr, kNow);
    EXPECT_EQ(date ? format_dmy(*date) : "(nothing)", row.expected) << "\"" << row.text << "\"";
  }
}

TEST(FrenchDateCorpus, PeriodEndsAndOtherNows) {
  for (const corpus::RowAt& row : kRowsAtOtherNows) {
    auto date = parse(row.text, std::nullopt, row.now);
    EXPECT_EQ(date ? format_dmy(*date) : "(nothing)", row.expected)
        << "\"" << row.text << "\" on " << format_dmy(row.now.date) << " (" << row.what
        << "), read by: " << rule_of(row.text, row.now);
  }
}

TEST(FrenchDateCorpus, DatesOutsideTheYearsGiveNothing) {
  for (const corpus::NoDateRow& row : corpus::kNoDateAtRows) {
    EXPECT_FALSE(parse(row.text, std::nullopt, row.now).has_value())
        << "\"" << row.text << "\" on " << format_dmy(row.now.date) << " (" << row.what
        << ") was read by: " << rule_of(row.text, row.now);
    EXPECT_FALSE(read_date_and_clock(std::string(row.text) + " à 14h", std::nullopt, row.now))
        << "\"" << row.text << " à 14h\" on " << format_dmy(row.now.date);
  }
}

TEST(FrenchDateCorpus, DayExpressionFamiliesOnPinnedDays) {
  for (const corpus::FamilyRow& row : corpus::kFamilyRows) {
    auto date = parse(row.text, std::nullopt, row.now);
    EXPECT_EQ(date ? format_dmy(*date) : "(nothing)", row.expected)
        << row.family << ": \"" << row.text << "\" on " << format_dmy(row.now.date) << " ("
        << row.what << "), read by: " << rule_of(row.text, row.now);
  }
}

TEST(FrenchDateCorpus, NumbersAndWordsThatAreNoDatesGiveNothingOnAnyPinnedDay) {
  for (const LocalDateTime& now :
       {corpus::kWednesday, corpus::kSunday, corpus::kYearEnd, corpus::kLeapDay}) {
    for (const corpus::NegativeRow& row : corpus::kNotDateRows) {
      EXPECT_FALSE(parse(row.text, std::nullopt, now).has_value())
          << "\"" << row.text << "\" (" << row.what << ") on " << format_dmy(now.date)
          << " was read by: " << rule_of(row.text, now);
    }
  }
}

TEST(FrenchDateCorpus, NegativeFormsGiveNothing) {
  for (const corpus::NegativeRow& row : kNegativeRows) {
    EXPECT_FALSE(parse(row.text, std::nullopt, kNow).has_value())
        << "\"" << row.text << "\" (" << row.what << ") was read by: " << rule_of(row.text, kNow);
  }
}

}  // namespace
}  // namespace corvanel::dateparse::french
