#include "platform/french/numbers/spoken_numbers.h"

#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/french/numbers/number_words.h"

namespace corvanel::spoken {
namespace {

enum class WordKind { kZero, kUnit, kTeen, kTen, kVingt, kCent, kPower, kEt };

struct Entry {
  WordKind kind;
  std::uint64_t value;
  bool ordinal = false;
};

// The ordinal form of a number word: "deux" -> "deuxieme", "quatre" ->
// "quatrieme", "cinq" -> "cinquieme", "neuf" -> "neuvieme".
std::string ordinal_form(std::string word) {
  if (word.back() == 'e') word.pop_back();
  if (word.back() == 'q') word += 'u';
  if (word.back() == 'f') word.back() = 'v';
  return word + "ieme";
}

// Every folded number word, with its plural and its ordinal form, built once
// from the French number word table.
class Lexicon {
 public:
  Lexicon() {
    using namespace frenchwords;
    add(fold_word(kZero), WordKind::kZero, 0);
    for (std::uint64_t n = 1; n < 10; ++n) add(std::string(kUnites[n]), WordKind::kUnit, n);
    add("une", WordKind::kUnit, 1);
    add(std::string(kDizaines[1]), WordKind::kTeen, 10);
    for (const NumberException& e : kExceptions)
      if (e.number < 20)
        add(std::string(e.word), WordKind::kTeen, static_cast<std::uint64_t>(e.number));
    for (std::uint64_t n = 3; n < 7; ++n) add(std::string(kDizaines[n]), WordKind::kTen, n * 10);
    for (const RegionalTen& t : kRegionalTens)
      add(std::string(t.word), WordKind::kTen, static_cast<std::uint64_t>(t.value));
    add(std::string(kDizaines[2]), WordKind::kVingt, 20);
    add(std::string(kCent), WordKind::kCent, 100);
    add(std::string(kMille), WordKind::kPower, 1000);
    add(std::string(kMillion), WordKind::kPower, 1'000'000);
    add(std::string(kMilliard), WordKind::kPower, 1'000'000'000);
    put(words_, "et", Entry{WordKind::kEt, 0});
    // "un" and "une" have their own ordinal form; "cinq" and "neuf" follow the rule.
    put(ordinals_, "unieme", Entry{WordKind::kUnit, 1, true});
  }

  // The entry of a word token, looked up once per token: readers try the
  // same token from many positions, and the lookup is the costly part.
  const Entry* find(const Token& token, bool with_ordinals) const {
    if (token.kind != TokenKind::kWord) return nullptr;
    if (token.lexicon_cardinal == Token::kNotLookedUp)
      token.lexicon_cardinal = index_of(words_, token.text);
    if (token.lexicon_cardinal != Token::kNotInLexicon) return &entries_[token.lexicon_cardinal];
    if (!with_ordinals) return nullptr;
    if (token.lexicon_ordinal == Token::kNotLookedUp)
      token.lexicon_ordinal = index_of(ordinals_, token.text);
    if (token.lexicon_ordinal != Token::kNotInLexicon) return &entries_[token.lexicon_ordinal];
    return nullptr;
  }

 private:
  // Looked up by the tokens' views, without a string made for each.
  struct WordHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view word) const {
      return std::hash<std::string_view>{}(word);
    }
  };
  using Index = std::unordered_map<std::string, std::int16_t, WordHash, std::equal_to<>>;

  static std::int16_t index_of(const Index& index, std::string_view word) {
    auto it = index.find(word);
    return it == index.end() ? Token::kNotInLexicon : it->second;
  }

  void put(Index& index, std::string word, Entry entry) {
    if (index.contains(word)) return;
    index.emplace(std::move(word), static_cast<std::int16_t>(entries_.size()));
    entries_.push_back(entry);
  }

  void add(std::string word, WordKind kind, std::uint64_t value) {
    put(words_, word, Entry{kind, value});
    if (kind == WordKind::kVingt || kind == WordKind::kCent || kind == WordKind::kPower)
      put(words_, word + "s", Entry{kind, value});
    if (kind != WordKind::kZero && word != "un" && word != "une")
      put(ordinals_, ordinal_form(word), Entry{kind, value, true});
  }

  std::vector<Entry> entries_;
  Index words_;     // cardinal forms -> entries_
  Index ordinals_;  // ordinal forms -> entries_
};

const Lexicon& lexicon() {
  static const Lexicon table;
  return table;
}

// Reads one cardinal from a token; each step looks at the next word past a
// gap and takes it only when the number can go on with it.
class CardinalReader {
 public:
  CardinalReader(const Tokens& tokens, CardinalOptions options)
      : tokens_(tokens), options_(options), lexicon_(lexicon()) {}

  std::optional<Cardinal> read(std::size_t begin) {
    const Entry* first = entry(begin);
    if (first == nullptr || first->kind == WordKind::kEt) return std::nullopt;
    if (first->kind == WordKind::kZero) return Cardinal{0, begin + 1, false, false};
    return options_.group ? read_group(begin) : read_powers(begin);
  }

 private:
  struct Part {
    std::uint64_t value;
    std::size_t end;
  };

  const Entry* entry(std::size_t i) const {
    if (i >= tokens_.size() || i >= options_.limit) return nullptr;
    return lexicon_.find(tokens_[i], options_.ordinal);
  }

  // The next word after `end` when the number may go on: none after an
  // ordinal form, which closes a number.
  std::size_t next(std::size_t end) const {
    if (ended_ordinal_) return tokens_.size();
    // In a digit string a comma closes a group: "quatre-vingt, deux" is 80, 2.
    if (options_.group && end < tokens_.size() && tokens_[end].is(",")) return tokens_.size();
    std::size_t k = skip_gap(tokens_, end);
    // A power or tens word said twice in a row is heard once.
    if (!options_.group && k < tokens_.size() && end > 0 &&
        tokens_[k].text == tokens_[end - 1].text) {
      const Entry* e = entry(k);
      if (e != nullptr && e->kind != WordKind::kUnit && e->kind != WordKind::kZero &&
          e->kind != WordKind::kEt)
        k = skip_gap(tokens_, k + 1);
    }
    return k;
  }

  // Takes the word at `i`: remembers an ordinal form, which ends the number.
  std::size_t take(std::size_t i) {
    const Entry* e = entry(i);
    if (e != nullptr && e->ordinal) ended_ordinal_ = true;
    return i + 1;
  }

  bool is(std::size_t i, WordKind kind) const {
    const Entry* e = entry(i);
    return e != nullptr && e->kind == kind;
  }

  // 1 to 99.
  std::optional<Part> below_hundred(std::size_t i) {
    const Entry* e = entry(i);
    if (e == nullptr) return std::nullopt;
    switch (e->kind) {
      case WordKind::kUnit: {
        std::size_t end = take(i);
        const std::size_t k = next(end);
        if (e->value == 4 && !ended_ordinal_ && is(k, WordKind::kVingt))
          return tens(80, take(k), /*teens_follow=*/true);
        return Part{e->value, end};
      }
      case WordKind::kTeen: {
        std::size_t end = take(i);
        const std::size_t k = next(end);
        const Entry* unit = entry(k);
        if (e->value == 10 && !ended_ordinal_ && unit != nullptr && unit->kind == WordKind::kUnit &&
            unit->value >= 7)
          return Part{10 + unit->value, take(k)};
        return Part{e->value, end};
      }
      case WordKind::kTen:
        return tens(e->value, take(i), e->value == 60);
      case WordKind::kVingt:
        return tens(20, take(i), false);
      default:
        return std::nullopt;
    }
  }

  // The tens `value` read up to `end`, then "et un", a unit or (after
  // soixante and quatre-vingt) a teen.
  std::optional<Part> tens(std::uint64_t value, std::size_t end, bool teens_follow) {
    std::size_t k = next(end);
    bool with_et = false;
    if (is(k, WordKind::kEt) && !ended_ordinal_) {
      with_et = true;
      k = skip_gap(tokens_, k + 1);
    }
    const Entry* e = entry(k);
    if (e == nullptr || ended_ordinal_) return Part{value, end};
    // "quatre" apart from the words before it and followed by "vingt"
    // begins the next number: "quatre-vingt quatre-vingt-deux" is 80, 82,
    // "quatre-vingt-quatre vingt-deux" is 84, 22.
    const bool begins_eighty = e->kind == WordKind::kUnit && e->value == 4 && !e->ordinal &&
                               tokens_[k].spaced_before &&
                               is(skip_gap(tokens_, k + 1), WordKind::kVingt);
    if (e->kind == WordKind::kUnit && (!with_et || e->value == 1) && !begins_eighty)
      return Part{value + e->value, take(k)};
    if (e->kind == WordKind::kTeen && teens_follow && (!with_et || e->value == 11)) {
      const Part teen = *below_hundred(k);
      return Part{value + teen.value, teen.end};
    }
    return Part{value, end};
  }

  // 1 to 999.
  std::optional<Part> below_thousand(std::size_t i) {
    std::uint64_t hundreds = 0;
    std::size_t end = i;
    const Entry* e = entry(i);
    if (e == nullptr) return std::nullopt;
    if (e->kind == WordKind::kCent) {
      hundreds = 100;
      end = take(i);
    } else if (e->kind == WordKind::kUnit && e->value >= 2 && !e->ordinal) {
      const std::size_t k = next(i + 1);
      if (is(k, WordKind::kCent)) {
        hundreds = e->value * 100;
        end = take(k);
      }
    }
    if (hundreds == 0) return below_hundred(i);
    // In a digit string, hundreds close a group: "zéro huit cents douze" is
    // 0, 800, 12.
    if (options_.group) return Part{hundreds, end};
    const std::size_t k = next(end);
    if (!ended_ordinal_ && k < tokens_.size()) {
      const Entry* rest = entry(k);
      if (rest != nullptr && rest->kind != WordKind::kCent && rest->kind != WordKind::kPower &&
          rest->kind != WordKind::kZero && rest->kind != WordKind::kEt) {
        if (std::optional<Part> below = below_hundred(k))
          return Part{hundreds + below->value, below->end};
      }
    }
    return Part{hundreds, end};
  }

  std::optional<Cardinal> read_group(std::size_t begin) {
    const std::optional<Part> part = below_thousand(begin);
    if (!part) return std::nullopt;
    return finish(part->value, begin, part->end);
  }

  // Groups below a thousand, each times a power ("deux cent mille", "trois
  // millions"); the powers go down, and a power right after another
  // multiplies all that was said ("mille millions").
  std::optional<Cardinal> read_powers(std::size_t begin) {
    struct Group {
      std::uint64_t power;
      std::uint64_t value;
    };
    Group groups[8];
    std::size_t count = 0;
    std::size_t i = begin;
    std::size_t end = begin;    // the end of the reading so far
    std::uint64_t pending = 0;  // a group not yet multiplied
    bool has_pending = false;
    for (;;) {
      std::optional<Part> part;
      if (i < tokens_.size() && !ended_ordinal_) {
        const Entry* e = entry(i);
        if (e != nullptr && e->kind != WordKind::kPower) part = below_thousand(i);
        if (i == begin && !part && (e == nullptr || e->kind != WordKind::kPower))
          return std::nullopt;
        // "millions" counts what was said before it, never one of itself.
        if (i == begin && !part && tokens_[i].text.back() == 's') return std::nullopt;
      }
      std::size_t after = part ? part->end : i;
      const std::size_t k = part ? next(after) : i;
      const Entry* power = ended_ordinal_ ? nullptr : entry(k);
      if (power == nullptr || power->kind != WordKind::kPower) {
        if (part) {
          pending = part->value;
          has_pending = true;
          end = part->end;
        }
        break;
      }
      // With a group before it, a power needs every power said so far to
      // be larger ("deux mille trois mille" is two numbers); right after
      // another power it multiplies the powers at most its own ("mille
      // millions").
      std::uint64_t sum = 0;
      std::size_t keep = count;
      if (part && count > 0 && groups[count - 1].power <= power->value) {
        // "millions" after a number that holds "million" multiplies all of
        // it, as the number words write 10^12 and beyond ("un million deux
        // millions" is 1 000 002 000 000).
        if (power->value != 1'000'000) break;
        sum = part->value;
        for (std::size_t g = 0; g < count; ++g) sum += groups[g].value;
        if (sum > kLargestNumber / power->value) break;
        const std::uint64_t magnitude = groups[0].power * power->value;
        count = 0;
        groups[count++] = Group{magnitude, sum * power->value};
        end = take(k);
        i = next(end);
        continue;
      }
      if (part) {
        sum = part->value;
      } else {
        while (keep > 0 && groups[keep - 1].power <= power->value) --keep;
        if (keep == count) {
          if (count > 0 && power->value != 1000) break;
          sum = 1;  // "mille" alone, "un milliard mille"
        }
      }
      for (std::size_t g = keep; g < count; ++g) sum += groups[g].value;
      count = keep;
      if (sum > kLargestNumber / power->value) break;
      groups[count++] = Group{power->value, sum * power->value};
      end = take(k);
      i = next(end);
      if (count == 8) break;
    }
    if (end == begin) return std::nullopt;
    std::uint64_t total = has_pending ? pending : 0;
    for (std::size_t g = 0; g < count; ++g) total += groups[g].value;
    return finish(total, begin, end);
  }

  Cardinal finish(std::uint64_t value, std::size_t begin, std::size_t end) const {
    Cardinal c;
    c.value = value;
    c.end = end;
    c.lone_un = end == begin + 1 && (tokens_[begin].is("un") || tokens_[begin].is("une"));
    const Entry* last = entry(end - 1);
    c.ordinal = last != nullptr && last->ordinal;
    return c;
  }

  const Tokens& tokens_;
  CardinalOptions options_;
  const Lexicon& lexicon_;
  bool ended_ordinal_ = false;
};

bool is_sign(const Tokens& tokens, std::size_t i, std::string_view sign) {
  return i < tokens.size() && tokens[i].kind == TokenKind::kSign && tokens[i].text == sign;
}

bool is_digits(const Tokens& tokens, std::size_t i) {
  return i < tokens.size() && tokens[i].kind == TokenKind::kDigits;
}

// Digits run together with the token before them ("6 700,54": "54" after ",").
bool attached(const Tokens& tokens, std::size_t i) {
  return i < tokens.size() && !tokens[i].spaced_before;
}

std::optional<std::uint64_t> value_of_digits(std::string_view digits) {
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return 0;
  if (digits.size() - first > 18) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : digits.substr(first)) v = v * 10 + static_cast<std::uint64_t>(c - '0');
  return v;
}

// Decimals after "virgule": written digits, or zeros each said and a
// number ("zéro cinq" -> "05", "cinquante-quatre" -> "54").
std::optional<DigitGroup> read_decimals(const Tokens& tokens, std::size_t i) {
  if (is_digits(tokens, i)) return DigitGroup{std::string(tokens[i].text), i + 1};
  DigitGroup out;
  std::size_t k = i;
  while (k < tokens.size() && tokens[k].is("zero")) {
    out.digits += '0';
    out.end = k + 1;
    k = skip_gap(tokens, k + 1);
  }
  if (std::optional<Cardinal> rest = read_cardinal(tokens, k, {.group = true})) {
    if (rest->value != 0) {
      out.digits += std::to_string(rest->value);
      out.end = rest->end;
    }
  }
  if (out.digits.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<Cardinal> read_cardinal(const Tokens& tokens, std::size_t begin,
                                      CardinalOptions options) {
  return CardinalReader(tokens, options).read(begin);
}

std::string Number::text() const {
  std::string out = negative ? "-" : "";
  out += std::to_string(whole);
  if (!fraction.empty()) {
    out += '.';
    out += fraction;
  }
  return out;
}

namespace {

// The power word at `i` ("mille", "millions"), if one is there.
const Entry* power_at(const Tokens& tokens, std::size_t i) {
  const Entry* e = i < tokens.size() ? lexicon().find(tokens[i], false) : nullptr;
  return e != nullptr && e->kind == WordKind::kPower ? e : nullptr;
}

// French grouping: a head of one to three digits, then groups of three,
// each after one space ("1 200 000"). Reads groups while the digits are
// no more than `most`; the run's end and its digits.
std::pair<std::size_t, std::string> grouped_run(const Tokens& tokens, std::size_t i,
                                                std::size_t most) {
  std::string digits(tokens[i].text);
  std::size_t end = i + 1;
  if (digits.size() <= 3) {
    while (digits.size() <= most && is_digits(tokens, end) && tokens[end].spaced_before &&
           tokens[end].text.size() == 3 && tokens[end].end - tokens[end - 1].end == 4) {
      digits += tokens[end].text;
      ++end;
    }
  }
  return {end, std::move(digits)};
}

// A decimal times the power word after it: "2,5 millions" is 2 500 000.
// The decimals must fit the power ("2,5 mille" is 2500, "2,0005 mille" no
// whole number). Returns whether the power was taken.
bool take_decimal_power(const Tokens& tokens, Number& n) {
  const std::size_t k = skip_gap(tokens, n.end);
  const Entry* power = power_at(tokens, k);
  if (power == nullptr || n.fraction.empty()) return false;
  std::uint64_t scale = power->value;
  std::uint64_t decimals = 0;
  for (char c : n.fraction) {
    if (scale % 10 != 0) return false;
    scale /= 10;
    decimals = decimals * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n.whole > (kLargestNumber - decimals * scale) / power->value) return false;
  n.whole = n.whole * power->value + decimals * scale;
  n.fraction.clear();
  n.end = k + 1;
  return true;
}

}  // namespace

std::optional<std::size_t> overlong_number_end(const Tokens& tokens, std::size_t begin) {
  if (!is_digits(tokens, begin)) return std::nullopt;
  constexpr std::size_t kReadable = 18;
  if (value_of_digits(grouped_run(tokens, begin, kReadable).second)) return std::nullopt;
  return grouped_run(tokens, begin, static_cast<std::size_t>(-1)).first;
}

namespace {

// The number read at `begin`, before a decimal takes its power.
std::optional<Number> read_plain_number(const Tokens& tokens, std::size_t begin) {
  Number n;
  std::size_t i = begin;
  if (i < tokens.size() && tokens[i].is("moins")) {
    n.negative = true;
    i = skip_gap(tokens, i + 1);
  } else if (is_sign(tokens, i, "-") && is_digits(tokens, i + 1) && attached(tokens, i + 1)) {
    n.negative = true;
    ++i;
  }
  if (is_digits(tokens, i)) {
    const auto [end, digits] = grouped_run(tokens, i, 18);
    const std::optional<std::uint64_t> whole = value_of_digits(digits);
    if (!whole) return std::nullopt;
    n.whole = *whole;
    n.end = end;
    if ((is_sign(tokens, end, ",") || is_sign(tokens, end, ".")) && attached(tokens, end) &&
        is_digits(tokens, end + 1) && attached(tokens, end + 1)) {
      n.fraction = std::string(tokens[end + 1].text);
      n.end = end + 2;
    } else if (digits.size() <= 3) {
      // "3 millions"
      const std::size_t k = skip_gap(tokens, end);
      const Entry* power = k < tokens.size() ? lexicon().find(tokens[k], false) : nullptr;
      if (power != nullptr && power->kind == WordKind::kPower && n.whole > 0) {
        n.whole *= power->value;
        n.end = k + 1;
      }
    }
  } else {
    const std::optional<Cardinal> words = read_cardinal(tokens, i);
    if (!words || words->ordinal) return std::nullopt;
    n.whole = words->value;
    n.end = words->end;
    n.lone_un = words->lone_un && !n.negative;
  }
  const std::size_t k = skip_gap(tokens, n.end);
  if (k < tokens.size() && tokens[k].is("virgule")) {
    if (std::optional<DigitGroup> decimals = read_decimals(tokens, skip_gap(tokens, k + 1))) {
      n.fraction = decimals->digits;
      n.end = decimals->end;
      n.lone_un = false;
    }
  }
  return n;
}

}  // namespace

std::optional<Number> read_number(const Tokens& tokens, std::size_t begin) {
  std::optional<Number> n = read_plain_number(tokens, begin);
  if (!n) return n;
  take_decimal_power(tokens, *n);
  const Entry* last = power_at(tokens, n->end - 1);
  n->power_noun = last != nullptr && last->value >= 1'000'000;
  return n;
}

std::optional<Ordinal> read_ordinal(const Tokens& tokens, std::size_t begin) {
  if (begin >= tokens.size()) return std::nullopt;
  const Token& t = tokens[begin];
  if (t.kind == TokenKind::kWord) {
    static constexpr std::string_view kFirst[] = {"premier", "premiere", "1er", "1re", "1ere"};
    static constexpr std::string_view kSecond[] = {"second", "seconde", "2nd", "2nde"};
    for (std::string_view w : kFirst)
      if (t.text == w) return Ordinal{1, begin + 1};
    for (std::string_view w : kSecond)
      if (t.text == w) return Ordinal{2, begin + 1};
    // "2e", "21eme", "3ieme"
    const std::size_t digits = t.text.find_first_not_of("0123456789");
    if (digits != 0 && digits != std::string::npos) {
      const std::string_view mark = t.text.substr(digits);
      if (mark == "e" || mark == "eme" || mark == "ieme") {
        const std::optional<std::uint64_t> v = value_of_digits(t.text.substr(0, digits));
        if (v && *v > 0) return Ordinal{*v, begin + 1};
      }
    }
  }
  const std::optional<Cardinal> c = read_cardinal(tokens, begin, {.ordinal = true});
  if (!c || !c->ordinal) return std::nullopt;
  return Ordinal{c->value, c->end};
}

std::optional<DigitGroup> read_digit_group(const Tokens& tokens, std::size_t begin,
                                           std::size_t limit) {
  if (is_digits(tokens, begin)) return DigitGroup{std::string(tokens[begin].text), begin + 1};
  const std::optional<Cardinal> c = read_cardinal(tokens, begin, {.group = true, .limit = limit});
  if (!c) return std::nullopt;
  return DigitGroup{std::to_string(c->value), c->end};
}

std::optional<SpeltLetter> read_spelt_letter(const Tokens& tokens, std::size_t begin) {
  if (begin >= tokens.size()) return std::nullopt;
  const Token& t = tokens[begin];
  if (t.kind != TokenKind::kWord || t.text.size() != 1 || t.text[0] < 'a' || t.text[0] > 'z')
    return std::nullopt;
  SpeltLetter out{static_cast<char>(t.text[0] - 'a' + 'A'), begin + 1, false};
  const std::size_t k = skip_gap(tokens, begin + 1);
  if (k < tokens.size() && (tokens[k].is("comme") || tokens[k].is("de") || tokens[k].is("d'"))) {
    const std::size_t w = skip_gap(tokens, k + 1);
    if (w < tokens.size() && tokens[w].kind == TokenKind::kWord && tokens[w].text.size() > 1 &&
        tokens[w].text[0] == t.text[0]) {
      out.end = w + 1;
      out.with_word = true;
    }
  }
  return out;
}

}  // namespace corvanel::spoken
