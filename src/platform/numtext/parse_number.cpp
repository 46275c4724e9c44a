/*
 * Checks the written form of a number by hand, then leaves the conversion to std::from_chars. The
 * form check comes first because from_chars stops quietly at the first character it cannot use and
 * accepts some texts that are refused here. On failure the value is 0 and the problem tells a bad
 * form from a value that is too large.
 */
#include "platform/numtext/parse_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "platform/unicode/ascii.h"

namespace corvanel::numtext {
namespace {

bool is_digit(char c) { return unicode::is_ascii_digit(c); }

// The end of the run of digits starting at `i`.
std::size_t skip_digits(std::string_view s, std::size_t i) {
  while (i < s.size() && is_digit(s[i])) ++i;
  return i;
}

}  // namespace

WholeNumber parse_whole_number(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) {
    return {0, NumberProblem::kMalformed};
  }
  // Read with the sign so that the most negative value fits.
  const std::string signed_digits = (negative ? "-" : "") + std::string(digits);
  // 9223372036854775808 is out of range, but with a minus in front it is the lowest long long and
  // fits.
  long long value = 0;
  const char* last = signed_digits.data() + signed_digits.size();
  const auto [end, ec] = std::from_chars(signed_digits.data(), last, value);
  if (ec == std::errc::result_out_of_range) return {0, NumberProblem::kOutOfRange};
  if (ec != std::errc() || end != last) return {0, NumberProblem::kMalformed};
  return {value, NumberProblem::kNone};
}

DecimalNumber parse_decimal_number(std::string_view text) {
  std::string_view s = text;
  // Once a plus is removed, s is shorter than text, and the minus test below relies on that: "+-1"
  // keeps i at 0, finds no digit there and is malformed.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  // Check the form before converting: from_chars would also take "inf",
  // "nan" and "+-1" once the "+" is gone.
  std::size_t i = !s.empty() && s[0] == '-' && s.size() == text.size() ? 1 : 0;
  const std::size_t int_end = skip_digits(s, i);
  std::size_t digit_count = int_end - i;
  i = int_end;
  if (i < s.size() && s[i] == '.') {
    const std::size_t frac_end = skip_digits(s, i + 1);
    digit_count += frac_end - (i + 1);
    i = frac_end;
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
  // "-e5" fail.
  if (digit_count == 0) return {0, NumberProblem::kMalformed};
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t exp_end = skip_digits(s, i);
    if (exp_end == i) return {0, NumberProblem::kMalformed};
    i = exp_end;
  }
  if (i != s.size()) return {0, NumberProblem::kMalformed};
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec == std::errc::result_out_of_range || (ec == std::errc() && !std::isfinite(value)))
    return {0, NumberProblem::kOutOfRange};
  if (ec != std::errc() || end != s.data() + s.size()) return {0, NumberProblem::kMalformed};
  return {value, NumberProblem::kNone};
}

}  // namespace corvanel::numtext
