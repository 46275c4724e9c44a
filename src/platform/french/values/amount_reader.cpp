// The /values reader of one type. Amounts of money ("douze euros cinquante", "€12,40") -> "12.50
// EUR".
#include "platform/french/values/readers.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel::spoken_values {

namespace {

struct Currency {
  std::string_view code;
  std::array<std::string_view, 7> words;  // folded words and signs; empty: none
};

constexpr std::array<Currency, 5> kCurrencies{{
    {"EUR", {"euro", "euros", "€", "eur", "balle", "balles", ""}},  // "balles": said for euros
    {"USD", {"dollar", "dollars", "$", "usd", "", "", ""}},
    {"GBP", {"livre", "livres", "£", "gbp", "", "", ""}},
    {"CHF", {"franc", "francs", "chf", "", "", "", ""}},
    {"JPY", {"yen", "yens", "¥", "jpy", "", "", ""}},
}};

constexpr std::array<std::string_view, 3> kCents = {"centime", "centimes", "cents"};

// Thousands said "K" before the currency ("quarante K euros", "3 k€").
constexpr std::string_view kThousands = "k";

// Said after an amount that has no cents worth telling ("vingt euros et des
// poussières"): part of the amount, which has no cents.
constexpr std::array<std::string_view, 3> kAndABit = {"et", "des", "poussieres"};

// The end of kAndABit said from `i`, or `i`.
std::size_t and_a_bit_end(const Text& t, std::size_t i) {
  std::size_t k = i;
  for (std::string_view w : kAndABit) {
    k = skip_gap(t.tokens, k);
    if (!t.is_word(k, w)) return i;
    ++k;
  }
  return k;
}

const Currency* currency_at(const Text& t, std::size_t i) {
  if (i >= t.tokens.size() || t.tokens[i].kind == TokenKind::kDigits) return nullptr;
  for (const Currency& c : kCurrencies)
    for (std::string_view w : c.words)
      if (!w.empty() && t.tokens[i].text == w) return &c;
  return nullptr;
}

bool cents_word_at(const Text& t, std::size_t i) {
  return std::any_of(kCents.begin(), kCents.end(),
                     [&](std::string_view w) { return t.is_word(i, w); });
}

std::string two_digits(std::uint64_t cents) {
  return std::string(1, static_cast<char>('0' + cents / 10)) + static_cast<char>('0' + cents % 10);
}

std::string amount_text(const spoken::Number& n, std::optional<std::uint64_t> cents,
                        std::string_view code) {
  std::string out = n.negative ? "-" : "";
  out += std::to_string(n.whole);
  if (cents) out += "." + two_digits(*cents);
  out += ' ';
  out += code;
  return out;
}

// Cents written as decimals: "12,4" and "12,40" are 40 cents; three
// decimals are no amount.
std::optional<std::optional<std::uint64_t>> decimal_cents(const spoken::Number& n) {
  if (n.fraction.empty()) return std::optional<std::uint64_t>{};
  if (n.fraction.size() > 2) return std::nullopt;
  const std::string two = n.fraction.size() == 1 ? n.fraction + "0" : n.fraction;
  return std::optional<std::uint64_t>{static_cast<std::uint64_t>(std::stoi(two))};
}

}  // namespace

std::optional<Reading> read_amount(const Text& t, std::size_t i) {
  // "EUR 15", "£7", "€12,40"
  if (const Currency* c = currency_at(t, i)) {
    const std::optional<spoken::Number> n =
        spoken::read_number(t.tokens, skip_gap(t.tokens, i + 1));
    if (!n) return std::nullopt;
    const auto cents = decimal_cents(*n);
    if (!cents) return std::nullopt;
    return Reading{n->end, amount_text(*n, *cents, c->code)};
  }
  std::optional<spoken::Number> n = t.number_at(i);
  if (!n) return std::nullopt;
  std::size_t k = skip_gap(t.tokens, n->end);
  // "quarante K euros"
  if (t.is_word(k, kThousands) && n->fraction.empty() && n->whole < spoken::kLargestNumber / 1000 &&
      currency_at(t, skip_gap(t.tokens, k + 1))) {
    n->whole *= 1000;
    k = skip_gap(t.tokens, k + 1);
  }
  // "deux millions d'euros"
  if (n->power_noun && (t.is_word(k, "de") || t.is_word(k, "d'")) &&
      currency_at(t, skip_gap(t.tokens, k + 1)))
    k = skip_gap(t.tokens, k + 1);
  // "soixante centimes"
  if (cents_word_at(t, k)) {
    if (!n->fraction.empty() || n->whole > 99) return std::nullopt;
    spoken::Number zero = *n;
    zero.whole = 0;
    return Reading{k + 1, amount_text(zero, n->whole, "EUR")};
  }
  const Currency* c = currency_at(t, k);
  if (c == nullptr) return std::nullopt;
  auto cents = decimal_cents(*n);
  if (!cents) return std::nullopt;
  std::size_t end = k + 1;
  if (c->code == "GBP" && t.is_word(skip_gap(t.tokens, end), "sterling"))
    end = skip_gap(t.tokens, end) + 1;
  if (c->code == "CHF" && (t.is_word(skip_gap(t.tokens, end), "suisse") ||
                           t.is_word(skip_gap(t.tokens, end), "suisses")))
    end = skip_gap(t.tokens, end) + 1;
  // "vingt euros et des poussières"
  if (const std::size_t bit = and_a_bit_end(t, end); bit != end && !*cents)
    return Reading{bit, amount_text(*n, *cents, c->code)};
  // "euros trente", "euros et cinquante centimes"
  if (!*cents) {
    std::size_t m = skip_gap(t.tokens, end);
    if (t.is_word(m, "et")) m = skip_gap(t.tokens, m + 1);
    const std::optional<spoken::Number> said = spoken::read_number(t.tokens, m);
    // A number that has its own currency after it is another amount
    // ("cinquante balles et quarante K euros"); "balles" take no cents.
    const std::size_t next = said ? skip_gap(t.tokens, said->end) : 0;
    const bool own_currency =
        said && (currency_at(t, next) != nullptr ||
                 (t.is_word(next, kThousands) && currency_at(t, skip_gap(t.tokens, next + 1))));
    const bool slang = t.is_word(k, "balle") || t.is_word(k, "balles");
    if (said && !own_currency && !slang && said->fraction.empty() && !said->negative &&
        said->whole < 100) {
      cents = std::optional<std::uint64_t>{said->whole};
      end = said->end;
      const std::size_t w = skip_gap(t.tokens, end);
      if (cents_word_at(t, w)) end = w + 1;
    }
  }
  return Reading{end, amount_text(*n, *cents, c->code)};
}

}  // namespace corvanel::spoken_values
