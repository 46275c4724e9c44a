// The cost per byte of each text reader on the input that costs it most.
//
// A route answered on an I/O thread (/values, /prompt) must have a small
// worst-case cost per byte, and the readers that run on every /intent/ and
// /entities text (the prediction-log redaction, the date and period
// finders, the clock reader) must not let one body hold a worker for long.
// A benign repeated phrase says nothing about that: the worst input is made
// of the words that begin the most readings. This program builds, for each
// reader, every input of kUnits (each a family of such words, repeated and
// mixed) and the mixture of them all, times each at 64 KiB, then times the
// costliest at 1 MiB (a warm run, and the first, cold one that pays for
// fresh pages) and prints seconds per MiB of processor time (of the
// reading thread, so that a busy machine does not inflate it):
//
//   reader            worst input        s/MiB 64 KiB   s/MiB 1 MiB   (1st run)
//
// A figure at 1 MiB well above the one at 64 KiB means work that grows
// faster than the text. `--all` also prints every reader and input at
// 64 KiB. Run from the repository root (the date finder loads a test
// pipeline), on a Release build:
//   cmake --preset release && cmake --build build-release --target worst_case_bench
//   build-release/bench/worst_case_bench [--all]
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/french/dates/french_dates.h"
#include "platform/french/dates/french_periods.h"
#include "services/entities_extraction.h"
#include "services/entities_hours.h"
#include "services/entities_models.h"
#include "services/prediction_redaction.h"
#include "services/prompts.h"
#include "services/values.h"

namespace {

namespace fs = std::filesystem;
namespace french = corvanel::dateparse::french;

constexpr double kMiB = 1024.0 * 1024.0;
constexpr std::size_t kProbeBytes = 64 << 10;
constexpr std::size_t kFullBytes = 1 << 20;

// Families of words that begin readings, each one unit to repeat.
struct Unit {
  std::string_view name;
  std::string_view text;
};

constexpr Unit kUnits[] = {
    {"number words", "quatre vingt dix sept "},
    {"phone start, ambiguous groups",
     "zéro six quatre vingt dix sept quatre vingt dix sept quatre vingt dix "},
    {"digit words", "zéro un deux trois quatre cinq six sept huit neuf "},
    {"international prefixes", "plus trente trois zéro zéro trente trois plus "},
    {"written digit pairs", "06 12 34 56 78 90 "},
    {"digits in groups of three", "1 000 000 000 000 000 000 000 "},
    {"spelt letters", "a comme anatole b de berthe k comme kilo p d'avion "},
    {"lone letters", "a b c d e f g h i j k l m n o p q r s t u v w x y z "},
    {"address signs", "jean arobase point tiret du bas tiret point arobase at "},
    {"signs and decimals", "moins virgule moins un virgule deux moins trois virgule "},
    {"amount words", "deux millions d'euros virgule cinq euros et trente centimes "},
    {"period words", "du 31 au 4 entre le 3 et le 5 du au entre "},
    {"weekdays and months", "lundi mardi 3 janvier février mars dimanche prochain "},
    {"clock words", "à deux heures et quart moins le quart vers midi "},
    {"yes and no", "non non oui c'est pas ça d'accord tout à fait "},
    {"durations", "deux heures trente minutes et demie trois quarts d'heure "},
    {"codes", "K P 6 9 AB12 zéro deux fois zéro "},
    {"corrections", "trois non pardon quatre euros enfin non cinq pas six mais sept plutôt "},
    {"restarts and fillers", "zéro sept euh zéro sept donc vingt du coup voilà je recommence "},
    {"digits and towns", "sept un zéro vingt-neuf deux cents brest j'habite au trente "},
    {"answers and waits", "oui oui c'est bien ça non non attendez une seconde mille mercis "},
};

// `unit` repeated up to `bytes` bytes (whole units only).
std::string repeated(std::string_view unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes);
  while (out.size() + unit.size() <= bytes) out += unit;
  return out;
}

// Every unit in turn, repeated up to `bytes` bytes.
std::string mixture(std::size_t bytes) {
  std::string out;
  out.reserve(bytes);
  for (std::size_t u = 0;; u = (u + 1) % std::size(kUnits)) {
    if (out.size() + kUnits[u].text.size() > bytes) break;
    out += kUnits[u].text;
  }
  return out;
}

struct Reader {
  std::string name;
  std::function<void(const std::string&)> run;
};

std::shared_ptr<const corvanel::EntityExtraction> extraction() {
  static const auto instance = [] {
    const fs::path list = fs::temp_directory_path() / "corvanel_worst_case_bench.ini";
    std::ofstream(list) << "[ner_models]\nfr_date = tests/data/ner/fr_date_none\n";
    auto models = std::make_shared<const corvanel::EntitiesModels>(list.string());
    fs::remove(list);
    return std::make_shared<const corvanel::EntityExtraction>(models);
  }();
  return instance;
}

std::vector<Reader> readers() {
  static const auto values = std::make_shared<const corvanel::SpokenValues>();
  static const corvanel::PredictionRedactor redactor(values, extraction());
  static const corvanel::NumberToWordsConverter prompts;
  const french::LocalDateTime now{{2025, 3, 12}, 10, 0, 0};
  std::vector<Reader> out;
  for (std::string_view type : corvanel::value_type_names()) {
    const std::vector<corvanel::ValueType> types{*corvanel::value_type_named(type)};
    out.push_back({"/values " + std::string(type),
                   [types](const std::string& text) { values->read(text, types); }});
  }
  out.push_back({"/values every type", [](const std::string& text) { values->read(text, {}); }});
  out.push_back({"redaction (/intent/ row)",
                 [](const std::string& text) { redactor.redact_normalised(text); }});
  out.push_back({"date analysis (/entities date)", [](const std::string& text) {
                   extraction()->parse_date_entities(text, "fr", "date");
                 }});
  out.push_back(
      {"period finder", [now](const std::string& text) { french::find_periods(text, now); }});
  out.push_back({"turn reader (/entities periods)",
                 [](const std::string& text) { extraction()->parse_periods(text); }});
  out.push_back({"date and clock", [now](const std::string& text) {
                   french::read_date_and_clock(text, std::nullopt, now);
                 }});
  out.push_back(
      {"clock reader", [](const std::string& text) { corvanel::transformer_heure(text); }});
  out.push_back(
      {"/prompt text", [](const std::string& text) { prompts.convertir_texte(text, "text"); }});
  return out;
}

// The processor time of this thread: the reader's own work, which other
// programs on a busy machine do not inflate as they do the time elapsed.
double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double seconds_per_mib(const Reader& reader, const std::string& text) {
  const double start = thread_seconds();
  reader.run(text);
  return (thread_seconds() - start) / (static_cast<double>(text.size()) / kMiB);
}

}  // namespace

int main(int argc, char** argv) {
  const bool all = argc > 1 && std::string_view(argv[1]) == "--all";
  if (!extraction()->parse_date_entities("lundi", "fr", "date")) {
    std::fprintf(stderr,
                 "worst_case_bench: the test pipeline did not load: run from the "
                 "repository root\n");
    return 1;
  }
  std::vector<std::pair<std::string, std::string>> inputs;  // name, 64 KiB text
  for (const Unit& unit : kUnits)
    inputs.emplace_back(std::string(unit.name), repeated(unit.text, kProbeBytes));
  inputs.emplace_back("every family mixed", mixture(kProbeBytes));

  std::printf("%-32s %-32s %13s %12s %10s\n", "reader", "worst input", "s/MiB 64 KiB",
              "s/MiB 1 MiB", "(1st run)");
  for (const Reader& reader : readers()) {
    std::size_t worst = 0;
    double worst_cost = -1;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const double cost = seconds_per_mib(reader, inputs[i].second);
      if (all)
        std::printf("  %-30s %-32s %13.4f\n", reader.name.c_str(), inputs[i].first.c_str(), cost);
      if (cost > worst_cost) {
        worst_cost = cost;
        worst = i;
      }
    }
    const std::string full =
        worst < std::size(kUnits) ? repeated(kUnits[worst].text, kFullBytes) : mixture(kFullBytes);
    // Once to warm the allocator, then timed: a running service has served
    // large bodies before, and glibc then keeps such blocks in its heap
    // instead of mapping fresh zeroed pages for each (its mmap threshold
    // rises to the largest block freed). The first, cold run is printed too.
    const double cold = seconds_per_mib(reader, full);
    std::printf("%-32s %-32s %13.4f %12.4f %10.4f\n", reader.name.c_str(),
                inputs[worst].first.c_str(), worst_cost, seconds_per_mib(reader, full), cold);
    std::fflush(stdout);
  }
  return 0;
}
