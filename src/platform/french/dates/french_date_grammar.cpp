#include "platform/french/dates/french_date_grammar.h"

#include <algorithm>
#include <stdexcept>

namespace corvanel::dateparse::french::grammar {

void Lexicon::add(std::string_view phrase, int value) {
  Phrase p{{}, value};
  std::size_t at = 0;
  while (at < phrase.size()) {
    std::size_t space = phrase.find(' ', at);
    if (space == std::string_view::npos) space = phrase.size();
    if (space > at) p.tokens.emplace_back(phrase.substr(at, space - at));
    at = space + 1;
  }
  if (p.tokens.empty()) throw std::logic_error("french dates: empty phrase in a word table");
  longest_ = std::max(longest_, p.tokens.size());
  auto& bucket = by_first_[std::hash<std::string_view>{}(p.tokens.front())];
  bucket.push_back(std::move(p));
  // Longer phrases first, so that "apres demain" is tried before "apres".
  std::stable_sort(bucket.begin(), bucket.end(), [](const Phrase& a, const Phrase& b) {
    return a.tokens.size() > b.tokens.size();
  });
}

void Lexicon::add_all(std::span<const words::Entry> entries) {
  for (const auto& [phrase, value] : entries) add(phrase, value);
}

namespace {

bool digits_fit(const Element& e, const Token& t) {
  if (e.max_digits == 0 || !t.is_number) return false;
  const int n = static_cast<int>(t.text.size());
  return n >= e.min_digits && n <= e.max_digits && t.value >= e.min_value && t.value <= e.max_value;
}

// Depth-first search over the elements; each element tries its readings in
// order (digits, then phrases longest first), then, when optional, its
// absence.
bool fit(std::span<const Element> pattern, std::span<const Token> tokens, std::size_t at,
         Captures& captures) {
  if (pattern.empty()) return at == tokens.size();
  const Element& e = pattern.front();
  const auto rest = pattern.subspan(1);
  // A fit that fails leaves the captures as it found them: each element
  // puts back the one slot it sets.
  const std::optional<int> saved =
      e.slot != Slot::kNone ? captures.get(e.slot) : std::optional<int>{};
  const auto restore = [&] {
    if (e.slot != Slot::kNone) captures.values[static_cast<std::size_t>(e.slot)] = saved;
  };

  if (at < tokens.size() && digits_fit(e, tokens[at])) {
    if (e.slot != Slot::kNone) captures.set(e.slot, tokens[at].value);
    if (fit(rest, tokens, at + 1, captures)) return true;
    restore();
  }
  bool found = false;
  if (e.lexicon != nullptr) {
    e.lexicon->for_each_match(tokens, at, [&](std::size_t length, int value) {
      if (found) return;
      if (e.slot != Slot::kNone) captures.set(e.slot, value);
      if (fit(rest, tokens, at + length, captures))
        found = true;
      else
        restore();
    });
  }
  if (found) return true;
  return e.optional && fit(rest, tokens, at, captures);
}

}  // namespace

bool match_whole(std::span<const Element> pattern, std::span<const Token> tokens,
                 Captures& captures) {
  return fit(pattern, tokens, 0, captures);
}

std::size_t longest_match(std::span<const Element> pattern) {
  std::size_t total = 0;
  for (const Element& e : pattern) {
    std::size_t longest = e.max_digits > 0 ? 1 : 0;
    if (e.lexicon != nullptr) longest = std::max(longest, e.lexicon->longest());
    total += longest;
  }
  return total;
}

}  // namespace corvanel::dateparse::french::grammar
