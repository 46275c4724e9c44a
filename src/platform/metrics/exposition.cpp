/*
 * Builds pieces of metrics text: escaped label values and help texts, numbers and label sets,
 * together with checks of names. The functions keep no state. label_set escapes the values itself
 * but writes names as given, so a caller has to check those with is_label_name.
 */
#include "platform/metrics/exposition.h"

#include <cmath>

#include "platform/numtext/float_text.h"
#include "platform/unicode/ascii.h"

namespace corvanel::metrics {

std::string escape_label_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  // Each input character is looked at once, so backslashes added here are not escaped again.
  for (char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// Double quotes stay as they are, unlike in label values.
std::string escape_help(std::string_view help) {
  std::string out;
  out.reserve(help.size());
  for (char c : help) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string format_value(double value) {
  // NaN and the infinities have no decimal digits, so they are dealt with before shortest_digits.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // Positional for the usual magnitudes, scientific for the others: both
  // read back by any float parser (the format's values are Go floats).
  const double magnitude = std::fabs(value);
  const numtext::ShortestDigits digits = numtext::shortest_digits(value);
  // Zero lies below the lower bound and needs its own test. 0.0001 is still positional, 1e16
  // already scientific.
  if (magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16))
    return numtext::positional(digits);
  return numtext::scientific(digits);
}

std::string label_set(const std::vector<std::string>& names,
                      const std::vector<std::string>& values) {
  // Without labels there are no braces either.
  if (names.empty()) return "";
  std::string out = "{";
  // Stops at the shorter list, so neither index runs past its end.
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
    if (i) out += ',';
    out += names[i];
    out += "=\"";
    out += escape_label_value(values[i]);
    out += '"';
  }
  out += '}';
  return out;
}

namespace {

bool is_name(std::string_view name, bool colon_allowed) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (colon_allowed && c == ':');
    const bool digit = unicode::is_ascii_digit(c);
    // A digit may not come first: p99 passes, 99p does not.
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

}  // namespace

bool is_metric_name(std::string_view name) { return is_name(name, true); }
bool is_label_name(std::string_view name) { return is_name(name, false); }

}  // namespace corvanel::metrics
