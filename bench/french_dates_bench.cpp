// Time per call of the French date reader alone, on every line of its
// corpus (positive, family and negative rows), each read on its own pinned
// day. Targets: under 5 µs per line at the median, under 20 µs for the
// slowest line.
//   build/bench/french_dates_bench --benchmark_filter='WholeCorpus|PerLine'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "../tests/platform/french/dates/french_dates_corpus.h"
#include "platform/french/dates/french_dates.h"

namespace {

using namespace corvanel::dateparse::french;

struct Line {
  std::string_view text;
  LocalDateTime now;
};

std::vector<Line> corpus_lines() {
  std::vector<Line> lines;
  for (const auto& row : corpus::kPositiveRows) lines.push_back({row.text, corpus::kNow});
  for (const auto& row : corpus::kRowsAtOtherNows) lines.push_back({row.text, row.now});
  for (const auto& row : corpus::kFamilyRows) lines.push_back({row.text, row.now});
  for (const auto& row : corpus::kNegativeRows) lines.push_back({row.text, corpus::kNow});
  for (const auto& row : corpus::kNotDateRows) lines.push_back({row.text, corpus::kNow});
  return lines;
}

// One benchmark per corpus line, named by its text.
void BM_ReadLine(benchmark::State& state, Line line) {
  for (auto _ : state) benchmark::DoNotOptimize(parse(line.text, std::nullopt, line.now));
}

// The whole corpus in one loop: the mean per call.
void BM_WholeCorpus(benchmark::State& state) {
  const std::vector<Line> lines = corpus_lines();
  for (auto _ : state)
    for (const Line& line : lines)
      benchmark::DoNotOptimize(parse(line.text, std::nullopt, line.now));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
  state.counters["time_per_call"] =
      benchmark::Counter(static_cast<double>(state.iterations() * lines.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WholeCorpus);

// Each line timed on its own (the best of several rounds of many reads, so
// that a preempted round does not count), then the median and the slowest
// line over the corpus, in microseconds per read.
void BM_PerLineMedianAndSlowest(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr int kReadsPerRound = 200;
  constexpr int kRounds = 5;
  const std::vector<Line> lines = corpus_lines();
  std::vector<double> per_line(lines.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      double best = 1e300;
      for (int round = 0; round < kRounds; ++round) {
        const auto start = Clock::now();
        for (int n = 0; n < kReadsPerRound; ++n)
          benchmark::DoNotOptimize(parse(lines[i].text, std::nullopt, lines[i].now));
        const std::chrono::duration<double, std::micro> took = Clock::now() - start;
        best = std::min(best, took.count() / kReadsPerRound);
      }
      per_line[i] = best;
    }
  }
  std::vector<double> sorted = per_line;
  std::sort(sorted.begin(), sorted.end());
  state.counters["lines"] = static_cast<double>(lines.size());
  state.counters["median_us"] = sorted[sorted.size() / 2];
  state.counters["slowest_us"] = sorted.back();
  const auto slowest = std::max_element(per_line.begin(), per_line.end()) - per_line.begin();
  state.SetLabel("slowest: " + std::string(lines[static_cast<std::size_t>(slowest)].text));
}
BENCHMARK(BM_PerLineMedianAndSlowest)->Iterations(1)->Unit(benchmark::kMillisecond);

const bool kRegistered = [] {
  for (const Line& line : corpus_lines())
    benchmark::RegisterBenchmark(("BM_ReadLine/" + std::string(line.text)).c_str(), BM_ReadLine,
                                 line);
  return true;
}();

}  // namespace
