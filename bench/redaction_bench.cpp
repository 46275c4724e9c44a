// The lenient redaction rules over texts as large as /intent/ takes, made of
// what each rule reads furthest or gives up on last: time per MiB of text
// at three sizes, so that work growing faster than the text shows as a
// per-MiB figure that rises with the size.
//   BM_Rules/<unit>       find_by_redaction_rules alone
//   BM_Values/<unit>      the /values readers alone, over the types that
//                         redaction asks them for
//   BM_Redactor/<unit>    PredictionRedactor::redact_normalised without a
//                         pipeline: the /values readers, case numbers and
//                         the rules, mapped onto the normalised text
// Units:
//   digits     "un deux ": one run of digits the length of the text
//   dotted     "jean point ": address parts that never reach an at sign
//   letters    "a y 1 ": letters and digits that never make a code
//   addresses  "jean point dupont arobase orange point fr et ": many finds
//   plain      "je voudrais deux billets pour demain ": nothing found
// The counter s_per_MiB is the time of one call divided by the text's size
// in MiB. Run: build/bench/redaction_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/unicode/utf8.h"
#include "services/entities_extraction.h"
#include "services/entities_models.h"
#include "services/prediction_redaction.h"
#include "services/redaction_rules.h"
#include "services/values.h"

namespace {

namespace fs = std::filesystem;

constexpr double kMiB = 1024.0 * 1024.0;

std::string repeated(const std::string& unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes);
  while (out.size() + unit.size() <= bytes) out += unit;
  return out;
}

void per_mib(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["s_per_MiB"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(bytes) / kMiB,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const corvanel::PredictionRedactor& redactor() {
  static const auto instance = [] {
    const fs::path list = fs::temp_directory_path() / "corvanel_redaction_bench.ini";
    std::ofstream(list) << "[ner_models]\n";
    auto models = std::make_shared<const corvanel::EntitiesModels>(list.string());
    fs::remove(list);
    return std::make_unique<corvanel::PredictionRedactor>(
        std::make_shared<const corvanel::SpokenValues>(),
        std::make_shared<const corvanel::EntityExtraction>(models));
  }();
  return *instance;
}

void BM_Rules(benchmark::State& state, const std::string& unit) {
  const std::u32string text =
      corvanel::unicode::to_u32(repeated(unit, static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(corvanel::find_by_redaction_rules(text));
  per_mib(state, text.size());
}

void BM_Values(benchmark::State& state, const std::string& unit) {
  const std::string text = repeated(unit, static_cast<std::size_t>(state.range(0)));
  using corvanel::ValueType;
  const std::vector<ValueType> types{ValueType::kPhone, ValueType::kEmail,      ValueType::kAmount,
                                     ValueType::kCode,  ValueType::kPostalCode, ValueType::kNumber};
  const corvanel::SpokenValues values;
  for (auto _ : state) benchmark::DoNotOptimize(values.read(text, types));
  per_mib(state, text.size());
}

void BM_Redactor(benchmark::State& state, const std::string& unit) {
  const std::string text = repeated(unit, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(redactor().redact_normalised(text));
  per_mib(state, text.size());
}

#define SIZES RangeMultiplier(4)->Range(64 << 10, 1 << 20)->Unit(benchmark::kMillisecond)
BENCHMARK_CAPTURE(BM_Rules, digits, std::string("un deux "))->SIZES;
BENCHMARK_CAPTURE(BM_Rules, dotted, std::string("jean point "))->SIZES;
BENCHMARK_CAPTURE(BM_Rules, letters, std::string("a y 1 "))->SIZES;
BENCHMARK_CAPTURE(BM_Rules, addresses, std::string("jean point dupont arobase orange point fr et "))
    ->SIZES;
BENCHMARK_CAPTURE(BM_Rules, plain, std::string("je voudrais deux billets pour demain "))->SIZES;
BENCHMARK_CAPTURE(BM_Values, digits, std::string("un deux "))->SIZES;
BENCHMARK_CAPTURE(BM_Values, letters, std::string("a y 1 "))->SIZES;
BENCHMARK_CAPTURE(BM_Values, plain, std::string("je voudrais deux billets pour demain "))->SIZES;
BENCHMARK_CAPTURE(BM_Redactor, digits, std::string("un deux "))->SIZES;
BENCHMARK_CAPTURE(BM_Redactor, dotted, std::string("jean point "))->SIZES;
BENCHMARK_CAPTURE(BM_Redactor, letters, std::string("a y 1 "))->SIZES;
BENCHMARK_CAPTURE(BM_Redactor, addresses,
                  std::string("jean point dupont arobase orange point fr et "))
    ->SIZES;
BENCHMARK_CAPTURE(BM_Redactor, plain, std::string("je voudrais deux billets pour demain "))->SIZES;

}  // namespace
