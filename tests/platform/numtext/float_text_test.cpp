/*
 * Checks the conversion of floating-point values to decimal text in two steps: shortest_digits()
 * splits a value into sign, digits and exponent, then positional() and scientific() lay those
 * parts out. Each table row holds the parts and both texts, and expect_row() compares them all, so
 * a failure shows which step went wrong. Doubles and floats have separate tables because their
 * shortest digits differ.
 */
#include "platform/numtext/float_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvanel::numtext {
namespace {

struct Row {
  const char* what;
  bool negative;
  std::string digits;
  // Power of ten of the first digit, not of the last: "123" with 2 means 1.23e+02.
  int exponent;
  std::string positional;
  std::string scientific;
};

void expect_row(const ShortestDigits& d, const Row& row) {
  EXPECT_EQ(d.negative, row.negative) << row.what;
  EXPECT_EQ(d.digits, row.digits) << row.what;
  EXPECT_EQ(d.exponent, row.exponent) << row.what;
  EXPECT_EQ(positional(d), row.positional) << row.what;
  EXPECT_EQ(scientific(d), row.scientific) << row.what;
}

TEST(FloatText, DoublesGiveTheirShortestDigitsInBothLayouts) {
  // Zero keeps one digit "0" with exponent 0, and its sign is a flag of its own because -0.0 ==
  // 0.0. For 1.5e300 the two digits are followed by 299 zeros, 301 places before the point.
  const std::vector<std::pair<double, Row>> cases = {
      {0.0, {"zero", false, "0", 0, "0.0", "0e+00"}},
      {-0.0, {"negative zero keeps its sign", true, "0", 0, "-0.0", "-0e+00"}},
      {0.1, {"not the binary expansion", false, "1", -1, "0.1", "1e-01"}},
      {123.0, {"integral: zeros, then .0", false, "123", 2, "123.0", "1.23e+02"}},
      {100.0, {"trailing zeros are not digits", false, "1", 2, "100.0", "1e+02"}},
      {-1.25e-07, {"leading zeros after the point", true, "125", -7, "-0.000000125", "-1.25e-07"}},
      {1.5e300,
       {"three-digit exponent", false, "15", 300, "15" + std::string(299, '0') + ".0", "1.5e+300"}},
      {0.30000000000000004,
       {"seventeen digits when needed", false, "30000000000000004", -1, "0.30000000000000004",
        "3.0000000000000004e-01"}},
      {5e-324,
       {"smallest subnormal", false, "5", -324, "0." + std::string(323, '0') + "5", "5e-324"}},
  };
  for (const auto& [value, row] : cases) expect_row(shortest_digits(value), row);
}

TEST(FloatText, FloatsGiveTheDigitsOfTheirOwnPrecision) {
  // The pair holds a float so that the float overload is called; widened to double, 0.1f would
  // need the digits 0.10000000149011612.
  const std::vector<std::pair<float, Row>> cases = {
      {0.1f, {"not the digits of the double nearest 0.1f", false, "1", -1, "0.1", "1e-01"}},
      {1.0f / 3.0f, {"eight digits suffice", false, "33333334", -1, "0.33333334", "3.3333334e-01"}},
      {0.0001f,
       {"nearest float below 0.0001: digits still 1e-04", false, "1", -4, "0.0001", "1e-04"}},
      {-0.04f, {"negative", true, "4", -2, "-0.04", "-4e-02"}},
      {3.4028235e+38f,
       {"largest float", false, "34028235", 38, "340282350000000000000000000000000000000.0",
        "3.4028235e+38"}},
      {1e-45f,
       {"smallest subnormal float", false, "1", -45, "0." + std::string(44, '0') + "1", "1e-45"}},
  };
  for (const auto& [value, row] : cases) expect_row(shortest_digits(value), row);
}

// Covers NaN and infinity through both overloads, and infinity with either sign.
TEST(FloatText, NonFiniteValuesHaveNoDigits) {
  EXPECT_THROW(shortest_digits(std::nan("")), std::invalid_argument);
  EXPECT_THROW(shortest_digits(std::numeric_limits<double>::infinity()), std::invalid_argument);
  EXPECT_THROW(shortest_digits(-std::numeric_limits<float>::infinity()), std::invalid_argument);
  EXPECT_THROW(shortest_digits(std::numeric_limits<float>::quiet_NaN()), std::invalid_argument);
}

}  // namespace
}  // namespace corvanel::numtext
