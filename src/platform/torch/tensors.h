#pragma once
// What goes into a model and what comes out of it, as plain values: named
// input tensors and an output folded into rows. Includes nothing of
// libtorch; module.cpp converts them to and from its tensors.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvanel::inference {

// One named input tensor: its shape and its values in row-major order.
// Invariant (checked by TorchModule::forward): the product of `shape`
// equals the number of values.
struct NamedInput {
  std::string name;
  std::vector<std::int64_t> shape;
  std::variant<std::vector<double>, std::vector<std::int64_t>> values;  // float64 or int64
};

// A model output as rows of double-precision values: the last dimension of
// the output tensor gives the columns, all leading dimensions are folded
// into rows. Every floating-point output type up to float64 is held
// exactly, so comparisons made here rank the values as the model's own
// output type does (a float64 near-tie stays a near-tie, a float32 output
// reads back bit for bit with static_cast<float>). Integer outputs are
// exact up to 2^53.
struct Matrix {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<double> values;       // rows * cols, row-major
  std::vector<std::int64_t> shape;  // the output tensor's own shape

  double at(std::size_t row, std::size_t col) const { return values[row * cols + col]; }
  const double* row(std::size_t r) const { return values.data() + r * cols; }
};

// Position of the largest of values[0..n), the first of them on ties. A NaN
// is no score and never wins; nullopt when n == 0 or every value is NaN.
template <typename T>
std::optional<std::size_t> first_max_position(const T* values, std::size_t n) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < n; ++i) {
    if (values[i] != values[i]) continue;  // NaN
    if (!best || values[i] > values[*best]) best = i;
  }
  return best;
}

// Whether two outputs of one model give the same scores: same shape, and
// each pair of values NaN together, equal (infinities included) or within
// a relative 1e-5 (the rounding of a float32 model summing in another
// order or over fewer zeros of padding).
bool same_scores(const Matrix& a, const Matrix& b);

}  // namespace corvanel::inference
