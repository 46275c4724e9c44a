// The /values reader of one type. Numbers said in digits or words ("moins trois virgule cinq" ->
// -3.5).
#include "platform/french/values/readers.h"

#include <optional>

namespace corvanel::spoken_values {

std::optional<Reading> read_number_value(const Text& t, std::size_t i) {
  const std::optional<spoken::Number> n = t.number_at(i);
  if (!n) return std::nullopt;
  if (n->lone_un && t.only != ValueType::kNumber) return std::nullopt;
  // "deux trois fois", "cinq six jours": about so many, no value.
  if (n->fraction.empty() && !n->negative && t.tokens[i].kind == TokenKind::kWord) {
    const std::optional<spoken::Cardinal> next =
        spoken::read_cardinal(t.tokens, skip_gap(t.tokens, n->end));
    if (next && next->value == n->whole + 1 && n->whole >= 1 && n->whole < 20)
      return Reading{next->end, "", false, true};
  }
  return Reading{n->end, n->text()};
}

}  // namespace corvanel::spoken_values
