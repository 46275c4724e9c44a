#pragma once
// Sentence embeddings and the similarity kernel of the out-of-context
// detector: the matrix of N vectors, the encoder interface that makes them,
// and the inner products of one query with every row, then the first
// largest (sentence_encoder_similarity.cpp states the determinism that the
// detector relies on).
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace corvanel {

namespace tokenizer {
class Tokenizer;
}

// N vectors of one dimension, one contiguous row-major block.
// Invariant: values.size() == rows * dim.
struct EmbeddingMatrix {
  std::size_t rows = 0;
  std::size_t dim = 0;
  std::vector<float> values;

  const float* row(std::size_t i) const { return values.data() + i * dim; }
};

// The encoder behind the detector: maps N texts (N >= 1) to N single-
// precision vectors of one length. Implementations are thread-safe.
class SentenceEmbedder {
 public:
  virtual ~SentenceEmbedder() = default;
  // One row per text, in order. Throws std::runtime_error on failure.
  virtual EmbeddingMatrix embed(const std::vector<std::string>& texts) const = 0;
  // The tokenizer of its inputs; nullptr for an encoder without one.
  virtual const tokenizer::Tokenizer* tokenizer() const { return nullptr; }
};

// out[i] = inner product of row i of `matrix` with `query` (matrix.dim
// values), for every row: one matrix-vector product. The sum of each row
// runs in a fixed order, so equal rows give equal results.
void inner_products(const EmbeddingMatrix& matrix, const float* query, float* out);

}  // namespace corvanel
