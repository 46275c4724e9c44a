/*
 * Has std::to_chars write a value in scientific form, splits that text into sign, digits and
 * decimal exponent, and lays those parts out again as text. Both overloads go through one
 * template, so a float keeps its own precision. The two layouts work from the split parts alone
 * and need at least one digit in them.
 */
#include "platform/numtext/float_text.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace corvanel::numtext {
namespace {

// Splits the shortest scientific text of std::to_chars ("-8.345e-01").
template <typename Float>
ShortestDigits split_scientific(Float value) {
  if (!std::isfinite(value)) throw std::invalid_argument("shortest digits of a NaN or an infinity");
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) throw std::runtime_error("cannot format a floating-point value");
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));

  ShortestDigits out;
  out.negative = text.front() == '-';
  if (out.negative) text.remove_prefix(1);
  const std::size_t e = text.find('e');
  for (char c : text.substr(0, e))
    if (c != '.') out.digits += c;
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  std::string_view exponent = text.substr(e + 1);
  // std::from_chars takes a minus but no plus: "+16" left whole would fail and keep the exponent
  // at 0.
  if (!exponent.empty() && exponent.front() == '+') exponent.remove_prefix(1);
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), out.exponent);
  return out;
}

}  // namespace

ShortestDigits shortest_digits(double value) { return split_scientific(value); }
ShortestDigits shortest_digits(float value) { return split_scientific(value); }

std::string positional(const ShortestDigits& d) {
  std::string out = d.negative ? "-" : "";
  // The point falls before, after or inside the digits. For "15", exponent -3 gives point -2 and
  // "0.0015", exponent 2 gives point 3 and "150.0", and exponent 0 gives point 1 and "1.5".
  const int point = d.exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += d.digits;
  } else if (static_cast<std::size_t>(point) >= d.digits.size()) {
    out += d.digits;
    out.append(static_cast<std::size_t>(point) - d.digits.size(), '0');
    out += ".0";
  } else {
    out += d.digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += d.digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string scientific(const ShortestDigits& d) {
  std::string out = d.negative ? "-" : "";
  out += d.digits.front();
  if (d.digits.size() > 1) {
    out += '.';
    out += d.digits.substr(1);
  }
  out += d.exponent < 0 ? "e-" : "e+";
  const int magnitude = d.exponent < 0 ? -d.exponent : d.exponent;
  if (magnitude < 10) out += '0';
  out += std::to_string(magnitude);
  return out;
}

}  // namespace corvanel::numtext
