// One NumberToWordsConverter shared by several request threads: every
// rendering gives what a single thread gets. Run under ThreadSanitizer by
// `scripts/test --tsan`.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "services/prompts.h"

namespace corvanel {
namespace {

TEST(ConcurrentRenderings, SharedConverterAgreesWithOneThread) {
  const NumberToWordsConverter converter;
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"phone", "Appelez le 0612345678"}, {"time", "rendez-vous à 08h15"},
      {"text", "il reste 1250 places"},   {"mail", "jean.dupont@exemple.fr"},
      {"amont", "1234,56"},               {"digits_1", "123456"},
      {"digits_2", "123456"},             {"digits_3", "123456"},
      {"digits", "98765"},                {"spell", "Zoé-42"},
      {"code", "AB12CD"},                 {"inconnu", "3 pommes"}};
  std::vector<std::string> expected;
  for (const auto& [type, text] : inputs) expected.push_back(converter.convertir_texte(text, type));

  constexpr int kThreads = 6;
  constexpr int kRounds = 40;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
          const std::size_t k = (i + static_cast<std::size_t>(t)) % inputs.size();
          if (converter.convertir_texte(inputs[k].second, inputs[k].first) != expected[k])
            ++mismatches;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace corvanel
