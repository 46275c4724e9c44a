/*
 * Compares two model outputs value by value, stopping at the first pair that differs.
 */
#include "platform/torch/tensors.h"

#include <algorithm>
#include <cmath>

namespace corvanel::inference {

bool same_scores(const Matrix& a, const Matrix& b) {
  if (a.shape != b.shape || a.values.size() != b.values.size()) return false;
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    const double x = a.values[i], y = b.values[i];
    if (std::isnan(x) || std::isnan(y)) {
      if (std::isnan(x) != std::isnan(y)) return false;
      continue;
    }
    // Equal infinities must leave here, since their difference is NaN and would fail the next
    // test.
    if (x == y) continue;  // infinities included
    // The 1.0 makes the tolerance absolute for small values.
    if (!(std::fabs(x - y) <= 1e-5 * std::max({1.0, std::fabs(x), std::fabs(y)}))) return false;
  }
  return true;
}

}  // namespace corvanel::inference
