#pragma once
// How the outputs of a faster form of a model (its optimised graph, or
// bfloat16) are compared with those of the plain module when the model is
// loaded (TorchModule::decide_variant). Each difference is told as a
// clause for the log, "" when there is none.
#include <cstddef>
#include <string>

#include "platform/torch/precision.h"
#include "platform/torch/tensors.h"

namespace corvanel::inference {

// Values that agree as torch.allclose says with rtol 1e-4, atol 1e-6; NaN
// agrees with NaN.
bool values_close(double a, double b);

// "it answers shape [C] instead of [R]" when the shapes differ.
std::string shape_difference(const Matrix& reference, const Matrix& candidate);

// The first row whose top class differs, as "row R gives class C instead
// of P" (rows from 1, classes as positions from 0, "none" for a row of
// NaN). Shapes must be equal.
std::string top_class_difference(const Matrix& reference, const Matrix& candidate);

// Cosine similarity of two rows of n values; 1 for two zero rows, 0 when
// only one is zero or a value is not finite.
double cosine(const double* a, const double* b, std::size_t n);

// The first row of `candidate` that points elsewhere than in `reference`
// (cosine below kBFloat16MinCosine), as "row R points elsewhere (cosine
// C, below 0.999)". Shapes must be equal.
std::string direction_difference(const Matrix& reference, const Matrix& candidate);

// top_class_difference or direction_difference, as `agreement` says.
std::string row_difference(RowAgreement agreement, const Matrix& reference,
                           const Matrix& candidate);

// Rows of `candidate` that agree with `reference` as `agreement` says (0
// when the shapes differ).
std::size_t agreeing_rows(RowAgreement agreement, const Matrix& reference, const Matrix& candidate);

}  // namespace corvanel::inference
