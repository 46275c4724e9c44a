#pragma once
// The rules of the French date reader, in the order they are tried, and the
// tails (day parts, clock times) that may follow a date without changing it.
#include <span>
#include <vector>

#include "platform/dateparse/french_date_grammar.h"

namespace corvanel::dateparse::french::grammar {

struct Grammar {
  std::span<const Rule> rules;
  // Patterns that may end a text after a whole expression ("matin",
  // "à 14h30"); they add nothing to the date.
  std::span<const std::vector<Element>> tails;
};

// Built once, on first use (thread-safe static initialisation); read-only
// afterwards.
const Grammar& french_grammar();

}  // namespace corvanel::dateparse::french::grammar
