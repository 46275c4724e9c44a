// Intent prediction on a classifier of BERT-base size (12 layers, hidden 768,
// max_length 64): make_prediction as a whole, and split into tokenisation
// (prepare_data) and forward pass, for several thread settings, with one and
// with two requests at a time.
//
// The model (about 350 MB) is not committed: it is built on first use into
// models/ next to this executable (or $CORVANEL_BENCH_MODELS) by
// tools/model_kit/make_models.py, with Debian's /usr/bin/python3.
//
// Arguments of each benchmark: intra-op threads, BLAS threads.
//
// BM_Forward times one forward pass per model (the demo classifier and
// sentence encoder when demo/ holds them, the BERT-base-sized classifier)
// and per form (plain float32, optimised float32, bfloat16 on the
// optimised graph where the processor has it), in processor time of the
// calling thread, which other load on the machine disturbs little: the
// ratios between forms and the batch efficiency (8 single-row passes
// against one pass of 8 rows, both timed in the same run) are the figures
// to read.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "platform/torch/cpu_isa.h"
#include "platform/torch/forward_batcher.h"
#include "platform/torch/module.h"
#include "platform/torch/runtime_settings.h"
#include "services/intention_prediction.h"

namespace {

namespace fs = std::filesystem;
using corvanel::Intent_Prediction;

const char* kUtterance =
    "bonjour je voudrais payer ma facture de téléphone du mois de mars s'il vous plaît "
    "car j'ai reçu un rappel aujourd'hui et je ne comprends pas le montant";
// A request as voice assistants mostly send them (bench/load's /intent/ body).
const char* kShortUtterance = "bonjour, je voudrais prendre rendez-vous";

fs::path models_dir() {
  if (const char* dir = std::getenv("CORVANEL_BENCH_MODELS"); dir && *dir) return dir;
  return fs::read_symlink("/proc/self/exe").parent_path() / "models";
}

// Builds the model on first use; returns a registry loaded with it, whose
// concurrent calls are gathered into batches as the service does (`batched`)
// or each run alone.
std::unique_ptr<Intent_Prediction> load_registry(bool batched);

const Intent_Prediction& registry(bool batched = true) {
  static const std::unique_ptr<Intent_Prediction> gathered = load_registry(true);
  static const std::unique_ptr<Intent_Prediction> alone = load_registry(false);
  return batched ? *gathered : *alone;
}

std::unique_ptr<Intent_Prediction> load_registry(bool batched) {
  corvanel::inference::LoadOptions options;  // the service's batching defaults
  if (!batched) options.batching.max_batch = 1;
  return [&options] {
    const fs::path dir = models_dir();
    if (!fs::exists(dir / "bert_base_classifier" / "model.pt")) {
      std::cerr << "Building the BERT-base-sized classifier into " << dir << " ...\n";
      const std::string command = std::string("/usr/bin/python3 '") + CORVANEL_SOURCE_DIR +
                                  "/tools/model_kit/make_models.py' bert-base '" + dir.string() +
                                  "'";
      if (std::system(command.c_str()) != 0) {
        std::cerr << "Cannot build the benchmark model (" << command << ")\n";
        std::exit(1);
      }
    }
    const fs::path conf = dir / "intent_models.ini";
    std::ofstream(conf) << "[bert_base]\npath = " << (dir / "bert_base_classifier").string()
                        << "\nclasses = c0,c1,c2,c3,c4,c5,c6,c7\nmax_length = 64\n"
                           "activation = true\n";
    return std::make_unique<Intent_Prediction>(
        corvanel::read_intent_models(conf.string()),
        corvanel::BertTokenizerWrapper((dir / "vocab").string()), std::nullopt, options);
  }();
}

void configure(const benchmark::State& state) {
  corvanel::inference::apply_runtime_settings(
      {static_cast<int>(state.range(0)), static_cast<int>(state.range(1))});
}

void BM_MakePrediction(benchmark::State& state) {
  const Intent_Prediction& intents = registry();
  configure(state);
  for (auto _ : state) benchmark::DoNotOptimize(intents.make_prediction("bert_base", kUtterance));
}

// The two stages of make_prediction, timed apart: counters give the mean
// time of each per prediction and the tokenisation's share of the total.
void BM_PredictionStages(benchmark::State& state) {
  const Intent_Prediction& intents = registry();
  const corvanel::LoadedClassifier& classifier = intents.models().at("bert_base");
  configure(state);
  using Clock = std::chrono::steady_clock;
  Clock::duration tokenise{}, forward{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const corvanel::ClassifierInput input = intents.tokenizer_wrapper().prepare_data(
        kUtterance, classifier.max_length, classifier.padding);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(classifier.model->forward(input.named_inputs()));
    const auto t2 = Clock::now();
    tokenise += t1 - t0;
    forward += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  const double tokenise_us = std::chrono::duration<double, std::micro>(tokenise).count() / n;
  const double forward_us = std::chrono::duration<double, std::micro>(forward).count() / n;
  state.counters["tokenise_us"] = tokenise_us;
  state.counters["forward_us"] = forward_us;
  state.counters["tokenise_pct"] = 100.0 * tokenise_us / (tokenise_us + forward_us);
}

void BM_Tokenise(benchmark::State& state) {
  const Intent_Prediction& intents = registry();
  for (auto _ : state)
    benchmark::DoNotOptimize(intents.tokenizer_wrapper().prepare_data(kUtterance, 64));
}

void thread_settings(benchmark::internal::Benchmark* b) {
  b->ArgNames({"intra", "blas"});
  for (int intra : {1, 2})
    for (int blas : {1, 2}) b->Args({intra, blas});
  b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
}

// Requests at once on one model (1 and 16 threads, as connections would
// send them), gathered into batches (batched:1) or each run alone
// (batched:0), with 1 or 2 operator threads per pass (intra) and one BLAS
// thread:
// items_per_second is the throughput, the time the mean latency.
void BM_ConcurrentPredictions(benchmark::State& state) {
  const Intent_Prediction& intents = registry(state.range(0) != 0);
  corvanel::inference::apply_runtime_settings({static_cast<int>(state.range(1)), 1});
  for (auto _ : state) benchmark::DoNotOptimize(intents.make_prediction("bert_base", kUtterance));
  state.SetItemsProcessed(state.iterations());
}

// One forward pass of N rows (the long or the short utterance N times, as a
// gathered batch runs it), one operator and one BLAS thread: rows_per_cpu_second is the
// work one core gets through at each batch size. Processor time is little
// disturbed by other load on the machine, so the ratio between batch sizes
// says what gathering gains per core, and (times the cores) what 16
// concurrent requests can reach against one.
void BM_PassRows(benchmark::State& state) {
  const Intent_Prediction& intents = registry(false);
  const corvanel::LoadedClassifier& classifier = intents.models().at("bert_base");
  corvanel::inference::apply_runtime_settings({1, 1});
  const corvanel::ClassifierInput input =
      intents.tokenizer_wrapper().prepare_data(state.range(1) != 0 ? kShortUtterance : kUtterance,
                                               classifier.max_length, classifier.padding);
  const std::vector<corvanel::inference::NamedInput> row = input.named_inputs();
  const std::vector<const std::vector<corvanel::inference::NamedInput>*> rows(
      static_cast<std::size_t>(state.range(0)), &row);
  const std::vector<corvanel::inference::NamedInput> batch = corvanel::inference::stack_rows(rows);
  for (auto _ : state) benchmark::DoNotOptimize(classifier.model->forward(batch));
  state.counters["positions"] = static_cast<double>(input.length);
  state.counters["rows_per_cpu_second"] = benchmark::Counter(
      static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}

// Processor time of the calling thread, in microseconds.
double thread_cpu_us() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

struct ForwardModel {
  const char* name;
  fs::path path;  // empty: absent on this machine
};

// The models BM_Forward times, by its first argument.
const std::vector<ForwardModel>& forward_models() {
  static const std::vector<ForwardModel> models = [] {
    const fs::path demo = fs::path(CORVANEL_SOURCE_DIR) / "demo";
    std::vector<ForwardModel> found = {
        {"demo_classifier", demo / "models" / "intent_demo" / "model.pt"},
        {"demo_encoder", demo / "encoder" / "model.pt"},
        {"bert_base", models_dir() / "bert_base_classifier" / "model.pt"},
    };
    registry();  // builds the BERT-base-sized model when missing
    for (ForwardModel& model : found)
      if (!fs::exists(model.path)) model.path.clear();
    return found;
  }();
  return models;
}

// Rows of `length` positions, every one in use, token ids spread over the
// first hundred words of the vocabulary.
std::vector<corvanel::inference::NamedInput> forward_rows(std::size_t rows, std::size_t length) {
  std::vector<double> ids(rows * length), mask(rows * length, 1.0);
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<double>(5 + (i * 37) % 100);
  for (std::size_t r = 0; r < rows; ++r) {
    ids[r * length] = 2;               // [CLS] of the demo vocabularies
    ids[r * length + length - 1] = 3;  // [SEP]
  }
  const std::vector<std::int64_t> shape = {static_cast<std::int64_t>(rows),
                                           static_cast<std::int64_t>(length)};
  return {{"input_ids", shape, ids}, {"attention_mask", shape, mask}};
}

// Arguments: model (forward_models()), form (0 plain float32, 1 optimised
// float32, 2 bfloat16 on the optimised graph), positions per row.
// Counters: row_us, one row's pass; batch_row_us, a row's share of a pass
// of 8; batch_efficiency, their ratio (8 rows in one pass against 8 passes).
void BM_Forward(benchmark::State& state) {
  using corvanel::inference::LoadOptions;
  using corvanel::inference::Precision;
  const ForwardModel& model = forward_models().at(static_cast<std::size_t>(state.range(0)));
  if (model.path.empty()) {
    state.SkipWithError("model absent (scripts/demo_models builds demo/)");
    return;
  }
  const int form = static_cast<int>(state.range(1));
  if (form == 2 && !corvanel::inference::bfloat16_refusal().empty()) {
    state.SkipWithError(corvanel::inference::bfloat16_refusal().c_str());
    return;
  }
  corvanel::inference::apply_runtime_settings({1, 1});
  LoadOptions options;
  options.batching.max_batch = 1;
  options.optimize = form >= 1;
  options.precision = form == 2 ? Precision::kBFloat16 : Precision::kFloat32;
  const auto module = corvanel::inference::TorchModule::load(model.path.string(), options);
  const auto length = static_cast<std::size_t>(state.range(2));
  const auto one = forward_rows(1, length);
  const auto eight = forward_rows(8, length);
  const corvanel::inference::VariantDecision decision = module->decide_variant({one, eight});
  state.SetLabel(std::string(model.name) + ": " + corvanel::inference::describe(decision));

  double single_us = 0, batch_us = 0;
  for (auto _ : state) {
    const double t0 = thread_cpu_us();
    for (int i = 0; i < 8; ++i) benchmark::DoNotOptimize(module->forward(one));
    const double t1 = thread_cpu_us();
    benchmark::DoNotOptimize(module->forward(eight));
    batch_us += thread_cpu_us() - t1;
    single_us += t1 - t0;
  }
  const double passes = 8.0 * static_cast<double>(state.iterations());
  state.counters["row_us"] = single_us / passes;
  state.counters["batch_row_us"] = batch_us / passes;
  state.counters["batch_efficiency"] = single_us / batch_us;
}

BENCHMARK(BM_Forward)
    ->ArgNames({"model", "form", "positions"})
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}, {16, 48}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_Tokenise)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PassRows)
    ->ArgNames({"rows", "short"})
    ->ArgsProduct({{1, 2, 4, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK(BM_ConcurrentPredictions)
    ->ArgNames({"batched", "intra"})
    ->ArgsProduct({{0, 1}, {1, 2}})
    ->Threads(1)
    ->Threads(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5.0);
BENCHMARK(BM_PredictionStages)->Apply(thread_settings);
BENCHMARK(BM_MakePrediction)->Apply(thread_settings);
// Two requests at a time, as two worker threads would run them.
BENCHMARK(BM_MakePrediction)->Apply(thread_settings)->Threads(2);

}  // namespace
