/*
 * Compares a candidate's output with a reference, value by value, by shape, or row by row through
 * the top class or the cosine. The row texts stop at the first difference, while agreeing_rows
 * counts rows under the same two tests. Rows are indexed by the reference's row count, so shapes
 * must be compared first; agreeing_rows does so itself, the other row functions leave it to their
 * caller.
 */
#include "platform/torch/agreement.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace corvanel::inference {

bool values_close(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  // Equal infinities must be settled here: their difference is NaN, which would fail the
  // comparison below.
  if (a == b) return true;
  // The larger magnitude sets the tolerance, so the order of a and b does not matter. For 100 and
  // 100.005 the limit is about 0.01 and the gap 0.005: close.
  return std::fabs(a - b) <= 1e-6 + 1e-4 * std::max(std::fabs(a), std::fabs(b));
}

std::string shape_difference(const Matrix& reference, const Matrix& candidate) {
  if (reference.shape == candidate.shape) return "";
  return fmt::format("it answers shape [{}] instead of [{}]", fmt::join(candidate.shape, ", "),
                     fmt::join(reference.shape, ", "));
}

std::string top_class_difference(const Matrix& reference, const Matrix& candidate) {
  for (std::size_t r = 0; r < reference.rows; ++r) {
    const auto want = first_max_position(reference.row(r), reference.cols);
    const auto got = first_max_position(candidate.row(r), candidate.cols);
    // Two empty positions compare equal, so a row without a top class on both sides is no
    // difference.
    if (want != got)
      return fmt::format("row {} gives class {} instead of {}", r + 1,
                         got ? std::to_string(*got) : "none",
                         want ? std::to_string(*want) : "none");
  }
  return "";
}

double cosine(const double* a, const double* b, std::size_t n) {
  double dot = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    dot += a[i] * b[i];
    aa += a[i] * a[i];
    bb += b[i] * b[i];
  }
  // Two zero rows would give 0/0 below. A single zero row does reach that division, and the finite
  // check turns its NaN into 0. For (3, 4) and (4, 3) the result is 24 / sqrt(25 * 25) = 0.96.
  if (aa == 0 && bb == 0) return 1;
  const double c = dot / std::sqrt(aa * bb);
  return std::isfinite(c) ? c : 0;
}

std::string direction_difference(const Matrix& reference, const Matrix& candidate) {
  for (std::size_t r = 0; r < reference.rows; ++r) {
    const double c = cosine(reference.row(r), candidate.row(r), reference.cols);
    if (!(c >= kBFloat16MinCosine))
      return fmt::format("row {} points elsewhere (cosine {:.4f}, below {})", r + 1, c,
                         kBFloat16MinCosine);
  }
  return "";
}

std::string row_difference(RowAgreement agreement, const Matrix& reference,
                           const Matrix& candidate) {
  return agreement == RowAgreement::kTopClass ? top_class_difference(reference, candidate)
                                              : direction_difference(reference, candidate);
}

std::size_t agreeing_rows(RowAgreement agreement, const Matrix& reference,
                          const Matrix& candidate) {
  // Besides giving the answer, this keeps the loop from reading rows the candidate does not have.
  if (reference.shape != candidate.shape) return 0;
  std::size_t agreeing = 0;
  for (std::size_t r = 0; r < reference.rows; ++r) {
    const bool agrees =
        agreement == RowAgreement::kTopClass
            ? first_max_position(reference.row(r), reference.cols) ==
                  first_max_position(candidate.row(r), candidate.cols)
            : cosine(reference.row(r), candidate.row(r), reference.cols) >= kBFloat16MinCosine;
    if (agrees) ++agreeing;
  }
  return agreeing;
}

}  // namespace corvanel::inference
