#pragma once
// The number formats a model may compute in, and what makes a row of a
// reduced-precision output agree with the float32 one (LoadOptions,
// module.h; the measures are in agreement.h).
#include <string_view>

namespace corvanel::inference {

// bfloat16 runs the model's matrix products and other eligible operators
// in bfloat16 (libtorch's automatic mixed precision); the rest stays in
// float32.
enum class Precision { kFloat32, kBFloat16 };

// "float32", "bfloat16".
constexpr std::string_view to_string(Precision precision) {
  return precision == Precision::kBFloat16 ? "bfloat16" : "float32";
}

// What makes a reduced-precision output row agree with the float32 one:
//  - kTopClass: the same top class (the first largest value), for models
//    whose rows are class scores;
//  - kDirection: a cosine similarity of at least kBFloat16MinCosine, for
//    models whose rows are vectors compared with one another (a sentence
//    encoder's).
enum class RowAgreement { kTopClass, kDirection };
inline constexpr double kBFloat16MinCosine = 0.999;

// Share of rows that must agree with float32 for bfloat16 to serve (over
// the trial rows and the sample together; every trial row must agree).
inline constexpr double kBFloat16MinAgreement = 0.995;

}  // namespace corvanel::inference
