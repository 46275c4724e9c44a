// Date analysis of a 20-word French utterance: parse_date_entities over a
// pipeline that finds nothing (fr_date_none), so what is timed is the
// service's own work: lower-casing, the date-expression scan, the date
// reader on each expression found, the second pass and masking.
//
// Run from the repository root (the pipelines are test fixtures):
//   build/bench/date_entities_bench
#include <benchmark/benchmark.h>

#include <cstdint>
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

// Many distinct date expressions in one large utterance: "dans 1000 jours,
// dans 1001 jours, ..." up to state.range(0) bytes, over the pipeline that
// finds nothing. Every count is a match of the date-expression pattern, a
// record and a detected date of its own, so what grows here is the work of
// the duplicate filter, the second pass and the filter of detected dates;
// the bytes per second say how that work scales (it should stay flat from
// 64 KiB to 1 MiB).
std::string distinct_counts(std::size_t bytes) {
  std::string text;
  text.reserve(bytes + 32);
  for (long n = 1000; text.size() < bytes; ++n) text += "dans " + std::to_string(n) + " jours, ";
  return text;
}

void BM_ParseDateEntitiesDistinctCounts(benchmark::State& state) {
  const std::string text = distinct_counts(static_cast<std::size_t>(state.range(0)));
  const auto first = extraction().parse_date_entities(text, "fr", "date");
  if (!first) {
    state.SkipWithError("fr_date did not load: run from the repository root");
    return;
  }
  state.counters["dates"] = static_cast<double>(first->parsed_datetime.size());
  for (auto _ : state)
    benchmark::DoNotOptimize(extraction().parse_date_entities(text, "fr", "date"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseDateEntitiesDistinctCounts)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
