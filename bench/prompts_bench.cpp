// Time per call of utterance normalisation, number words and every spoken
// rendering type.
#include <benchmark/benchmark.h>

#include <string>

#include "services/prompts.h"
#include "utils/text.h"

namespace {

const corvanel::NumberToWordsConverter& converter() {
  static const corvanel::NumberToWordsConverter instance;
  return instance;
}

void BM_CleanText(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(corvanel::clean_text(text));
}
BENCHMARK_CAPTURE(BM_CleanText, ascii, std::string("Bonjour, je veux payer ma facture (TTC) !"));
BENCHMARK_CAPTURE(BM_CleanText, accented,
                  std::string("Ça concerne ma facture d’électricité: 10€ à régler, ÉTÉ 2024"));

void BM_NumberWords(benchmark::State& state, const std::string& digits) {
  for (auto _ : state) benchmark::DoNotOptimize(converter().convertir_nombre_en_lettres(digits));
}
BENCHMARK_CAPTURE(BM_NumberWords, n21, std::string("21"));
BENCHMARK_CAPTURE(BM_NumberWords, n1234, std::string("1234"));
BENCHMARK_CAPTURE(BM_NumberWords, n999999, std::string("999999"));
BENCHMARK_CAPTURE(BM_NumberWords, n1234567890, std::string("1234567890"));
BENCHMARK_CAPTURE(BM_NumberWords, digits40,
                  std::string("1234567890123456789012345678901234567890"));

void BM_Rendering(benchmark::State& state, const std::string& type, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(converter().convertir_texte(text, type));
}
BENCHMARK_CAPTURE(BM_Rendering, phone, std::string("phone"),
                  std::string("Appelez le 0612345678 ou le 0798765432"));
BENCHMARK_CAPTURE(BM_Rendering, time, std::string("time"),
                  std::string("rendez-vous à 08h15 demain"));
BENCHMARK_CAPTURE(BM_Rendering, text, std::string("text"),
                  std::string("Votre code est 1234 et votre numéro 0612345678"));
BENCHMARK_CAPTURE(BM_Rendering, mail, std::string("mail"), std::string("jean.dupont@mail-box.fr"));
BENCHMARK_CAPTURE(BM_Rendering, amont, std::string("amont"), std::string("12.50 €"));
BENCHMARK_CAPTURE(BM_Rendering, digits_1, std::string("digits_1"), std::string("0612345678"));
BENCHMARK_CAPTURE(BM_Rendering, digits_2, std::string("digits_2"), std::string("0612345678"));
BENCHMARK_CAPTURE(BM_Rendering, digits_3, std::string("digits_3"), std::string("0612345678"));
BENCHMARK_CAPTURE(BM_Rendering, digits, std::string("digits"), std::string("0612345678"));
BENCHMARK_CAPTURE(BM_Rendering, spell, std::string("spell"), std::string("AB12-cd"));
BENCHMARK_CAPTURE(BM_Rendering, code, std::string("code"), std::string("AB12-cd"));

}  // namespace
