// The /values reader of one type. French phone numbers said in digits or words: "zéro six douze
// ..." -> 0612...
#include "platform/french/values/readers.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::spoken_values {

namespace {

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

}  // namespace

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

}  // namespace corvanel::spoken_values
