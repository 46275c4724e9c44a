// The /values reader of one type. French postal codes (five digits, a département first).
#include "platform/french/values/readers.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// Words after five digits that are no town: units, currencies, counts and
// the small words of a sentence ("29200 euros", "vingt-neuf deux cents
// fois", "... deux cents et ...").
constexpr std::array<std::string_view, 41> kNoTown = {
    "euro", "euros",  "balles", "dollars", "livres",    "francs", "fois",   "et",
    "ou",   "pour",   "par",    "de",      "du",        "des",    "le",     "la",
    "les",  "en",     "c'",     "est",     "merci",     "s'",     "je",     "j'",
    "il",   "on",     "vous",   "nous",    "personnes", "mais",   "non",    "oui",
    "km",   "metres", "kilos",  "ans",     "jours",     "mois",   "heures", "minutes"};

// Words before a postal code said without its name ("j'habite au
// quarante-quatre trois cents", "j'habite à Brest, vingt-neuf deux cents").
constexpr std::size_t kHomeReach = 5;

bool after_home(const Text& t, std::size_t i) {
  for (std::size_t k = i, seen = 0; k > 0 && seen < kHomeReach; ++seen) {
    --k;
    if (t.tokens[k].is("habite") || t.tokens[k].is("habitons") || t.tokens[k].is("habitez"))
      return true;
  }
  return false;
}

// Whether a town's name begins at `k`, maybe after "à" ("vingt-neuf deux
// cents brest", "... à quimper"): a word that is no number and none of
// kNoTown.
// Written digits take a town only after "à" or written with a capital
// ("dossier 48213 svp" is no postal code).
bool town_at(const Text& t, std::size_t k, bool written) {
  const bool after_a = t.is_word(k, "a");
  if (after_a) k = skip_gap(t.tokens, k + 1);
  if (written && !after_a && !(k < t.tokens.size() && t.tokens[k].capitalised)) return false;
  if (!t.is_kind(k, TokenKind::kWord) || t.tokens[k].text.size() < 2) return false;
  if (std::find(kNoTown.begin(), kNoTown.end(), t.tokens[k].text) != kNoTown.end()) return false;
  return !spoken::read_digit_group(t.tokens, k) && !spoken::is_filler(t.tokens[k]);
}

// Five digits said as callers give a postal code: the département, then
// the rest as one number below a thousand or in groups ("vingt-neuf deux
// cents", "trente-cinq zéro zéro deux", "sept cinq zéro un cinq"). A
// quantity ("douze mille trois cents") is none of these.
std::optional<std::pair<std::string, std::size_t>> said_digits(const Text& t, std::size_t i) {
  const auto dept = spoken::read_digit_group(t.tokens, i);
  if (!dept) return std::nullopt;
  const std::size_t k = skip_gap(t.tokens, dept->end);
  if (dept->digits.size() == 2 && !t.is_word(k, "zero") && !t.is_kind(k, TokenKind::kDigits)) {
    const auto rest = spoken::read_cardinal(t.tokens, k);
    if (rest && rest->value >= 100 && rest->value < 1000 && !rest->ordinal)
      return std::pair{dept->digits + std::to_string(rest->value), rest->end};
  }
  std::string digits = dept->digits;
  std::size_t end = dept->end;
  for (std::size_t g = 1, at = k; g < 5 && digits.size() < 5; ++g) {
    const auto group = spoken::read_digit_group(t.tokens, at);
    if (!group) break;
    digits += group->digits;
    end = group->end;
    at = skip_gap(t.tokens, end);
  }
  if (digits.size() != 5) return std::nullopt;
  return std::pair{digits, end};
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
  if (postal_code_shape(digits) && !spoken::read_digit_group(t.tokens, skip_gap(t.tokens, end))) {
    // Before a town: "44000 Nantes".
    const bool before_town = t.is_kind(i, TokenKind::kDigits) && end == i + 1 &&
                             t.is_kind(end, TokenKind::kWord) && t.tokens[end].capitalised;
    if (announced || before_town) return Reading{end, digits, true};
  }
  // Said without its name: five digits as a postal code is said, before a
  // town or after "j'habite".
  if (t.inside_hyphenated(i)) return std::nullopt;
  const auto said = said_digits(t, i);
  if (!said || !postal_code_shape(said->first)) return std::nullopt;
  const std::size_t after = skip_gap(t.tokens, said->second);
  if (spoken::read_digit_group(t.tokens, after)) return std::nullopt;
  const bool written = t.is_kind(i, TokenKind::kDigits);
  if (!announced && !town_at(t, after, written) && !after_home(t, i)) return std::nullopt;
  return Reading{said->second, said->first, true};
}

}  // namespace corvanel::spoken_values
