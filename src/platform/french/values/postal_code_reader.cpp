// The /values reader of one type. French postal codes (five digits, a département first).
#include "platform/french/values/readers.h"

#include <optional>
#include <string>

namespace corvanel::spoken_values {

namespace {

// Whether "code postal" (or "cp") comes just before token `i`, with at most
// a few small words between ("mon code postal c'est le ...").
bool announced_postal(const Text& t, std::size_t i) {
  std::size_t seen = 0;
  for (std::size_t k = i; k > 0 && seen < 6; ++seen) {
    --k;
    if (t.tokens[k].is("postal") && k > 0 && t.tokens[k - 1].is("code")) return true;
    if (t.tokens[k].is("cp")) return true;
  }
  return false;
}

// A département number begins every postal code: 01 to 95, 97 and 98.
bool postal_code_shape(const std::string& d) {
  if (d.size() != 5) return false;
  const int dept = (d[0] - '0') * 10 + (d[1] - '0');
  return dept >= 1 && dept <= 98 && dept != 96;
}

}  // namespace

std::optional<Reading> read_postal_code(const Text& t, std::size_t i) {
  const bool announced = announced_postal(t, i);
  // A number of five digits ("quarante-quatre mille", "44000"), or groups.
  std::string digits;
  std::size_t end = i;
  if (const auto n = t.number_at(i);
      n && n->fraction.empty() && !n->negative && n->whole >= 1000 && n->whole < 100000) {
    digits = std::to_string(n->whole);
    if (digits.size() == 4 && t.is_kind(i, TokenKind::kDigits)) digits = "0" + digits;
    end = n->end;
  }
  if (digits.size() != 5) {
    digits.clear();
    std::size_t k = i;
    for (int g = 0; g < 5 && digits.size() < 5; ++g) {
      const auto group = spoken::read_digit_group(t.tokens, k);
      if (!group) break;
      digits += group->digits;
      end = group->end;
      k = skip_gap(t.tokens, end);
    }
  }
  if (!postal_code_shape(digits)) return std::nullopt;
  if (spoken::read_digit_group(t.tokens, skip_gap(t.tokens, end))) return std::nullopt;
  // Before a town: "44000 Nantes".
  const bool before_town = t.is_kind(i, TokenKind::kDigits) && end == i + 1 &&
                           t.is_kind(end, TokenKind::kWord) && t.tokens[end].capitalised;
  if (!announced && !before_town) return std::nullopt;
  return Reading{end, digits, true};
}

}  // namespace corvanel::spoken_values
