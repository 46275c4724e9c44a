// The readers of spoken values, one per type, and the choice among their
// readings.
#include "services/values.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "platform/french/numbers/spoken_numbers.h"
#include "platform/french/numbers/spoken_text.h"
#include "platform/unicode/unicode.h"

namespace corvanel {
namespace {

using spoken::skip_gap;
using spoken::Token;
using spoken::TokenKind;
using spoken::Tokens;

// What a reader found from a token: the tokens [begin, end) and the value.
// `announced`: the words before it say what it is ("code postal").
// `silent`: words that hold no value and must not be read as one ("deux
// trois fois": about two or three times).
struct Reading {
  std::size_t end = 0;
  std::string value;
  bool announced = false;
  bool silent = false;
};

class Text {
 public:
  explicit Text(const Tokens& all) : tokens(all) {}

  const Tokens& tokens;
  // The only type asked for, when one is.
  std::optional<ValueType> only;
  bool is_word(std::size_t i, std::string_view word) const {
    return i < tokens.size() && tokens[i].kind != TokenKind::kDigits && tokens[i].text == word;
  }
  bool is_kind(std::size_t i, TokenKind kind) const {
    return i < tokens.size() && tokens[i].kind == kind;
  }
  // spoken::read_number at `i`. The readers of a position each read the
  // number there: it is read once and kept until another position asks.
  const std::optional<spoken::Number>& number_at(std::size_t i) const {
    if (number_read_at != i) {
      number = spoken::read_number(tokens, i);
      number_read_at = i;
    }
    return number;
  }

 private:
  mutable std::size_t number_read_at = static_cast<std::size_t>(-1);
  mutable std::optional<spoken::Number> number;
};

using Reader = std::optional<Reading> (*)(const Text& text, std::size_t i);

// ---------------------------------------------------------------- phone

// Words after a number that make it a count, not more digits ("06 12 34 56
// 78 deux fois").
constexpr std::array<std::string_view, 1> kCountWords = {"fois"};

// Whether digits go on after a phone's last digit at `end`, which undoes
// the phone. A count after it does not, nor "un" or "une" before a word
// ("06 12 34 56 78, un conseiller m'a dit"): an article.
bool digits_go_on(const Text& t, std::size_t end) {
  const std::size_t k = skip_gap(t.tokens, end);
  const std::optional<spoken::DigitGroup> next = spoken::read_digit_group(t.tokens, k);
  if (!next) return false;
  const std::size_t after = skip_gap(t.tokens, next->end);
  if (std::any_of(kCountWords.begin(), kCountWords.end(),
                  [&](std::string_view w) { return t.is_word(after, w); }))
    return false;
  const bool article = (t.is_word(k, "un") || t.is_word(k, "une")) && next->end == k + 1 &&
                       t.is_kind(after, TokenKind::kWord) &&
                       !spoken::read_digit_group(t.tokens, after);
  return !article;
}

// The shapes of a phone's digits: how many, and what they must begin with.
struct PhoneShape {
  std::size_t digits;
  // Whether the digits read so far can begin a phone of this shape; only
  // the first kPrefixDigits decide.
  bool (*could_begin)(std::string_view digits);
};

constexpr std::size_t kPrefixDigits = 5;

// "06 12 34 56 78": 0 then any digit but 0.
constexpr PhoneShape kNational{10, [](std::string_view d) {
                                 return (d.empty() || d[0] == '0') && (d.size() < 2 || d[1] != '0');
                               }};
// "plus trente-trois six ...": 33 then any digit but 0.
constexpr PhoneShape kPlusInternational{
    11, [](std::string_view d) {
      return std::string_view("33").starts_with(d.substr(0, 2)) && (d.size() < 3 || d[2] != '0');
    }};
// "zéro zéro trente-trois six ...": 0033 then any digit but 0.
constexpr PhoneShape kZeroInternational{
    13, [](std::string_view d) {
      return std::string_view("0033").starts_with(d.substr(0, 4)) && (d.size() < 5 || d[4] != '0');
    }};

// The search for the digits of a phone from a token on: each group read
// whole first, then shorter ("quatre-vingt dix" is 90, or 80 then 10),
// keeping the first cutting that gives exactly the shape's digits with no
// digit after them.
//
// Cost: a group that cannot begin the shape ends its branch at once, and
// the outcome of a branch depends only on where it stands and how many
// digits it holds once the prefix is settled, so each such state is
// searched once: the work from one token is bounded by the tokens a phone
// can span times its digits, whatever words follow.
class PhoneSearch {
 public:
  PhoneSearch(const Text& t, const PhoneShape& shape) : t_(t), shape_(shape) {}

  // The end of the phone begun at `k`, and its digits in `digits`.
  std::optional<std::size_t> run(std::size_t k, std::string& digits) {
    digits.clear();
    origin_ = k;
    dead_.clear();
    return from(k, digits);
  }

 private:
  // States are remembered once the prefix is settled: before that the
  // digits themselves, not only their count, decide.
  std::size_t slot(std::size_t k, std::size_t held) const {
    return (k - origin_) * (shape_.digits + 1) + held;
  }

  std::optional<std::size_t> from(std::size_t k, std::string& digits) {
    const std::size_t held = digits.size();
    const bool remembered = held >= kPrefixDigits;
    if (remembered && slot(k, held) < dead_.size() && dead_[slot(k, held)]) return std::nullopt;
    std::optional<std::size_t> end = branches(k, digits);
    if (!end && remembered) {
      if (dead_.size() <= slot(k, held)) dead_.resize(slot(k, held) + 1, false);
      dead_[slot(k, held)] = true;
    }
    return end;
  }

  std::optional<std::size_t> branches(std::size_t k, std::string& digits) {
    const std::size_t need = shape_.digits;
    std::optional<spoken::DigitGroup> group = spoken::read_digit_group(t_.tokens, k);
    while (group) {
      const std::size_t before = digits.size();
      if (before + group->digits.size() <= need) {
        digits += group->digits;
        if (!shape_.could_begin(digits)) {
          // No phone this way; a shorter reading of the group may begin one.
        } else if (digits.size() == need) {
          if (!digits_go_on(t_, group->end)) return group->end;
        } else {
          std::size_t next = skip_gap(t_.tokens, group->end);
          if (t_.is_word(next, ".")) next = next + 1;  // "06.12.34.56.78"
          if (std::optional<std::size_t> end = from(next, digits)) return end;
        }
        digits.resize(before);
      }
      // A shorter reading ends where the words are apart, never inside
      // "cinquante-six".
      do {
        if (group->end <= k + 1) return std::nullopt;
        group = spoken::read_digit_group(t_.tokens, k, group->end - 1);
      } while (group && group->end < t_.tokens.size() && !t_.tokens[group->end].spaced_before);
    }
    return std::nullopt;
  }

  const Text& t_;
  const PhoneShape& shape_;
  std::size_t origin_ = 0;
  std::vector<bool> dead_;  // by slot(): states searched in vain
};

// A French number: 10 digits beginning with 0, or +33 and 9 digits (said
// "plus trente-trois" or "zéro zéro trente-trois").
std::optional<Reading> read_phone(const Text& t, std::size_t i) {
  std::size_t k = i;
  const bool plus = t.is_word(k, "plus") || t.is_word(k, "+");
  if (plus) k = skip_gap(t.tokens, k + 1);
  std::string digits;
  if (plus) {
    const std::optional<std::size_t> end = PhoneSearch(t, kPlusInternational).run(k, digits);
    if (!end) return std::nullopt;
    return Reading{*end, "+" + digits};
  }
  if (const std::optional<std::size_t> end = PhoneSearch(t, kNational).run(k, digits))
    return Reading{*end, digits};
  const std::optional<std::size_t> end = PhoneSearch(t, kZeroInternational).run(k, digits);
  if (!end) return std::nullopt;
  return Reading{*end, "+" + digits.substr(2)};
}

// ---------------------------------------------------------------- number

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

// ---------------------------------------------------------------- ordinal

std::optional<Reading> read_ordinal_value(const Text& t, std::size_t i) {
  const std::optional<spoken::Ordinal> o = spoken::read_ordinal(t.tokens, i);
  if (!o) return std::nullopt;
  return Reading{o->end, std::to_string(o->value)};
}

// ---------------------------------------------------------------- amount

struct Currency {
  std::string_view code;
  std::array<std::string_view, 5> words;  // folded words and signs; empty: none
};

constexpr std::array<Currency, 5> kCurrencies{{
    {"EUR", {"euro", "euros", "€", "eur", ""}},
    {"USD", {"dollar", "dollars", "$", "usd", ""}},
    {"GBP", {"livre", "livres", "£", "gbp", ""}},
    {"CHF", {"franc", "francs", "chf", "", ""}},
    {"JPY", {"yen", "yens", "¥", "jpy", ""}},
}};

constexpr std::array<std::string_view, 3> kCents = {"centime", "centimes", "cents"};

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
  const std::optional<spoken::Number> n = t.number_at(i);
  if (!n) return std::nullopt;
  std::size_t k = skip_gap(t.tokens, n->end);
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
  // "euros trente", "euros et cinquante centimes"
  if (!*cents) {
    std::size_t m = skip_gap(t.tokens, end);
    if (t.is_word(m, "et")) m = skip_gap(t.tokens, m + 1);
    const std::optional<spoken::Number> said = spoken::read_number(t.tokens, m);
    if (said && said->fraction.empty() && !said->negative && said->whole < 100) {
      cents = std::optional<std::uint64_t>{said->whole};
      end = said->end;
      const std::size_t w = skip_gap(t.tokens, end);
      if (cents_word_at(t, w)) end = w + 1;
    }
  }
  return Reading{end, amount_text(*n, *cents, c->code)};
}

// ---------------------------------------------------------------- percent

std::optional<Reading> read_percent(const Text& t, std::size_t i) {
  const std::optional<spoken::Number> n = t.number_at(i);
  if (!n) return std::nullopt;
  const std::size_t k = skip_gap(t.tokens, n->end);
  if (t.is_word(k, "%") || t.is_word(k, "pourcent")) return Reading{k + 1, n->text()};
  if (t.is_word(k, "pour") && t.is_word(skip_gap(t.tokens, k + 1), "cent"))
    return Reading{skip_gap(t.tokens, k + 1) + 1, n->text()};
  return std::nullopt;
}

// ---------------------------------------------------------------- email

// The characters said as words in an address; the longest phrase first.
struct MailSign {
  std::array<std::string_view, 3> words;
  char sign;
};

constexpr std::array<MailSign, 9> kMailSigns{{
    {{"tiret", "du", "bas"}, '_'},
    {{"tiret", "bas", ""}, '_'},
    {{"underscore", "", ""}, '_'},
    {{"_", "", ""}, '_'},
    {{"tiret", "", ""}, '-'},
    {{"-", "", ""}, '-'},
    {{"point", "", ""}, '.'},
    {{".", "", ""}, '.'},
    {{"arobase", "", ""}, '@'},
}};

constexpr std::size_t kLongestAddress = 40;  // tokens

// The sign said at `i` ("tiret du bas" -> '_'), and the token after it.
std::optional<std::pair<char, std::size_t>> mail_sign_at(const Text& t, std::size_t i) {
  if (t.is_word(i, "at") || t.is_word(i, "@")) return std::pair{'@', i + 1};
  for (const MailSign& s : kMailSigns) {
    std::size_t k = i;
    bool all = true;
    for (std::string_view w : s.words) {
      if (w.empty()) break;
      if (!t.is_word(k, w)) {
        all = false;
        break;
      }
      ++k;
    }
    if (all) return std::pair{s.sign, k};
  }
  return std::nullopt;
}

// One part of an address: a letter spelt with its word, or a word or digits
// as written (lower case).
std::optional<std::pair<std::string, std::size_t>> mail_part_at(const Text& t, std::size_t i) {
  if (i >= t.tokens.size() || t.tokens[i].kind == TokenKind::kSign || mail_sign_at(t, i))
    return std::nullopt;
  if (const auto letter = spoken::read_spelt_letter(t.tokens, i); letter && letter->with_word)
    return std::pair{std::string(1, static_cast<char>(letter->letter - 'A' + 'a')), letter->end};
  const std::string& text = t.tokens[i].text;
  if (text.back() == '\'' || spoken::is_filler(t.tokens[i])) return std::nullopt;
  return std::pair{text, i + 1};
}

std::optional<Reading> read_email(const Text& t, std::size_t i) {
  std::string address;
  std::size_t k = i;
  bool at = false;
  bool dot_in_domain = false;
  bool last_was_part = false;
  bool last_single = false;  // the last part was one letter or digit: another may follow
  std::size_t end = i;
  std::size_t last_label = 0;  // where the last label of the domain begins in `address`
  while (k < t.tokens.size() && k - i < kLongestAddress) {
    if (spoken::is_filler(t.tokens[k]) || t.is_word(k, ",")) {
      ++k;
      continue;
    }
    if (const auto sign = mail_sign_at(t, k)) {
      if (!last_was_part) break;
      if (sign->first == '@') {
        if (at) break;
        at = true;
      }
      if (at && sign->first == '.') dot_in_domain = true;
      address += sign->first;
      if (at) last_label = address.size();
      k = sign->second;
      last_was_part = false;
      continue;
    }
    const auto part = mail_part_at(t, k);
    if (!part) break;
    const bool single = part->first.size() == 1;
    if (last_was_part && !(single && last_single)) break;
    address += part->first;
    last_was_part = true;
    last_single = single;
    k = part->second;
    end = k;
  }
  if (!at || !dot_in_domain || !last_was_part) return std::nullopt;
  address.resize(address.size());
  const std::string_view tld = std::string_view(address).substr(last_label);
  if (tld.size() < 2 ||
      !std::all_of(tld.begin(), tld.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
    return std::nullopt;
  if (address.front() == '@' || address.front() == '.') return std::nullopt;
  return Reading{end, address};
}

// ---------------------------------------------------------------- code

constexpr std::size_t kLongestCode = 40;  // items

// One-letter French words, heard as letters only when written upper case.
constexpr std::array<std::string_view, 2> kLetterWords = {"a", "y"};

std::optional<Reading> read_code(const Text& t, std::size_t i) {
  std::string code;
  std::size_t letters = 0, spelt = 0, digits = 0, items = 0;
  bool all_letters_capital = true;
  std::size_t k = i;
  std::size_t end = i;
  while (k < t.tokens.size() && items < kLongestCode) {
    const Token& token = t.tokens[k];
    if (const auto letter = spoken::read_spelt_letter(t.tokens, k)) {
      const bool letter_word =
          std::find(kLetterWords.begin(), kLetterWords.end(), token.text) != kLetterWords.end();
      if (!letter->with_word && letter_word && !token.capitalised) break;
      code += letter->letter;
      ++letters;
      spelt += letter->with_word ? 1 : 0;
      all_letters_capital = all_letters_capital && (letter->with_word || token.capitalised);
      end = letter->end;
    } else if (const auto group = spoken::read_digit_group(t.tokens, k)) {
      // "deux fois zéro": the digit said twice
      const std::size_t f = skip_gap(t.tokens, group->end);
      const auto repeated = t.is_word(f, "fois")
                                ? spoken::read_digit_group(t.tokens, skip_gap(t.tokens, f + 1))
                                : std::nullopt;
      if (repeated && group->digits.size() == 1 && group->digits[0] >= '2') {
        for (char n = '0'; n < group->digits[0]; ++n) code += repeated->digits;
        digits += repeated->digits.size() * static_cast<std::size_t>(group->digits[0] - '0');
        end = repeated->end;
      } else if (repeated) {
        break;
      } else {
        code += group->digits;
        digits += group->digits.size();
        end = group->end;
      }
    } else if (token.kind == TokenKind::kWord && token.capitalised &&
               std::all_of(
                   token.text.begin(), token.text.end(),
                   [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }) &&
               token.text.find_first_of("0123456789") != std::string::npos) {
      // "KP69" written as one word
      code += unicode::ascii_upper(token.text);
      letters += 2;
      digits += 1;
      end = k + 1;
    } else {
      break;
    }
    ++items;
    k = skip_gap(t.tokens, end);
  }
  if (items == 0) return std::nullopt;
  const bool mixed = letters > 0 && digits > 0;
  const bool spelt_code = spelt > 0 && items >= 2;
  const bool capital_letters = letters >= 2 && digits == 0 && all_letters_capital;
  const bool digits_asked = t.only == ValueType::kCode && letters == 0;
  if (!(mixed && (items >= 2 || letters >= 2)) && !spelt_code && !capital_letters && !digits_asked)
    return std::nullopt;
  return Reading{end, code};
}

// ---------------------------------------------------------------- postal code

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

// ---------------------------------------------------------------- duration

enum class Unit { kYear, kMonth, kWeek, kDay, kHour, kMinute, kSecond };

struct UnitWord {
  std::string_view word;
  Unit unit;
};

constexpr std::array<UnitWord, 16> kUnits{{
    {"an", Unit::kYear},
    {"ans", Unit::kYear},
    {"annee", Unit::kYear},
    {"annees", Unit::kYear},
    {"mois", Unit::kMonth},
    {"semaine", Unit::kWeek},
    {"semaines", Unit::kWeek},
    {"jour", Unit::kDay},
    {"jours", Unit::kDay},
    {"heure", Unit::kHour},
    {"heures", Unit::kHour},
    {"h", Unit::kHour},
    {"minute", Unit::kMinute},
    {"minutes", Unit::kMinute},
    {"seconde", Unit::kSecond},
    {"secondes", Unit::kSecond},
}};

std::optional<Unit> unit_at(const Text& t, std::size_t i) {
  if (i >= t.tokens.size() || t.tokens[i].kind != TokenKind::kWord) return std::nullopt;
  for (const UnitWord& u : kUnits)
    if (t.tokens[i].text == u.word) return u.unit;
  return std::nullopt;
}

// Words before a number that make it a clock time, not a duration ("à deux
// heures", "vers dix heures").
constexpr std::array<std::string_view, 4> kClockWords = {"a", "vers", "avant", "apres"};

std::optional<Reading> read_duration(const Text& t, std::size_t i) {
  if (i > 0 &&
      std::find(kClockWords.begin(), kClockWords.end(), t.tokens[i - 1].text) != kClockWords.end())
    return std::nullopt;
  // Amounts per unit, in halves of the unit below where needed: seconds
  // for time units, days for date units.
  std::array<std::uint64_t, 7> amount{};
  bool any = false;
  std::size_t end = i;
  std::size_t k = i;
  std::optional<Unit> last;
  for (int parts = 0; parts < 7; ++parts) {
    if (any && t.is_word(k, "et")) {
      const std::size_t m = skip_gap(t.tokens, k + 1);
      // "et demie", "et quart" after hours or minutes
      if (last && (*last == Unit::kHour || *last == Unit::kMinute) &&
          (t.is_word(m, "demie") || t.is_word(m, "demi") || t.is_word(m, "quart"))) {
        const std::uint64_t unit_seconds = *last == Unit::kHour ? 3600 : 60;
        amount[static_cast<std::size_t>(Unit::kSecond)] +=
            t.is_word(m, "quart") ? unit_seconds / 4 : unit_seconds / 2;
        end = m + 1;
        break;
      }
      k = m;
    }
    // "une demi-heure", "un quart d'heure", "trois quarts d'heure"
    std::uint64_t count = 0;
    std::size_t after = k;
    std::uint64_t quarter = 0;
    std::size_t number_end = k;
    if (t.is_word(k, "demi")) {
      quarter = 2;
      after = skip_gap(t.tokens, k + 1);
    } else if (const auto n = t.number_at(k); n && !n->negative && n->fraction.empty()) {
      count = n->whole;
      number_end = n->end;
      after = skip_gap(t.tokens, n->end);
      if (t.is_word(after, "demi")) {
        quarter = 2;  // "une demi-heure"
        if (count != 1) break;
        after = skip_gap(t.tokens, after + 1);
      } else if ((t.is_word(after, "quart") || t.is_word(after, "quarts")) && count < 4 &&
                 t.is_word(skip_gap(t.tokens, after + 1), "d'")) {
        quarter = 4;
        after = skip_gap(t.tokens, skip_gap(t.tokens, after + 1) + 1);
      }
    } else {
      break;
    }
    const std::optional<Unit> unit = unit_at(t, after);
    if (!unit) {
      // "deux heures trente": minutes after hours
      if (last == Unit::kHour && quarter == 0 && count < 60 && after > k) {
        amount[static_cast<std::size_t>(Unit::kMinute)] += count;
        end = number_end;
      }
      break;
    }
    if (last && *unit <= *last) break;  // units go down: "deux heures dix minutes"
    if (quarter != 0) {
      if (*unit != Unit::kHour) break;
      amount[static_cast<std::size_t>(Unit::kSecond)] +=
          quarter == 2 ? 1800 : 900 * (count == 0 ? 1 : count);
    } else {
      amount[static_cast<std::size_t>(*unit)] += count;
    }
    any = true;
    last = unit;
    end = after + 1;
    k = skip_gap(t.tokens, end);
  }
  if (!any) return std::nullopt;
  // Seconds said as halves and quarters move up to minutes where whole.
  std::uint64_t& seconds = amount[static_cast<std::size_t>(Unit::kSecond)];
  amount[static_cast<std::size_t>(Unit::kMinute)] += seconds / 60;
  seconds %= 60;
  std::uint64_t& minutes = amount[static_cast<std::size_t>(Unit::kMinute)];
  if (amount[static_cast<std::size_t>(Unit::kHour)] > 0 || minutes >= 60) {
    amount[static_cast<std::size_t>(Unit::kHour)] += minutes / 60;
    minutes %= 60;
  }
  std::uint64_t weeks = amount[static_cast<std::size_t>(Unit::kWeek)];
  std::uint64_t days = amount[static_cast<std::size_t>(Unit::kDay)];
  const std::uint64_t years = amount[static_cast<std::size_t>(Unit::kYear)];
  const std::uint64_t months = amount[static_cast<std::size_t>(Unit::kMonth)];
  const std::uint64_t hours = amount[static_cast<std::size_t>(Unit::kHour)];
  const bool only_weeks = weeks > 0 && days == 0 && years == 0 && months == 0 && hours == 0 &&
                          minutes == 0 && seconds == 0;
  std::string out = "P";
  if (only_weeks) return Reading{end, out + std::to_string(weeks) + "W"};
  days += weeks * 7;
  if (years) out += std::to_string(years) + "Y";
  if (months) out += std::to_string(months) + "M";
  if (days) out += std::to_string(days) + "D";
  if (hours || minutes || seconds) {
    out += "T";
    if (hours) out += std::to_string(hours) + "H";
    if (minutes) out += std::to_string(minutes) + "M";
    if (seconds) out += std::to_string(seconds) + "S";
  }
  if (out == "P") out = "PT0S";
  return Reading{end, out};
}

// ---------------------------------------------------------------- confirmation

struct Answer {
  std::array<std::string_view, 5> words;  // folded; empty: none
  std::string_view value;
};

// Longer phrases first where one begins another ("non merci" before "non").
constexpr std::array<Answer, 25> kAnswers{{
    {{"c'", "est", "pas", "ca", ""}, "no"},    {{"ce", "n'", "est", "pas", "ca"}, "no"},
    {{"pas", "du", "tout", "", ""}, "no"},     {{"non", "merci", "", "", ""}, "no"},
    {{"absolument", "pas", "", "", ""}, "no"}, {{"surtout", "pas", "", "", ""}, "no"},
    {{"pas", "d'", "accord", "", ""}, "no"},   {{"non", "", "", "", ""}, "no"},
    {{"nan", "", "", "", ""}, "no"},           {{"oui", "", "", "", ""}, "yes"},
    {{"ouais", "", "", "", ""}, "yes"},        {{"ouaip", "", "", "", ""}, "yes"},
    {{"d'", "accord", "", "", ""}, "yes"},     {{"ok", "", "", "", ""}, "yes"},
    {{"okay", "", "", "", ""}, "yes"},         {{"c'", "est", "ca", "", ""}, "yes"},
    {{"c'", "est", "bon", "", ""}, "yes"},     {{"c'", "est", "exact", "", ""}, "yes"},
    {{"exactement", "", "", "", ""}, "yes"},   {{"tout", "a", "fait", "", ""}, "yes"},
    {{"absolument", "", "", "", ""}, "yes"},   {{"bien", "sur", "", "", ""}, "yes"},
    {{"parfait", "", "", "", ""}, "yes"},      {{"volontiers", "", "", "", ""}, "yes"},
    {{"entendu", "", "", "", ""}, "yes"},
}};

std::optional<Reading> read_confirmation(const Text& t, std::size_t i) {
  for (const Answer& a : kAnswers) {
    std::size_t k = i;
    std::size_t end = i;
    bool all = true;
    for (std::string_view w : a.words) {
      if (w.empty()) break;
      if (!t.is_word(k, w)) {
        all = false;
        break;
      }
      end = k + 1;
      k = skip_gap(t.tokens, end);
    }
    if (all) return Reading{end, std::string(a.value)};
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- table

struct TypeReader {
  ValueType type;
  std::string_view name;
  Reader read;
};

constexpr std::array<TypeReader, 10> kReaders{{
    {ValueType::kPhone, "phone", read_phone},
    {ValueType::kNumber, "number", read_number_value},
    {ValueType::kOrdinal, "ordinal", read_ordinal_value},
    {ValueType::kAmount, "amount", read_amount},
    {ValueType::kPercent, "percent", read_percent},
    {ValueType::kEmail, "email", read_email},
    {ValueType::kCode, "code", read_code},
    {ValueType::kPostalCode, "postal_code", read_postal_code},
    {ValueType::kDuration, "duration", read_duration},
    {ValueType::kConfirmation, "confirmation", read_confirmation},
}};

// The decimals of a written number ("345" of "12,345"): no value starts there.
bool inside_number(const Tokens& tokens, std::size_t i) {
  return i >= 2 && tokens[i].kind == TokenKind::kDigits && !tokens[i].spaced_before &&
         (tokens[i - 1].is(",") || tokens[i - 1].is(".")) && !tokens[i - 1].spaced_before &&
         tokens[i - 2].kind == TokenKind::kDigits;
}

}  // namespace

const std::vector<std::string_view>& value_type_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const TypeReader& r : kReaders) out.push_back(r.name);
    return out;
  }();
  return names;
}

std::string_view value_type_name(ValueType type) {
  return kReaders[static_cast<std::size_t>(type)].name;
}

std::optional<ValueType> value_type_named(std::string_view name) {
  for (const TypeReader& r : kReaders)
    if (r.name == name) return r.type;
  return std::nullopt;
}

std::vector<SpokenValue> SpokenValues::read(std::string_view text,
                                            const std::vector<ValueType>& types) const {
  const std::u32string chars = unicode::to_u32(text);
  const Tokens tokens = spoken::tokenize(chars);
  std::array<bool, kReaders.size()> asked{};
  for (ValueType type : types) asked[static_cast<std::size_t>(type)] = true;
  if (types.empty()) asked.fill(true);
  Text t(tokens);
  if (std::count(asked.begin(), asked.end(), true) == 1)
    t.only = kReaders[static_cast<std::size_t>(std::find(asked.begin(), asked.end(), true) -
                                               asked.begin())]
                 .type;

  std::vector<SpokenValue> values;
  std::size_t i = 0;
  while (i < tokens.size()) {
    const bool sign_of_number = tokens[i].is("-") && i + 1 < tokens.size() &&
                                tokens[i + 1].kind == TokenKind::kDigits &&
                                !tokens[i + 1].spaced_before;
    if ((tokens[i].gap || inside_number(tokens, i)) && !sign_of_number) {
      ++i;
      continue;
    }
    // "1 000 000 000 000 000 000": no value is read in a part of it.
    if (const std::optional<std::size_t> end = spoken::overlong_number_end(tokens, i)) {
      i = *end;
      continue;
    }
    std::optional<Reading> best;
    const TypeReader* best_reader = nullptr;
    for (const TypeReader& r : kReaders) {
      if (!asked[static_cast<std::size_t>(r.type)]) continue;
      std::optional<Reading> reading = r.read(t, i);
      if (!reading || reading->end <= i) continue;
      if (!best || reading->end > best->end ||
          (reading->end == best->end && reading->announced && !best->announced)) {
        best = std::move(reading);
        best_reader = &r;
      }
    }
    if (!best) {
      ++i;
      continue;
    }
    if (!best->silent) {
      const std::size_t start = tokens[i].begin;
      const std::size_t end = tokens[best->end - 1].end;
      values.push_back({best_reader->type, start, end,
                        unicode::to_utf8(std::u32string_view(chars).substr(start, end - start)),
                        std::move(best->value)});
    }
    i = best->end;
  }
  return values;
}

}  // namespace corvanel
