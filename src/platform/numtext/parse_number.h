#pragma once
// Reading numbers written in settings and command-line texts: the whole
// text must be the number, in plain decimal digits (no blanks, no
// separators, no hexadecimal, no "inf" or "nan"). Pure functions:
// thread-safe.
#include <string_view>

namespace corvanel::numtext {

// Why a text is not a number of the asked kind.
enum class NumberProblem {
  kNone,        // it is one
  kMalformed,   // not of the number's form
  kOutOfRange,  // of the form, but its value does not fit the type
};

struct WholeNumber {
  long long value = 0;
  NumberProblem problem = NumberProblem::kNone;
  bool ok() const { return problem == NumberProblem::kNone; }
};

struct DecimalNumber {
  double value = 0;
  NumberProblem problem = NumberProblem::kNone;
  bool ok() const { return problem == NumberProblem::kNone; }
};

// Whole number: decimal digits with an optional sign ("+443", "-12",
// "007"), within long long.
WholeNumber parse_whole_number(std::string_view text);

// Decimal number: [sign] digits [. digits] [e [sign] digits], or with the
// digits after the point only (".5") or before it only ("5."); its value
// must be a finite double ("1e999" is out of range).
DecimalNumber parse_decimal_number(std::string_view text);

}  // namespace corvanel::numtext
