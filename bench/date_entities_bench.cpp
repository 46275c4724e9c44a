// Date analysis of a 20-word French utterance: parse_date_entities over a
// pipeline that finds nothing (fr_date_none), so what is timed is the
// service's own work: lower-casing, the date-expression scan, the date
// reader on each expression found, the second pass and masking.
//
// Run from the repository root (the pipelines are test fixtures):
//   build/bench/date_entities_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "services/entities_extraction.h"
#include "services/entities_models.h"

namespace {

namespace fs = std::filesystem;

// 20 words, with three date expressions the scan finds.
const char* kUtterance =
    "bonjour je voudrais un rendez-vous demain matin ou sinon après-demain ou dans 3 jours "
    "pour parler avec mon conseiller merci";

const corvanel::EntityExtraction& extraction() {
  static const std::unique_ptr<corvanel::EntityExtraction> instance = [] {
    const fs::path list = fs::temp_directory_path() / "corvanel_date_entities_bench.ini";
    std::ofstream(list) << "[ner_models]\nfr_date = tests/data/ner/fr_date_none\n";
    auto models = std::make_shared<const corvanel::EntitiesModels>(list.string());
    fs::remove(list);
    return std::make_unique<corvanel::EntityExtraction>(models);
  }();
  return *instance;
}

void BM_ParseDateEntities(benchmark::State& state) {
  const corvanel::EntityExtraction& e = extraction();
  const std::string text(kUtterance);
  auto first = e.parse_date_entities(text, "fr", "date");
  if (!first) {
    state.SkipWithError("fr_date did not load: run from the repository root");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(e.parse_date_entities(text, "fr", "date"));
}
BENCHMARK(BM_ParseDateEntities)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
