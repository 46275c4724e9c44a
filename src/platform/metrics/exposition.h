#pragma once
// Pieces of the Prometheus text exposition format, version 0.0.4: one
// sample a line, `name{label="value",...} value`, after a "# HELP" and a
// "# TYPE" line per family. Pure functions: thread-safe.
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::metrics {

// The media type of the text format, as a scrape reply's Content-Type.
inline constexpr const char* kTextFormatContentType = "text/plain; version=0.0.4; charset=utf-8";

// A label value as written between double quotes: backslash, double quote
// and line feed escaped as \\, \" and \n; everything else (UTF-8 included)
// as is.
std::string escape_label_value(std::string_view value);

// A HELP text: backslash and line feed escaped as \\ and \n (a double
// quote stays as is).
std::string escape_help(std::string_view help);

// A sample value: "NaN", "+Inf", "-Inf", or the shortest decimal text that
// reads back as the same double ("0.25", "3.0", "1e-05", "1.5e+20").
std::string format_value(double value);

// `{name="value",...}` for labels and values of the same length; "" when
// there are none.
std::string label_set(const std::vector<std::string>& names,
                      const std::vector<std::string>& values);

// True for a valid metric or label name: [a-zA-Z_:][a-zA-Z0-9_:]*, without
// ':' for a label name.
bool is_metric_name(std::string_view name);
bool is_label_name(std::string_view name);

}  // namespace corvanel::metrics
