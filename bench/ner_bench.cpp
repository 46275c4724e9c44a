// Entity extraction costs: spoken hour reading (transformer_heure) on each
// form it reads, and a pipeline run on a 20-word French utterance, rules
// only and with a token classifier the size of a demo model (4 layers,
// hidden 256, max_length 64).
//
// The demo-sized pipeline (about 14 MB) is not committed: it is built on
// first use into models/ next to this executable (or
// $CORVANEL_BENCH_MODELS) by tools/model_kit/make_ner.py, with Debian's
// /usr/bin/python3. Its weights are random: the spans it finds mean
// nothing, the time it takes is the point.
//
// Run from the repository root (the ruler pipeline is a test fixture):
//   build/bench/ner_bench
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ner/pipeline.h"
#include "platform/torch/module.h"
#include "platform/torch/runtime_settings.h"
#include "services/entities_hours.h"

namespace {

namespace fs = std::filesystem;
using corvanel::ner::Pipeline;

// 20 words, with dates and hours for the rules to find.
const char* kUtterance =
    "bonjour je voudrais prendre rendez-vous demain matin vers 14h30 ou lundi prochain "
    "à 15 h pour parler avec mon conseiller";

constexpr std::array<std::string_view, 20> kHourTexts{
    "quinze heures",
    "Quinze Heures",
    "une heure",
    "7h",
    "14h30",
    "14 heures 30 minutes",
    "3 heures 10 minutes",
    "douze heures 5",
    "9h 05",
    "trois heures et quart",
    "trois heures et demie",
    "trois heures moins le quart",
    "0 h moins le quart",
    "dix-sept heures",
    "vingt-et-un h",
    "vingt heures",
    "midi",
    "à midi",
    "123h",
    "vingt-deux heures trente",
};

void BM_TransformerHeure(benchmark::State& state) {
  const std::string text(kHourTexts[static_cast<std::size_t>(state.range(0))]);
  corvanel::transformer_heure(text);  // compiles the grammar outside the timing
  for (auto _ : state) benchmark::DoNotOptimize(corvanel::transformer_heure(text));
  state.SetLabel(text);
}
BENCHMARK(BM_TransformerHeure)
    ->DenseRange(0, static_cast<int>(kHourTexts.size()) - 1)
    ->Unit(benchmark::kNanosecond);

void BM_RulerPipeline(benchmark::State& state) {
  static const Pipeline pipeline = Pipeline::load("tests/data/ner/fr_date_ruler");
  std::size_t spans = 0;
  for (auto _ : state) {
    const auto found = pipeline.run(kUtterance);
    spans = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["spans"] = static_cast<double>(spans);
}
BENCHMARK(BM_RulerPipeline)->Unit(benchmark::kMicrosecond);

fs::path models_dir() {
  if (const char* dir = std::getenv("CORVANEL_BENCH_MODELS"); dir && *dir) return dir;
  return fs::read_symlink("/proc/self/exe").parent_path() / "models";
}

// Builds the demo-sized pipeline on first use and loads it.
const Pipeline& demo_pipeline() {
  static const Pipeline instance = [] {
    const fs::path dir = models_dir() / "ner_demo_tagger";
    if (!fs::exists(dir / "ner" / "model.pt")) {
      std::cerr << "Building the demo-sized entity pipeline into " << dir << " ...\n";
      const std::string command =
          std::string("/usr/bin/python3 -c \"import sys, pathlib; sys.path.insert(0, '") +
          CORVANEL_SOURCE_DIR +
          "/tools/model_kit'); import make_ner; "
          "make_ner.write_demo_tagger_pipeline(pathlib.Path('" +
          dir.string() + "'))\"";
      if (std::system(command.c_str()) != 0) {
        std::cerr << "Cannot build the benchmark pipeline (" << command << ")\n";
        std::exit(1);
      }
    }
    return Pipeline::load(dir.string());
  }();
  return instance;
}

// The model alone, on `state.range(0)` tokens (the utterance is about 30
// word pieces), at one thread each: the pipeline's share that the model
// takes, the rest being tokenisation and span decoding.
void BM_DemoForward(benchmark::State& state) {
  demo_pipeline();  // builds the model when missing
  static const std::unique_ptr<corvanel::inference::TorchModule> model =
      corvanel::inference::TorchModule::load(
          (models_dir() / "ner_demo_tagger" / "ner" / "model.pt").string());
  corvanel::inference::apply_runtime_settings({1, 1});
  const std::int64_t length = state.range(0);
  const std::vector<corvanel::inference::NamedInput> inputs{
      {"input_ids", {1, length}, std::vector<std::int64_t>(static_cast<std::size_t>(length), 100)},
      {"attention_mask",
       {1, length},
       std::vector<std::int64_t>(static_cast<std::size_t>(length), 1)},
  };
  for (auto _ : state) benchmark::DoNotOptimize(model->forward(inputs).rows);
}
BENCHMARK(BM_DemoForward)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: intra-op threads, BLAS threads.
void BM_DemoPipeline(benchmark::State& state) {
  const Pipeline& pipeline = demo_pipeline();
  corvanel::inference::apply_runtime_settings(
      {static_cast<int>(state.range(0)), static_cast<int>(state.range(1))});
  for (auto _ : state) benchmark::DoNotOptimize(pipeline.run(kUtterance).size());
}
BENCHMARK(BM_DemoPipeline)
    ->ArgNames({"intra", "blas"})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
