// The /values reader of one type. Ordinals ("deuxième", "1er") -> their number.
#include "platform/french/values/readers.h"

#include <optional>
#include <string>

namespace corvanel::spoken_values {

std::optional<Reading> read_ordinal_value(const Text& t, std::size_t i) {
  const std::optional<spoken::Ordinal> o = spoken::read_ordinal(t.tokens, i);
  if (!o) return std::nullopt;
  return Reading{o->end, std::to_string(o->value)};
}

}  // namespace corvanel::spoken_values
