// One NumberToWordsConverter shared by several request threads: every
// rendering gives what a single thread gets. Run under ThreadSanitizer by
// `scripts/test --tsan`.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "services/prompts.h"
#include "support/concurrent_rounds.h"

namespace corvanel {
namespace {

TEST(ConcurrentRenderings, SharedConverterAgreesWithOneThread) {
  // Const, so the threads can only reach its const methods; the test checks that these agree when
  // they run at the same time.
  const NumberToWordsConverter converter;
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"phone", "Appelez le 0612345678"},
      {"time", "rendez-vous à 08h15"},
      {"text", "il reste 1250 places"},
      {"mail", "jean.dupont@exemple.fr"},
      {"amont", "1234,56"},
      {"digits_1", "123456"},
      {"digits_2", "123456"},
      {"digits_3", "123456"},
      {"digits", "98765"},
      {"spell", "Zoé-42"},
      {"code", "AB12CD"},
      {"inconnu", "3 pommes"}};
  // Filled completely before any thread starts and only read afterwards, so the threads need no
  // lock on it. expected[k] belongs to inputs[k].
  std::vector<std::string> expected;
  for (const auto& [type, text] : inputs) expected.push_back(converter.convertir_texte(text, type));

  EXPECT_EQ(testing::failures_across_threads(inputs.size(),
                                             [&](std::size_t k) {
                                               // The pairs hold type then text while
                                               // convertir_texte takes text then type, hence second
                                               // before first. Both are strings, so swapping them
                                               // would still compile.
                                               return converter.convertir_texte(inputs[k].second,
                                                                                inputs[k].first) ==
                                                      expected[k];
                                             }),
            0);
}

}  // namespace
}  // namespace corvanel
