// The /values reader of one type. Digits said one by one or in small groups
// that are neither a phone nor a quantity: customer, contract and order
// numbers, the last digits of a card, a PIN ("sept un zéro neuf quatre" ->
// 71094).
#include "platform/french/values/readers.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel::spoken_values {

namespace {

// Words before a run that say it is a number to be written as said ("mon
// numéro client c'est le ...", "la carte finit par ..."): its groups may
// then be pairs ("douze trente-quatre").
constexpr std::array<std::string_view, 26> kAnnouncingWords = {
    "numero",  "carte",   "code",     "pin",     "chiffres",       "reference", "identifiant",
    "dossier", "client",  "commande", "contrat", "adherent",       "abonne",    "facture",
    "finit",   "termine", "commence", "compte",  "matricule",      "badge",     "ticket",
    "siret",   "siren",   "colis",    "suivi",   "immatriculation"};

// How far before a run its announcing word may be.
constexpr std::size_t kAnnouncingReach = 6;

// Digits in a run at least, and the most groups read.
constexpr std::size_t kFewestDigits = 3;
constexpr std::size_t kMostGroups = 24;

bool announced_digits(const Text& t, std::size_t i) {
  for (std::size_t k = i, seen = 0; k > 0 && seen < kAnnouncingReach; ++seen) {
    --k;
    const Token& token = t.tokens[k];
    if (token.kind != TokenKind::kWord) continue;
    // "code postal" announces a postal code.
    if (token.is("postal")) return false;
    if (std::find(kAnnouncingWords.begin(), kAnnouncingWords.end(), token.text) !=
        kAnnouncingWords.end())
      return true;
  }
  return false;
}

}  // namespace

std::optional<Reading> read_digits(const Text& t, std::size_t i) {
  // Written digits alone are a number; a run begins with a digit said.
  if (!t.is_kind(i, TokenKind::kWord) && !t.is_kind(i, TokenKind::kDigits)) return std::nullopt;
  if (t.inside_hyphenated(i)) return std::nullopt;
  const bool announced = announced_digits(t, i);
  std::string digits;
  std::size_t end = i;
  std::size_t groups = 0;
  std::size_t k = i;
  while (groups < kMostGroups) {
    const std::optional<spoken::DigitGroup> group = spoken::read_digit_group(t.tokens, k);
    if (!group) break;
    // Unannounced, digits one by one only ("sept un zéro"); announced,
    // groups of up to three digits as said ("douze trente-quatre").
    const bool one_digit = group->digits.size() == 1 && group->end == k + 1;
    if (!one_digit && !(announced && group->digits.size() <= 3)) break;
    digits += group->digits;
    end = group->end;
    ++groups;
    k = skip_gap(t.tokens, end);
  }
  if (groups < 2 || digits.size() < kFewestDigits) return std::nullopt;
  // A count after the digits makes them a quantity ("un deux trois fois").
  if (t.is_word(k, "fois")) return std::nullopt;
  // Not `announced` as a reading: a phone said after "mon numéro" is a
  // phone, which comes first at equal length.
  return Reading{end, digits};
}

}  // namespace corvanel::spoken_values
