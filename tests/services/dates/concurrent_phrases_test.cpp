// One DateConverter shared by several request threads: every phrase, with
// its French day and month names, is what a single thread gets. Run under
// ThreadSanitizer by `scripts/test --tsan`.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "services/date_converter.h"
#include "support/concurrent_rounds.h"

namespace corvanel {
namespace {

TEST(ConcurrentPhrases, SharedConverterAgreesWithOneThread) {
  const DateConverter converter([] { return DateConverter::Ymd{2024, 5, 17}; });
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"2024-05-18", "date_s"},           {"2024-05-20", "date_y"},
      {"2024-06-03", "date_m"},           {"2024-05-24T14:30:00", "datetime_d"},
      {"18 mai 2024 à 9h", "datetime_y"}, {"pas une date", "date"},
      {"2024-05-14", "date_d"},           {"2024-05-17", "autre"}};
  std::vector<std::string> expected;
  for (const auto& [text, type] : inputs)
    expected.push_back(converter.description_relative(text, type));

  EXPECT_EQ(testing::failures_across_threads(
                inputs.size(),
                [&](std::size_t k) {
                  return converter.description_relative(inputs[k].first, inputs[k].second) ==
                             expected[k] &&
                         converter.translate_day("Friday") == "vendredi";
                }),
            0);
}

}  // namespace
}  // namespace corvanel
