#pragma once
// The writer of JSON reply bodies.
#include <boost/json/value.hpp>
#include <string>

namespace corvanel::http {

// Writes `value` compactly (no blanks), members in object order, text as
// UTF-8 with only '"', '\\' and control characters escaped ("\n", "\u001f").
// Whole numbers are written in decimal; doubles in their shortest round-trip
// digits, in fixed form when the decimal exponent lies in [-4, 16) and with
// ".0" when integral ("0.1", "123.0", "-0.0"), otherwise in exponent form with
// a signed, at least two-digit exponent ("1e-05", "1e+16", "1.5e+300").
// Throws std::domain_error for a NaN or an infinity. Thread-safe.
std::string write_json(const boost::json::value& value);

// One double as write_json writes it; std::domain_error if not finite.
std::string format_double(double value);

}  // namespace corvanel::http
