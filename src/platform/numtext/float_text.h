#pragma once
// Decimal text of binary floating-point values: the shortest digits that
// read back as the same value, and the two layouts that number texts use.
// Which layout a value gets, and what NaN and the infinities become, are
// each caller's rules (the JSON writer refuses them, the prediction log
// writes "nan"). Pure functions: thread-safe.
#include <string>

namespace corvanel::numtext {

// value = ±0.d1d2d3... x 10^(exponent + 1), that is d1.d2d3... x 10^exponent,
// with the fewest digits that read back as the same value. Zero has the
// digits "0" and exponent 0.
struct ShortestDigits {
  bool negative = false;  // also for -0.0
  std::string digits;     // "1" to "9" first (but "0" for zero), no trailing zero
  int exponent = 0;       // decimal exponent of the first digit
};

// The shortest digits of a finite value, of its own precision: 0.1f gives
// "1" and -1, not the digits of the double nearest 0.1f. The value must be
// finite (std::invalid_argument otherwise).
ShortestDigits shortest_digits(double value);
ShortestDigits shortest_digits(float value);

// Positional layout with at least one decimal: "123.0", "0.001", "-0.0",
// "1.5".
std::string positional(const ShortestDigits& digits);

// Scientific layout: the first digit, the others after a point if any, "e",
// the exponent's sign and at least two exponent digits: "1e-05", "1e+16",
// "1.5e+300".
std::string scientific(const ShortestDigits& digits);

}  // namespace corvanel::numtext
