// Number texts of settings: what is a number, what is not of the form, and
// what is of the form but does not fit.
#include "platform/numtext/parse_number.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace corvanel::numtext {
namespace {

using P = NumberProblem;

// `value` counts only when `problem` is kNone; the zeros in the other rows are fillers.
struct WholeCase {
  std::string text;
  P problem;
  long long value;
};

TEST(ParseWholeNumber, FormAndRange) {
  // The limits of long long are tried on both sides: ...807 fits and ...808 does not, while with a
  // minus ...808 still fits. Range goes by value and not by length, so a 1 behind many zeros is
  // accepted. At most one sign is allowed, and blanks around the digits are not skipped.
  const WholeCase cases[] = {
      {"0", P::kNone, 0},
      {"443", P::kNone, 443},
      {"+443", P::kNone, 443},
      {"-12", P::kNone, -12},
      {"007", P::kNone, 7},
      {"9223372036854775807", P::kNone, std::numeric_limits<long long>::max()},
      {"-9223372036854775808", P::kNone, std::numeric_limits<long long>::min()},
      {"9223372036854775808", P::kOutOfRange, 0},
      {"-9223372036854775809", P::kOutOfRange, 0},
      {"+00000000000000000000000000001", P::kNone, 1},
      {"", P::kMalformed, 0},
      {"+", P::kMalformed, 0},
      {"-", P::kMalformed, 0},
      {"+-1", P::kMalformed, 0},
      {"1e3", P::kMalformed, 0},
      {"1.0", P::kMalformed, 0},
      {"1_000", P::kMalformed, 0},
      {"443 ; web", P::kMalformed, 0},
      {" 443", P::kMalformed, 0},
      {"0x1F", P::kMalformed, 0},
      {"\xD9\xA3", P::kMalformed, 0},  // an Arabic-Indic digit
  };
  for (const WholeCase& c : cases) {
    const WholeNumber got = parse_whole_number(c.text);
    EXPECT_EQ(got.problem, c.problem) << '"' << c.text << '"';
    // On a problem the parsed value is left unchecked, so the test promises nothing about it.
    if (c.problem == P::kNone) {
      EXPECT_EQ(got.value, c.value) << '"' << c.text << '"';
    }
  }
}

struct DecimalCase {
  std::string text;
  P problem;
  double value;
};

TEST(ParseDecimalNumber, FormAndRange) {
  // A digit is needed on at least one side of the point: ".5" and "5." pass, "." does not. "1e999"
  // has the right form but exceeds the largest double, about 1.8e308, so it is out of range,
  // whereas the word "inf" is malformed.
  const DecimalCase cases[] = {
      {"0.6", P::kNone, 0.6},       {"6e-1", P::kNone, 0.6},       {"6E-1", P::kNone, 0.6},
      {"1", P::kNone, 1.0},         {"-0.5", P::kNone, -0.5},      {"+0.5", P::kNone, 0.5},
      {".5", P::kNone, 0.5},        {"5.", P::kNone, 5.0},         {"1.5e+2", P::kNone, 150.0},
      {"1e999", P::kOutOfRange, 0}, {"-1e999", P::kOutOfRange, 0}, {"", P::kMalformed, 0},
      {".", P::kMalformed, 0},      {"e5", P::kMalformed, 0},      {"1e", P::kMalformed, 0},
      {"1e+", P::kMalformed, 0},    {"0,6", P::kMalformed, 0},     {"inf", P::kMalformed, 0},
      {"-inf", P::kMalformed, 0},   {"nan", P::kMalformed, 0},     {"0.6 ", P::kMalformed, 0},
      {"0.6x", P::kMalformed, 0},   {"+-1", P::kMalformed, 0},     {"--1", P::kMalformed, 0},
      {"-+1", P::kMalformed, 0},    {"0x1p3", P::kMalformed, 0},
  };
  for (const DecimalCase& c : cases) {
    const DecimalNumber got = parse_decimal_number(c.text);
    EXPECT_EQ(got.problem, c.problem) << '"' << c.text << '"';
    if (c.problem == P::kNone) {
      // Compares with a tolerance of 4 units in the last place, not bit for bit.
      EXPECT_DOUBLE_EQ(got.value, c.value) << '"' << c.text << '"';
    }
  }
}

}  // namespace
}  // namespace corvanel::numtext
