// Tokenization time per utterance for both tokenizer families, through the
// interface the classifiers use (platform/tokenizer/tokenizer.h):
//  - WordPiece: the demo classifier's vocabulary (demo/models/vocab);
//  - SentencePiece: the test fixture model (tests/data/models/spm_fr,
//    unigram, 2000 pieces, fairseq id convention).
// On the demo utterances (tools/model_kit/intents_fr/*.txt, comment lines
// and slots left out), one utterance per iteration, in turn; and on one long
// utterance.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/tokenizer/tokenizer.h"

namespace {

namespace fs = std::filesystem;

const std::string kSource = CORVANEL_SOURCE_DIR;

std::vector<std::string> demo_utterances() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kSource + "/tools/model_kit/intents_fr"))
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<std::string> out;
  const std::regex slot("\\{[^}]*\\}");
  for (const fs::path& file : files) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      if (line.starts_with("= ")) line.erase(0, 2);
      out.push_back(std::regex_replace(line, slot, "demain"));
    }
  }
  return out;
}

const char* kLong =
    "bonjour je voudrais payer ma facture de téléphone du mois de mars s'il vous plaît "
    "car j'ai reçu un rappel aujourd'hui et je ne comprends pas le montant";

void run_utterances(benchmark::State& state, const std::string& path) {
  const auto tokenizer = corvanel::tokenizer::load_tokenizer(path);
  static const std::vector<std::string> utterances = demo_utterances();
  std::size_t i = 0, pieces = 0;
  for (auto _ : state) {
    const auto ids = tokenizer->encode(utterances[i]);
    pieces += ids.size();
    benchmark::DoNotOptimize(ids.data());
    if (++i == utterances.size()) i = 0;
  }
  state.counters["pieces_per_utterance"] =
      static_cast<double>(pieces) / static_cast<double>(state.iterations());
  state.SetLabel(std::to_string(utterances.size()) + " demo utterances");
}

void run_long(benchmark::State& state, const std::string& path) {
  const auto tokenizer = corvanel::tokenizer::load_tokenizer(path);
  for (auto _ : state) benchmark::DoNotOptimize(tokenizer->encode(kLong).data());
}

void BM_WordPieceUtterance(benchmark::State& state) {
  run_utterances(state, kSource + "/demo/models/vocab");
}
void BM_SentencePieceUtterance(benchmark::State& state) {
  run_utterances(state, kSource + "/tests/data/models/spm_fr/fr_unigram.model");
}
void BM_WordPieceLong(benchmark::State& state) { run_long(state, kSource + "/demo/models/vocab"); }
void BM_SentencePieceLong(benchmark::State& state) {
  run_long(state, kSource + "/tests/data/models/spm_fr/fr_unigram.model");
}

BENCHMARK(BM_WordPieceUtterance);
BENCHMARK(BM_SentencePieceUtterance);
BENCHMARK(BM_WordPieceLong);
BENCHMARK(BM_SentencePieceLong);

}  // namespace
