// Time per line of the period finder on every line of its corpus (positive
// rows at their pinned nows, and the negative rows): the median and the
// slowest line, and the mean over the whole corpus.
//   build/bench/french_periods_bench --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "../tests/platform/french/dates/french_periods_corpus.h"
#include "platform/french/dates/french_periods.h"

namespace {

using namespace corvanel::dateparse::french;

struct Line {
  std::string_view text;
  LocalDateTime now;
};

std::vector<Line> corpus_lines() {
  std::vector<Line> lines;
  for (const auto& row : period_corpus::kRows) lines.push_back({row.text, row.now});
  for (const auto& row : period_corpus::kNegativeRows)
    lines.push_back({row.text, period_corpus::kWednesday});
  return lines;
}

// Each iteration times every line (the best of a few rounds of 20 calls,
// so that a preemption on a loaded machine does not count) and reports the
// median and the slowest line, in microseconds per call.
void BM_PerLine(benchmark::State& state) {
  const std::vector<Line> lines = corpus_lines();
  constexpr int kCalls = 20;
  constexpr int kRounds = 5;
  std::vector<double> per_line(lines.size());
  std::string slowest;
  for (auto _ : state) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      double best = 1e300;
      for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < kCalls; ++k)
          benchmark::DoNotOptimize(find_periods(lines[i].text, lines[i].now));
        const std::chrono::duration<double, std::micro> spent =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, spent.count() / kCalls);
      }
      per_line[i] = best;
    }
  }
  std::vector<double> sorted = per_line;
  std::sort(sorted.begin(), sorted.end());
  const auto slowest_at = std::max_element(per_line.begin(), per_line.end()) - per_line.begin();
  state.counters["lines"] = static_cast<double>(lines.size());
  state.counters["median_us"] = sorted[sorted.size() / 2];
  state.counters["slowest_us"] = sorted.back();
  state.SetLabel("slowest: " + std::string(lines[slowest_at].text));
}
BENCHMARK(BM_PerLine)->Iterations(3)->Unit(benchmark::kMillisecond);

// The whole corpus in one loop: the mean per call.
void BM_WholeCorpus(benchmark::State& state) {
  const std::vector<Line> lines = corpus_lines();
  for (auto _ : state)
    for (const Line& line : lines) benchmark::DoNotOptimize(find_periods(line.text, line.now));
  state.counters["time_per_call"] =
      benchmark::Counter(static_cast<double>(state.iterations() * lines.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WholeCorpus);

// A long text: many words that open periods without completing one, and
// ordinary words; the time per byte should not grow with the size.
void BM_LongText(benchmark::State& state) {
  std::string text;
  while (text.size() < static_cast<std::size_t>(state.range(0)))
    text += "je serai là du lundi au jeudi puis à partir de la salle 12, merci des gens ";
  for (auto _ : state) benchmark::DoNotOptimize(find_periods(text, period_corpus::kWednesday));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LongText)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
