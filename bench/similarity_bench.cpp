// Similarity search of the out-of-context detector: 10 000 training
// sentences of dimension 512 (the size of a large customer's table and of
// the usual sentence encoders). Target: under 1 ms per query.
//
//  - BM_InnerProducts: the matrix-vector product alone, over the
//    contiguous embedding matrix.
//  - BM_CalculateSimilarity: a whole query of SentenceEncoder (embedding by
//    a stand-in encoder that returns a fixed vector, the product, the first
//    maximum and the label lookup), without the cost of a real encoder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/torch/tensors.h"
#include "services/sentence_encoder.h"

namespace corvanel {
namespace {

constexpr std::size_t kSentences = 10000;
constexpr std::size_t kDim = 512;

// Unit vectors with reproducible random directions.
std::vector<float> random_unit_vectors(std::size_t rows, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::normal_distribution<float> normal;
  std::vector<float> values(rows * kDim);
  for (std::size_t r = 0; r < rows; ++r) {
    float norm = 0;
    for (std::size_t d = 0; d < kDim; ++d) {
      values[r * kDim + d] = normal(generator);
      norm += values[r * kDim + d] * values[r * kDim + d];
    }
    for (std::size_t d = 0; d < kDim; ++d) values[r * kDim + d] /= std::sqrt(norm);
  }
  return values;
}

// Training sentence i embeds as row i of a fixed random matrix; any other
// text as one fixed query vector.
class TableEmbedder : public SentenceEmbedder {
 public:
  TableEmbedder() : rows_(random_unit_vectors(kSentences, 1)), query_(random_unit_vectors(1, 2)) {}

  EmbeddingMatrix embed(const std::vector<std::string>& texts) const override {
    EmbeddingMatrix out{texts.size(), kDim, {}};
    out.values.reserve(texts.size() * kDim);
    for (const std::string& text : texts) {
      const float* v = query_.data();
      if (text.rfind("phrase ", 0) == 0) v = rows_.data() + std::stoul(text.substr(7)) * kDim;
      out.values.insert(out.values.end(), v, v + kDim);
    }
    return out;
  }

 private:
  std::vector<float> rows_;
  std::vector<float> query_;
};

void BM_InnerProducts(benchmark::State& state) {
  const EmbeddingMatrix matrix{kSentences, kDim, random_unit_vectors(kSentences, 1)};
  const std::vector<float> query = random_unit_vectors(1, 2);
  std::vector<float> out(kSentences);
  for (auto _ : state) {
    inner_products(matrix, query.data(), out.data());
    benchmark::DoNotOptimize(inference::first_max_position(out.data(), out.size()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSentences));
}
BENCHMARK(BM_InnerProducts)->Unit(benchmark::kMicrosecond);

void BM_CalculateSimilarity(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("corvanel_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    std::ofstream table(dir / "train.csv");
    table << "text;label\n";
    for (std::size_t i = 0; i < kSentences; ++i)
      table << "phrase " << i << ";intent_" << i % 40 << "\n";
    std::ofstream(dir / "models.ini")
        << "[banque]\nactivation = true\ntrain_data = " << (dir / "train.csv").string() << "\n";
  }
  SentenceEncoder encoder("unused", read_intent_models((dir / "models.ini").string()));
  encoder.set_model(std::make_shared<TableEmbedder>());
  encoder.load_datas();
  encoder.embeddings();
  fs::remove_all(dir);
  if (encoder.data_embeddings("banque") == nullptr) {
    state.SkipWithError("the training embeddings were not computed");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(encoder.calculate_similarity("je veux payer ma facture", "banque"));
  }
}
BENCHMARK(BM_CalculateSimilarity)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvanel
