// Scans of bodies as large as /entities takes, made of what the scans match
// most often: time per MiB of text, at three sizes, so that work growing
// faster than the text shows as a per-MiB figure that rises with the size.
//   BM_CaseNumberPattern  the case-number pattern's find_all over "a1 a1 ...",
//                       the pattern alone
//   BM_CaseNumbers      detect_case_numbers over the same text (/entities
//                       "num" without its reply)
//   BM_DatePattern      the date-expression pattern's find_all over weekday
//                       names ("lundi mardi ..."), the pattern alone
//   BM_DateEntities     parse_date_entities over the same weekday names with
//                       a pipeline that finds nothing (fr_date_none): the
//                       whole date analysis of /entities "date"
// The counter s_per_MiB is the time of one scan divided by the text's size
// in MiB.
//
// At 1 MiB the two extractions also pay for page faults: their results
// outgrow glibc's mmap threshold (32 MiB at most), so each call maps fresh
// memory and hands it back at the end. To see the scans without that:
//   GLIBC_TUNABLES=glibc.malloc.mmap_threshold=1073741824:glibc.malloc.trim_threshold=1073741824
//     build/bench/large_scan_bench        (both on one command line)
//
// Run from the repository root (the pipeline is a test fixture):
//   build/bench/large_scan_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/unicode/utf8.h"
#include "services/entities_extraction.h"
#include "services/entities_models.h"

namespace {

namespace fs = std::filesystem;

constexpr double kMiB = 1024.0 * 1024.0;

// `unit` repeated up to `bytes` bytes (whole units only).
std::string repeated(const std::string& unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes);
  while (out.size() + unit.size() <= bytes) out += unit;
  return out;
}

const std::string kCaseNumberUnit = "a1 ";
const std::string kWeekdayUnit = "lundi mardi mercredi jeudi vendredi samedi dimanche ";

const corvanel::EntityExtraction& extraction() {
  static const auto instance = [] {
    const fs::path list = fs::temp_directory_path() / "corvanel_large_scan_bench.ini";
    std::ofstream(list) << "[ner_models]\nfr_date = tests/data/ner/fr_date_none\n";
    auto models = std::make_shared<const corvanel::EntitiesModels>(list.string());
    fs::remove(list);
    return std::make_unique<corvanel::EntityExtraction>(models);
  }();
  return *instance;
}

void per_mib(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["s_per_MiB"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(bytes) / kMiB,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CaseNumberPattern(benchmark::State& state) {
  const std::u32string subject = corvanel::unicode::to_u32(
      repeated(kCaseNumberUnit, static_cast<std::size_t>(state.range(0))));
  // The expression of detect_case_numbers.
  const corvanel::regex::Regex pattern(corvanel::with_service_classes(R"((?:\d\s?){1,20})"));
  for (auto _ : state) benchmark::DoNotOptimize(pattern.find_all(subject));
  per_mib(state, subject.size());
}

void BM_CaseNumbers(benchmark::State& state) {
  const std::string text = repeated(kCaseNumberUnit, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(extraction().detect_case_numbers(text));
  per_mib(state, text.size());
}

void BM_DatePattern(benchmark::State& state) {
  const std::u32string subject =
      corvanel::unicode::to_u32(repeated(kWeekdayUnit, static_cast<std::size_t>(state.range(0))));
  const corvanel::regex::Regex& pattern = extraction().combined_pattern();
  for (auto _ : state) benchmark::DoNotOptimize(pattern.find_all(subject));
  per_mib(state, subject.size());
}

void BM_DateEntities(benchmark::State& state) {
  const std::string text = repeated(kWeekdayUnit, static_cast<std::size_t>(state.range(0)));
  if (!extraction().parse_date_entities("lundi", "fr", "date")) {
    state.SkipWithError("fr_date did not load: run from the repository root");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(extraction().parse_date_entities(text, "fr", "date"));
  per_mib(state, text.size());
}

#define SIZES RangeMultiplier(4)->Range(64 << 10, 1 << 20)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_CaseNumberPattern)->SIZES;
BENCHMARK(BM_CaseNumbers)->SIZES;
BENCHMARK(BM_DatePattern)->SIZES;
BENCHMARK(BM_DateEntities)->SIZES;

}  // namespace

BENCHMARK_MAIN();
