#pragma once
// A strict reader of the Prometheus text exposition format (0.0.4) for
// tests: every line is blank, a comment ("# HELP name text", "# TYPE name
// type", or another "#" line), or a sample `name{label="value",...} value`
// with an optional timestamp. It checks what a scraper relies on: valid
// names, quoted and escaped label values, numeric values, at most one TYPE
// per family given before its samples, samples of a family kept together,
// no sample given twice, and for histograms cumulative buckets ending in
// le="+Inf" equal to _count.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvanel::testing {

struct PromSample {
  std::string name;
  std::map<std::string, std::string> labels;
  double value = 0;
};

struct PromScrape {
  std::vector<PromSample> samples;
  std::map<std::string, std::string> types;  // family name to its TYPE word
  std::map<std::string, std::string> helps;  // family name to its HELP text (unescaped)

  // The value of the sample with exactly these labels, or nullopt.
  std::optional<double> find(const std::string& name,
                             const std::map<std::string, std::string>& labels = {}) const;
  // The same, 0 when there is no such sample (a counter not yet touched).
  double value(const std::string& name,
               const std::map<std::string, std::string>& labels = {}) const;
};

// Throws std::runtime_error naming the line (1-based) and what is wrong.
PromScrape parse_prometheus_text(const std::string& text);

}  // namespace corvanel::testing
