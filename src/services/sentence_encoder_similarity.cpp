// The similarity kernel: one matrix-vector product over the contiguous
// embeddings of a model, then the first largest value (a NaN never wins).
#include <cstddef>
#include <optional>

#include "services/sentence_encoder_similarity.h"

namespace corvanel {

namespace {

// Four vectors of four floats: sixteen independent running sums, which
// the compiler keeps in SIMD registers (no reassociation needed), then one
// fixed reduction order. The result depends only on the two vectors.
typedef float Lanes4 __attribute__((vector_size(16)));
constexpr std::size_t kLanes = 16;

inline Lanes4 load4(const float* p) {
  Lanes4 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

float inner_product(const float* a, const float* b, std::size_t n) {
  Lanes4 s0 = {0, 0, 0, 0}, s1 = s0, s2 = s0, s3 = s0;
  std::size_t j = 0;
  for (; j + kLanes <= n; j += kLanes) {
    s0 += load4(a + j) * load4(b + j);
    s1 += load4(a + j + 4) * load4(b + j + 4);
    s2 += load4(a + j + 8) * load4(b + j + 8);
    s3 += load4(a + j + 12) * load4(b + j + 12);
  }
  const Lanes4 s = (s0 + s1) + (s2 + s3);
  float sum = (s[0] + s[1]) + (s[2] + s[3]);
  for (; j < n; ++j) sum += a[j] * b[j];
  return sum;
}

}  // namespace

void inner_products(const EmbeddingMatrix& matrix, const float* query, float* out) {
  const float* row = matrix.values.data();
  for (std::size_t i = 0; i < matrix.rows; ++i, row += matrix.dim) {
    out[i] = inner_product(row, query, matrix.dim);
  }
}

}  // namespace corvanel
