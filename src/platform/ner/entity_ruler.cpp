#include "platform/ner/entity_ruler.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "platform/ner/json_file.h"
#include "platform/ner/ruler_tokens.h"
#include "platform/regex/regex.h"
#include "platform/unicode/unicode.h"

namespace corvanel::ner {

namespace {

enum class TestKind { kFolded, kText, kLower, kRegex, kShape };

// The token test keys of a pattern line, and what each compares.
constexpr std::array<std::pair<std::string_view, TestKind>, 4> kTestKeys = {{
    {"TEXT", TestKind::kText},
    {"LOWER", TestKind::kLower},
    {"REGEX", TestKind::kRegex},
    {"SHAPE", TestKind::kShape},
}};

struct Repeat {
  bool optional = false;  // may match no token
  bool repeats = false;   // may match more than one token
};

constexpr std::array<std::pair<std::string_view, Repeat>, 3> kOperators = {{
    {"?", {true, false}},
    {"+", {false, true}},
    {"*", {true, true}},
}};

std::u32string fold(std::u32string_view text) {
  std::u32string out(text);
  for (char32_t& c : out) c = unicode::fold_case(c);
  return out;
}

// A token of the text in the forms the tests compare.
struct TokenForms {
  std::u32string_view text;
  std::u32string folded;
  std::u32string lower;
  std::u32string shape;
  // Per distinct regular expression of the ruler (by its number): -1 not
  // tried on this token yet, else whether it matched. Many patterns share
  // an expression; each runs at most once per token.
  mutable std::vector<signed char> regex_results;

  // The form that a test of `kind` compares (kRegex has none).
  std::u32string_view form(TestKind kind) const {
    switch (kind) {
      case TestKind::kFolded:
        return folded;
      case TestKind::kText:
        return text;
      case TestKind::kLower:
        return lower;
      case TestKind::kShape:
        return shape;
      case TestKind::kRegex:
        break;
    }
    return {};
  }
};

struct TokenTest {
  TestKind kind = TestKind::kText;
  std::u32string value;                       // already folded / lowered
  std::shared_ptr<const regex::Regex> regex;  // for kRegex, shared by equal expressions
  std::size_t regex_number = 0;               // for kRegex: its index among the distinct ones
  Repeat repeat;

  bool matches(const TokenForms& token) const {
    if (kind != TestKind::kRegex) return token.form(kind) == value;
    signed char& known = token.regex_results[regex_number];
    if (known < 0) known = regex->full_match(token.text) ? 1 : 0;
    return known == 1;
  }
};

// The distinct regular expressions of a ruler, each compiled once.
class RegexTable {
 public:
  // The compiled `expression` and its number. Throws std::invalid_argument
  // when it does not compile.
  std::pair<std::shared_ptr<const regex::Regex>, std::size_t> add(
      const std::u32string& expression) {
    const auto found = numbers_.find(expression);
    if (found != numbers_.end()) return {compiled_[found->second], found->second};
    compiled_.push_back(std::make_shared<const regex::Regex>(expression));
    numbers_.emplace(expression, compiled_.size() - 1);
    return {compiled_.back(), compiled_.size() - 1};
  }
  std::size_t size() const { return compiled_.size(); }

 private:
  std::unordered_map<std::u32string, std::size_t> numbers_;
  std::vector<std::shared_ptr<const regex::Regex>> compiled_;
};

// A fault of one pattern line; load() adds the file and the line number.
struct LineError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::u32string string_member(const boost::json::value& value, std::string_view what) {
  if (!value.is_string()) {
    throw LineError(std::string(what) + " must be a string, not " + json_excerpt(value));
  }
  return unicode::to_u32(std::string_view(value.as_string()));
}

TokenTest parse_test(const boost::json::value& value, std::size_t index, RegexTable& regexes) {
  const std::string where = "token test " + std::to_string(index + 1);
  if (!value.is_object()) {
    throw LineError(where + " must be an object, not " + json_excerpt(value));
  }
  TokenTest test;
  std::optional<std::string_view> key;
  for (const auto& member : value.as_object()) {
    const std::string_view name = member.key();
    if (name == "OP") {
      const std::u32string op = string_member(member.value(), where + ": \"OP\"");
      bool known = false;
      for (const auto& [symbol, repeat] : kOperators) {
        if (op == unicode::to_u32(symbol)) {
          test.repeat = repeat;
          known = true;
        }
      }
      if (!known) {
        throw LineError(where + ": \"OP\" must be \"?\", \"+\" or \"*\", not " +
                        json_excerpt(member.value()));
      }
      continue;
    }
    bool known = false;
    for (const auto& [test_key, kind] : kTestKeys) {
      if (name != test_key) continue;
      known = true;
      if (key) {
        throw LineError(where + " has both \"" + std::string(*key) + "\" and \"" +
                        std::string(name) + "\"; write one test per token");
      }
      key = test_key;
      test.kind = kind;
      test.value = string_member(member.value(), where + ": \"" + std::string(name) + "\"");
    }
    if (!known) {
      throw LineError(where + " has the unknown key \"" + std::string(name) +
                      "\" (known: \"TEXT\", \"LOWER\", \"REGEX\", \"SHAPE\", \"OP\")");
    }
  }
  if (!key) {
    throw LineError(where + " has none of \"TEXT\", \"LOWER\", \"REGEX\", \"SHAPE\"");
  }
  if (test.kind == TestKind::kLower) test.value = unicode::to_lower(test.value);
  if (test.kind == TestKind::kRegex) {
    try {
      std::tie(test.regex, test.regex_number) = regexes.add(test.value);
    } catch (const std::invalid_argument& error) {
      throw LineError(where + ": " + error.what());
    }
  }
  return test;
}

}  // namespace

struct EntityRuler::Pattern {
  std::string label;
  std::vector<TokenTest> tests;

  // The number of tokens of the longest match starting at tokens[first]
  // (0 when none). The tests run as a small automaton: `states[k]` means
  // "the first k tests are satisfied"; each token moves every state on.
  // `states` and `next` are the caller's scratch, at least tests.size() + 1
  // long.
  std::size_t longest_match(const std::vector<TokenForms>& tokens, std::size_t first,
                            std::vector<char>& states, std::vector<char>& next) const {
    const std::size_t m = tests.size();
    auto close = [&](std::vector<char>& s) {
      for (std::size_t k = 0; k < m; ++k)
        if (s[k] && tests[k].repeat.optional) s[k + 1] = 1;
    };
    std::fill_n(states.begin(), m + 1, 0);
    states[0] = 1;
    close(states);
    std::size_t longest = 0;
    for (std::size_t i = first; i < tokens.size(); ++i) {
      std::fill_n(next.begin(), m + 1, 0);
      bool alive = false;
      for (std::size_t k = 0; k < m; ++k) {
        if (!states[k] || !tests[k].matches(tokens[i])) continue;
        next[k + 1] = 1;
        if (tests[k].repeat.repeats) next[k] = 1;
        alive = true;
      }
      if (!alive) break;
      close(next);
      states.swap(next);
      if (states[m]) longest = i - first + 1;
    }
    return longest;
  }
};

// Where a match can start: a pattern whose first test must match a token
// and compares one of its forms (a phrase, TEXT, LOWER, SHAPE) is listed
// under that value, and is tried only at tokens whose form has it; every
// other pattern (first test optional or REGEX) is tried everywhere. Lists
// hold pattern numbers in file order.
struct EntityRuler::Index {
  // Looks a token's form up by view, without a copy of its text.
  struct FormHash {
    using is_transparent = void;
    std::size_t operator()(std::u32string_view form) const {
      return std::hash<std::u32string_view>{}(form);
    }
  };
  using PatternsByForm =
      std::unordered_map<std::u32string, std::vector<std::size_t>, FormHash, std::equal_to<>>;

  std::array<PatternsByForm, 5> by_first;  // by TestKind
  std::vector<std::size_t> anywhere;
  std::size_t regex_count = 0;
  std::size_t most_tests = 0;

  Index(const std::vector<Pattern>& patterns, std::size_t regexes) : regex_count(regexes) {
    for (std::size_t n = 0; n < patterns.size(); ++n) {
      const TokenTest& first = patterns[n].tests.front();
      most_tests = std::max(most_tests, patterns[n].tests.size());
      if (first.kind == TestKind::kRegex || first.repeat.optional)
        anywhere.push_back(n);
      else
        by_first[static_cast<std::size_t>(first.kind)][first.value].push_back(n);
    }
  }

  // The numbers of the patterns that may match from `token`, in file order.
  void candidates(const TokenForms& token, std::vector<std::size_t>& out) const {
    out.assign(anywhere.begin(), anywhere.end());
    for (const TestKind kind :
         {TestKind::kFolded, TestKind::kText, TestKind::kLower, TestKind::kShape}) {
      const auto& table = by_first[static_cast<std::size_t>(kind)];
      if (table.empty()) continue;
      const auto found = table.find(token.form(kind));
      if (found != table.end()) out.insert(out.end(), found->second.begin(), found->second.end());
    }
    std::sort(out.begin(), out.end());
  }
};

EntityRuler::EntityRuler(std::vector<Pattern> patterns, std::size_t regex_count)
    : patterns_(std::move(patterns)),
      index_(std::make_unique<const Index>(patterns_, regex_count)) {}
EntityRuler::EntityRuler(EntityRuler&&) noexcept = default;
EntityRuler& EntityRuler::operator=(EntityRuler&&) noexcept = default;
EntityRuler::~EntityRuler() = default;

EntityRuler EntityRuler::load(const std::string& path) { return parse(read_text_file(path), path); }

EntityRuler EntityRuler::parse(std::string_view jsonl, const std::string& source) {
  if (jsonl.substr(0, 3) == "\xEF\xBB\xBF") jsonl.remove_prefix(3);
  std::vector<Pattern> patterns;
  RegexTable regexes;
  std::size_t line_number = 0;
  while (!jsonl.empty()) {
    ++line_number;
    const std::size_t newline = jsonl.find('\n');
    std::string_view line = jsonl.substr(0, newline);
    jsonl.remove_prefix(newline == std::string_view::npos ? jsonl.size() : newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (unicode::trim(unicode::to_u32(line)).empty()) continue;
    try {
      boost::system::error_code ec;
      const boost::json::value value = boost::json::parse(line, ec);
      if (ec) throw LineError("not valid JSON: " + ec.message());
      if (!value.is_object()) throw LineError("not a JSON object: " + json_excerpt(value));
      const boost::json::object& object = value.as_object();

      Pattern pattern;
      const boost::json::value* label = object.if_contains("label");
      if (label == nullptr) throw LineError("no \"label\"");
      if (!label->is_string() || label->as_string().empty()) {
        throw LineError("\"label\" must be a non-empty string, not " + json_excerpt(*label));
      }
      pattern.label = std::string(label->as_string());

      const boost::json::value* body = object.if_contains("pattern");
      if (body == nullptr) throw LineError("no \"pattern\"");
      if (body->is_string()) {
        const std::u32string phrase = unicode::to_u32(std::string_view(body->as_string()));
        for (const RulerToken& token : ruler_tokenize(phrase)) {
          TokenTest test;
          test.kind = TestKind::kFolded;
          test.value =
              fold(std::u32string_view(phrase).substr(token.start, token.end - token.start));
          pattern.tests.push_back(std::move(test));
        }
        if (pattern.tests.empty()) throw LineError("the phrase \"pattern\" holds no token");
      } else if (body->is_array()) {
        const boost::json::array& tests = body->as_array();
        if (tests.empty()) throw LineError("the list \"pattern\" holds no token test");
        for (std::size_t i = 0; i < tests.size(); ++i)
          pattern.tests.push_back(parse_test(tests[i], i, regexes));
      } else {
        throw LineError("\"pattern\" must be a phrase (string) or a list of token tests, not " +
                        json_excerpt(*body));
      }
      patterns.push_back(std::move(pattern));
    } catch (const LineError& error) {
      throw std::runtime_error(source + ", line " + std::to_string(line_number) + ": " +
                               error.what());
    }
  }
  return EntityRuler(std::move(patterns), regexes.size());
}

std::vector<EntitySpan> EntityRuler::find(std::u32string_view text) const {
  std::vector<EntitySpan> spans;
  if (patterns_.empty()) return spans;
  const std::vector<RulerToken> cuts = ruler_tokenize(text);
  std::vector<TokenForms> tokens;
  tokens.reserve(cuts.size());
  for (const RulerToken& cut : cuts) {
    const std::u32string_view token = text.substr(cut.start, cut.end - cut.start);
    tokens.push_back({token, fold(token), unicode::to_lower(token), token_shape(token),
                      std::vector<signed char>(index_->regex_count, -1)});
  }
  std::vector<char> states(index_->most_tests + 1), next(index_->most_tests + 1);
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < tokens.size();) {
    std::size_t best = 0;
    const Pattern* winner = nullptr;
    index_->candidates(tokens[i], candidates);
    for (const std::size_t n : candidates) {
      const Pattern& pattern = patterns_[n];
      const std::size_t length = pattern.longest_match(tokens, i, states, next);
      if (length > best) {
        best = length;
        winner = &pattern;
      }
    }
    if (winner == nullptr) {
      ++i;
      continue;
    }
    spans.push_back(make_span(text, cuts[i].start, cuts[i + best - 1].end, winner->label));
    i += best;
  }
  return spans;
}

std::size_t EntityRuler::pattern_count() const { return patterns_.size(); }

std::vector<std::string> EntityRuler::labels() const {
  std::vector<std::string> labels;
  for (const Pattern& pattern : patterns_)
    if (std::find(labels.begin(), labels.end(), pattern.label) == labels.end())
      labels.push_back(pattern.label);
  return labels;
}

}  // namespace corvanel::ner
