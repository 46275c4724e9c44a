#pragma once
// The rules of the French date reader, in the order they are tried, and the
// tails (day parts, clock times) that may follow a date without changing it.
#include <span>
#include <vector>

#include "platform/french/dates/french_date_grammar.h"

namespace corvanel::dateparse::french::grammar {

// Words that may come before a whole date expression: a lead that changes
// nothing ("pour demain", "vers le 20"), or a day counted from that date
// ("le lendemain du 4 mai", "trois jours après noël"). `shift` makes the
// day from the date read after the prefix; a lead has none.
struct Prefix {
  std::string_view name;
  std::vector<Element> pattern;
  std::function<std::optional<std::chrono::year_month_day>(const Captures&,
                                                           std::chrono::year_month_day date)>
      shift;
};

struct Grammar {
  std::span<const Rule> rules;
  // Tried when no rule covers the text: a prefix, then a whole expression
  // (itself read by the rules, tails and, once more, prefixes).
  std::span<const Prefix> prefixes;
  std::size_t longest_prefix = 0;
  // Patterns that may end a text after a whole expression ("matin",
  // "à 14h30"); they add nothing to the date.
  std::span<const std::vector<Element>> tails;
  // Clock times ("14h30", "huit heures du soir", "midi et demi"), and what
  // may come between a date and its clock time ("à", "vers").
  std::span<const std::vector<Element>> clocks;
  std::span<const Element> clock_lead;
  // A part of the day alone ("matin", "dans l'après-midi"): no date.
  std::span<const Element> day_part;
  // The most tokens a tail, a clock time and a clock lead can take: the
  // reader looks no further back from the end of a text for them, so that a
  // read costs time linear in the text.
  std::size_t longest_tail = 0;
  std::size_t longest_clock = 0;
  std::size_t longest_clock_lead = 0;
};

// Built once, on first use (thread-safe static initialisation); read-only
// afterwards.
const Grammar& french_grammar();

}  // namespace corvanel::dateparse::french::grammar
