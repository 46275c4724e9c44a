/*
 * Parses the Prometheus text format strictly, so that a test fails on output that breaks its
 * rules. parse_prometheus_text goes line by line: comment lines fill the types and helps, sample
 * lines are split into name, labels and value, and each sample is assigned to a family with the
 * help of the types declared so far. Once all samples are in, check_histograms compares the series
 * of each histogram with one another. The first broken rule throws std::runtime_error, so a
 * returned scrape has passed the whole set of checks.
 */
#include "support/prometheus_text.h"

#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

namespace corvanel::testing {
namespace {

[[noreturn]] void fail(std::size_t line, const std::string& what, const std::string& text) {
  throw std::runtime_error("line " + std::to_string(line) + ": " + what + ": \"" + text + "\"");
}

bool name_char(char c, bool first) {
  // Digits are allowed except in first place. The colon is legal in metric names but not in label
  // names, so the label parser rejects it separately.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
         (!first && c >= '0' && c <= '9');
}

// Reads a metric or label name at `at`; "" when there is none.
std::string read_name(const std::string& text, std::size_t& at) {
  // Leaves `at` on the first character that is not part of the name, where the caller goes on.
  const std::size_t start = at;
  while (at < text.size() && name_char(text[at], at == start)) ++at;
  return text.substr(start, at - start);
}

// A Go float: digits with an optional exponent, or NaN / +Inf / -Inf.
std::optional<double> read_value(const std::string& word) {
  if (word == "NaN") return std::nan("");
  if (word == "+Inf" || word == "Inf") return HUGE_VAL;
  if (word == "-Inf") return -HUGE_VAL;
  if (word.empty()) return std::nullopt;
  // strtod alone would also take hexadecimal numbers and spellings such as "infinity"; this filter
  // refuses them first.
  for (char c : word)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
      return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(word.c_str(), &end);
  // The whole word must be a number: for "1.5e" strtod stops after "1.5", so the word is refused.
  if (end != word.c_str() + word.size()) return std::nullopt;
  return value;
}

std::string unescape_help(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Backslash-backslash and backslash-n are the escapes of help text; any other backslash is
    // kept as it is. Skipping the second character keeps an escaped backslash followed by "n" from
    // turning into a line break.
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == 'n')) {
      out += text[i + 1] == 'n' ? '\n' : '\\';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The family a sample name belongs to, given the declared types.
std::string family_of(const std::string& name, const std::map<std::string, std::string>& types) {
  // "x_count" belongs to "x" if "x" was declared a histogram or summary; a counter that is itself
  // named "jobs_count" stays its own family. This depends on the TYPE line coming before the
  // samples.
  for (const char* suffix : {"_bucket", "_sum", "_count"}) {
    const std::string s = suffix;
    if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
      const std::string base = name.substr(0, name.size() - s.size());
      auto type = types.find(base);
      if (type != types.end() && (type->second == "histogram" || type->second == "summary"))
        return base;
    }
  }
  return name;
}

void check_histograms(const PromScrape& scrape) {
  for (const auto& [family, type] : scrape.types) {
    if (type != "histogram") continue;
    // Per label set (without le): buckets in order, then _count.
    std::map<std::map<std::string, std::string>, std::vector<std::pair<double, double>>> buckets;
    for (const PromSample& s : scrape.samples) {
      if (s.name != family + "_bucket") continue;
      // A copy, because `le` is removed to get the key shared by all buckets of one series.
      auto labels = s.labels;
      auto le = labels.find("le");
      if (le == labels.end()) throw std::runtime_error(family + "_bucket without le");
      const std::optional<double> bound = read_value(le->second);
      if (!bound) throw std::runtime_error(family + "_bucket with le=\"" + le->second + "\"");
      labels.erase(le);
      // Kept in the order of the text, so the checks below also catch buckets written out of
      // order.
      buckets[labels].emplace_back(*bound, s.value);
    }
    for (const auto& [labels, series] : buckets) {
      for (std::size_t i = 1; i < series.size(); ++i) {
        // Written as a negated comparison so that a NaN bound fails too.
        if (!(series[i].first > series[i - 1].first))
          throw std::runtime_error(family + ": bucket bounds not increasing");
        if (series[i].second < series[i - 1].second)
          throw std::runtime_error(family + ": buckets not cumulative");
      }
      if (series.empty() || !std::isinf(series.back().first))
        throw std::runtime_error(family + ": no le=\"+Inf\" bucket");
      // Buckets of 3 at le="0.1", 5 at le="1" and 5 at le="+Inf" need a _count of 5 with the same
      // labels, without le.
      const std::optional<double> count = scrape.find(family + "_count", labels);
      if (!count || *count != series.back().second)
        throw std::runtime_error(family + ": _count differs from the +Inf bucket");
      if (!scrape.find(family + "_sum", labels)) throw std::runtime_error(family + ": no _sum");
    }
  }
}

}  // namespace

std::optional<double> PromScrape::find(const std::string& name,
                                       const std::map<std::string, std::string>& labels) const {
  // The labels must match in full: a sample with an extra label is not found. The parser refuses
  // duplicates, so a parsed scrape has at most one match.
  for (const PromSample& s : samples)
    if (s.name == name && s.labels == labels) return s.value;
  return std::nullopt;
}

double PromScrape::value(const std::string& name,
                         const std::map<std::string, std::string>& labels) const {
  // An absent sample reads as 0, which suits counting before and after an action; use find() where
  // absent and 0 must differ.
  return find(name, labels).value_or(0.0);
}

PromScrape parse_prometheus_text(const std::string& text) {
  // A missing final newline would mean that the text may have been cut short.
  if (!text.empty() && text.back() != '\n') throw std::runtime_error("the last line does not end");
  PromScrape out;
  std::set<std::string> finished;  // families whose samples have ended
  std::string current;             // family of the previous sample
  std::set<std::string> seen_samples;
  // The key is name plus label map, so the same labels in another order count as the same sample.
  std::set<std::pair<std::string, std::map<std::string, std::string>>> series;
  std::istringstream lines(text);
  std::size_t number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    if (line.empty()) continue;
    if (line[0] == '#') {
      std::istringstream words(line.substr(1));
      std::string keyword, name;
      words >> keyword >> name;
      if (keyword != "HELP" && keyword != "TYPE") continue;  // another comment
      std::size_t at = 0;
      // read_name must take in the whole word: for "a-b" it stops at "a", and the line is refused.
      if (name.empty() || read_name(name, at) != name) fail(number, "bad metric name", line);
      std::string rest;
      std::getline(words, rest);
      // The stream stops right after the name, so one separating blank is removed and further
      // blanks stay part of the text. For TYPE this means that the rest must match a known type
      // exactly.
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      if (keyword == "TYPE") {
        static const std::set<std::string> kTypes = {"counter", "gauge", "histogram", "summary",
                                                     "untyped"};
        if (!kTypes.count(rest)) fail(number, "unknown type", line);
        if (out.types.count(name)) fail(number, "second TYPE line", line);
        // A type declared late would come after samples had already been sorted into families
        // without it.
        if (seen_samples.count(name)) fail(number, "TYPE after the family's samples", line);
        out.types[name] = rest;
      } else {
        if (out.helps.count(name)) fail(number, "second HELP line", line);
        out.helps[name] = unescape_help(rest);
      }
      continue;
    }
    PromSample sample;
    std::size_t at = 0;
    sample.name = read_name(line, at);
    if (sample.name.empty()) fail(number, "no metric name", line);
    if (at < line.size() && line[at] == '{') {
      ++at;
      // Each turn reads one label="value" pair and the comma after it. Testing for the brace first
      // accepts both {} and a trailing comma, as in {a="1",}.
      while (true) {
        if (at < line.size() && line[at] == '}') {
          ++at;
          break;
        }
        const std::string label = read_name(line, at);
        if (label.empty() || label.find(':') != std::string::npos)
          fail(number, "bad label name", line);
        if (at + 1 >= line.size() || line[at] != '=' || line[at + 1] != '"')
          fail(number, "label without =\"", line);
        at += 2;
        std::string value;
        // Read character by character because an escaped quote does not close the value, and
        // commas or braces inside it are plain text. The loop ends with `at` just past the closing
        // quote.
        while (true) {
          if (at >= line.size()) fail(number, "label value not closed", line);
          const char c = line[at++];
          if (c == '"') break;
          if (c == '\\') {
            if (at >= line.size()) fail(number, "escape at the end", line);
            const char e = line[at++];
            if (e == 'n')
              value += '\n';
            else if (e == '\\' || e == '"')
              value += e;
            else
              fail(number, "unknown escape", line);
          } else {
            value += c;
          }
        }
        // emplace does not overwrite, so its false result reveals a repeated label.
        if (!sample.labels.emplace(label, value).second) fail(number, "label given twice", line);
        if (at < line.size() && line[at] == ',')
          ++at;
        else if (at >= line.size() || line[at] != '}')
          fail(number, "expected , or }", line);
      }
    }
    // `at` now stands after the name or the closing brace; a blank must follow in both cases.
    if (at >= line.size() || line[at] != ' ') fail(number, "no blank before the value", line);
    std::istringstream rest(line.substr(at + 1));
    std::string value_word, timestamp, extra;
    // A sample may carry a timestamp after its value; it is read to make sure that nothing else
    // follows.
    rest >> value_word >> timestamp >> extra;
    const std::optional<double> value = read_value(value_word);
    if (!value) fail(number, "value is not a number", line);
    if (!extra.empty()) fail(number, "text after the timestamp", line);
    sample.value = *value;

    const std::string family = family_of(sample.name, out.types);
    // A family is finished when another one starts. For samples of a, b, a, the step to b puts a
    // into `finished`, so the second a is refused.
    if (family != current) {
      if (finished.count(family)) fail(number, "samples of a family not kept together", line);
      if (!current.empty()) finished.insert(current);
      current = family;
    }
    seen_samples.insert(family);
    if (!series.emplace(sample.name, sample.labels).second)
      fail(number, "sample given twice", line);
    out.samples.push_back(std::move(sample));
  }
  // Run after the loop, because _sum and _count may come later in the text than the buckets they
  // are compared with.
  check_histograms(out);
  return out;
}

}  // namespace corvanel::testing
