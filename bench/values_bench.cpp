// Time per utterance of the spoken value reader: 20 words holding two
// values, every type asked; and the number reader alone. Run with
// --benchmark_repetitions=9 --benchmark_report_aggregates_only=true for the
// median.
#include <benchmark/benchmark.h>

#include <string>

#include "services/values.h"

namespace {

const corvanel::SpokenValues& reader() {
  static const corvanel::SpokenValues instance;
  return instance;
}

void BM_Values(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(reader().read(text, {}));
}
// 20 words, a phone and an amount.
BENCHMARK_CAPTURE(BM_Values, phone_and_amount_20_words,
                  std::string("bonjour euh mon numéro c'est le zéro six douze trente-quatre "
                              "cinquante-six soixante-dix-huit et j'ai payé quatre-vingt-neuf "
                              "euros quatre-vingt-dix hier"));
// 20 words, an address and yes.
BENCHMARK_CAPTURE(BM_Values, email_and_yes_20_words,
                  std::string("oui alors mon adresse c'est claire point martin arobase free point "
                              "fr et je vous écoute pour la suite"));

void BM_NumbersOnly(benchmark::State& state, const std::string& text) {
  const std::vector<corvanel::ValueType> types{corvanel::ValueType::kNumber};
  for (auto _ : state) benchmark::DoNotOptimize(reader().read(text, types));
}
BENCHMARK_CAPTURE(BM_NumbersOnly, one_number, std::string("moins un million deux cent mille"));

}  // namespace
