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

// An extraction whose "fr_date" pipeline is the directory `pipeline`.
std::unique_ptr<corvanel::EntityExtraction> extraction_over(const std::string& pipeline) {
  const fs::path list = fs::temp_directory_path() / "corvanel_date_entities_bench.ini";
  std::ofstream(list) << "[ner_models]\nfr_date = " << pipeline << "\n";
  auto models = std::make_shared<const corvanel::EntitiesModels>(list.string());
  fs::remove(list);
  return std::make_unique<corvanel::EntityExtraction>(models);
}

const corvanel::EntityExtraction& extraction() {
  static const auto instance = extraction_over("tests/data/ner/fr_date_none");
  return *instance;
}

void run(benchmark::State& state, const corvanel::EntityExtraction& e, const char* utterance) {
  const std::string text(utterance);
  auto first = e.parse_date_entities(text, "fr", "date");
  if (!first) {
    state.SkipWithError("fr_date did not load: run from the repository root");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(e.parse_date_entities(text, "fr", "date"));
}

void BM_ParseDateEntities(benchmark::State& state) { run(state, extraction(), kUtterance); }
BENCHMARK(BM_ParseDateEntities)->Unit(benchmark::kMicrosecond);

// The same over the demo date pipeline (demo/models/ner/fr_date, made by
// scripts/demo_models: its entity ruler of some 600 patterns, then its token
// classifier), with the utterance of bench/load's /entities date request:
// what one such request costs beyond HTTP.
void BM_ParseDateEntitiesDemoPipeline(benchmark::State& state) {
  if (!fs::exists("demo/models/ner/fr_date/pipeline.json")) {
    state.SkipWithError("no demo/models/ner/fr_date: run scripts/demo_models");
    return;
  }
  static const auto demo = extraction_over("demo/models/ner/fr_date");
  run(state, *demo, "rendez-vous lundi prochain à 15h.");
}
BENCHMARK(BM_ParseDateEntitiesDemoPipeline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
