// Time per call of the French date reader alone, on every line of its
// corpus (positive and negative), now pinned. Target: under 20 µs per call.
//   build/bench/french_dates_bench --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../tests/platform/dateparse/french_dates_corpus.h"
#include "platform/dateparse/french_dates.h"

namespace {

using namespace corvanel::dateparse::french;

// One benchmark per corpus line, named by its text.
void BM_ReadLine(benchmark::State& state, std::string_view text) {
  for (auto _ : state) benchmark::DoNotOptimize(parse(text, std::nullopt, corpus::kNow));
}

// The whole corpus in one loop: the mean per call is the figure to compare
// with the target.
void BM_WholeCorpus(benchmark::State& state) {
  std::vector<std::string_view> lines;
  for (const auto& row : corpus::kPositiveRows) lines.push_back(row.text);
  for (const auto& row : corpus::kNegativeRows) lines.push_back(row.text);
  for (auto _ : state)
    for (std::string_view line : lines)
      benchmark::DoNotOptimize(parse(line, std::nullopt, corpus::kNow));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
  state.counters["time_per_call"] =
      benchmark::Counter(static_cast<double>(state.iterations() * lines.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WholeCorpus);

const bool kRegistered = [] {
  for (const auto& row : corpus::kPositiveRows)
    benchmark::RegisterBenchmark(("BM_ReadLine/" + std::string(row.text)).c_str(), BM_ReadLine,
                                 row.text);
  for (const auto& row : corpus::kNegativeRows)
    benchmark::RegisterBenchmark(("BM_ReadLine/not:" + std::string(row.text)).c_str(), BM_ReadLine,
                                 row.text);
  return true;
}();

}  // namespace
