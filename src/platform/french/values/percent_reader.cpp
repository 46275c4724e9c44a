// The /values reader of one type. Percentages ("vingt pour cent", "3,5 %") -> the number.
#include "platform/french/values/readers.h"

#include <optional>

namespace corvanel::spoken_values {

std::optional<Reading> read_percent(const Text& t, std::size_t i) {
  const std::optional<spoken::Number> n = t.number_at(i);
  if (!n) return std::nullopt;
  const std::size_t k = skip_gap(t.tokens, n->end);
  if (t.is_word(k, "%") || t.is_word(k, "pourcent")) return Reading{k + 1, n->text()};
  if (t.is_word(k, "pour") && t.is_word(skip_gap(t.tokens, k + 1), "cent"))
    return Reading{skip_gap(t.tokens, k + 1) + 1, n->text()};
  return std::nullopt;
}

}  // namespace corvanel::spoken_values
