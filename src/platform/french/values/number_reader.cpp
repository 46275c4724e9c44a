// The /values reader of one type. Numbers said in digits or words ("moins trois virgule cinq" ->
// -3.5).
#include "platform/french/values/readers.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace corvanel::spoken_values {

namespace {

// Units of measure that a half may follow ("trois litres et demi" is 3.5).
constexpr std::array<std::string_view, 20> kMeasures = {
    "litre", "litres", "kilo",      "kilos",      "kilogramme", "kilogrammes", "gramme", "grammes",
    "metre", "metres", "kilometre", "kilometres", "centimetre", "centimetres", "tonne",  "tonnes",
    "kg",    "km",     "m",         "l"};

// The end of "<unit> et demi(e)" said after a number ending at `end`, or 0.
std::size_t half_end(const Text& t, std::size_t end) {
  const std::size_t unit = skip_gap(t.tokens, end);
  if (unit >= t.tokens.size() || t.tokens[unit].kind != TokenKind::kWord ||
      std::find(kMeasures.begin(), kMeasures.end(), t.tokens[unit].text) == kMeasures.end())
    return 0;
  const std::size_t et = skip_gap(t.tokens, unit + 1);
  const std::size_t demi = skip_gap(t.tokens, et + 1);
  if (!t.is_word(et, "et") || !(t.is_word(demi, "demi") || t.is_word(demi, "demie"))) return 0;
  return demi + 1;
}

}  // namespace

std::optional<Reading> read_number_value(const Text& t, std::size_t i) {
  const std::optional<spoken::Number> n = t.number_at(i);
  if (!n) return std::nullopt;
  // "les quatre derniers chiffres": how many digits, not a value.
  {
    const std::size_t k = skip_gap(t.tokens, n->end);
    if ((t.is_word(k, "derniers") || t.is_word(k, "premiers")) &&
        t.is_word(skip_gap(t.tokens, k + 1), "chiffres"))
      return Reading{k, "", false, true};
  }
  // "trois litres et demi"
  if (n->fraction.empty())
    if (const std::size_t end = half_end(t, n->end)) return Reading{end, n->text() + ".5"};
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
