#include "platform/french/dates/french_periods.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "platform/french/dates/french_period_rules.h"
#include "platform/unicode/plain_letters.h"
#include "platform/unicode/unicode.h"

namespace corvanel::dateparse::french {
namespace {

using periods::Captures;
using periods::Rule;

// The longest day expression a bound may be, in words ("le 15 mars deux
// mille vingt-cinq" is seven).
constexpr std::size_t kMaxBoundWords = 8;
// The longest day of the month without its month ("lundi le 3").
constexpr std::size_t kMaxPartialWords = 3;

// Words that open periods and that no day expression holds: a bound ends
// before them.
constexpr std::string_view kNeverInADay[] = {"jusqu'", "partir", "compter", "entre", "depuis"};

// --- words ---

// A word of the text, or a mark that ends every expression (boundary).
struct Token {
  std::string folded;  // lower case, no accents; an elided word keeps its "'"
  std::size_t cp_begin = 0, cp_end = 0;
  std::size_t byte_begin = 0, byte_end = 0;
  bool boundary = false;
};

struct CodePoint {
  char32_t c;
  std::size_t byte;  // offset of its first byte
};

constexpr std::u32string_view kApostrophes = U"'\u2019\u2018\u02BC";
// Between two digits these join them into one word ("15/03/2025", "14:30",
// "18.03"); elsewhere "-" separates words and the others end expressions.
constexpr std::u32string_view kDigitJoiners = U"/.-:";

bool is_in(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

std::vector<Token> tokenize(std::string_view text) {
  std::vector<CodePoint> cps;
  cps.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const unicode::Utf8Step step = unicode::decode_utf8_at(text, pos);
    cps.push_back({step.code_point, pos});
    pos += step.length;
  }
  const auto byte_of = [&](std::size_t i) { return i < cps.size() ? cps[i].byte : text.size(); };

  std::vector<Token> tokens;
  bool open = false;
  const auto close = [&] { open = false; };
  const auto mark_boundary = [&](std::size_t i) {
    close();
    if (tokens.empty() || !tokens.back().boundary)
      tokens.push_back(Token{"", i, i + 1, byte_of(i), byte_of(i + 1), true});
  };
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = unicode::fold_case(cps[i].c);
    const bool between_digits =
        i > 0 && i + 1 < cps.size() && is_digit(cps[i - 1].c) && is_digit(cps[i + 1].c);
    if (unicode::is_word_char(c) && c != U'_') {
      if (!open) tokens.push_back(Token{"", i, i, byte_of(i), byte_of(i), false});
      open = true;
      unicode::append_unaccented(tokens.back().folded, c);
    } else if (c >= 0x0300 && c <= 0x036F) {
      // A combining accent belongs to the letter before it and is dropped.
      if (!open) continue;
    } else if (is_in(kDigitJoiners, c) && between_digits && open) {
      tokens.back().folded.push_back(static_cast<char>(c));
    } else if (is_in(kApostrophes, c) && open) {
      tokens.back().folded.push_back('\'');
      tokens.back().cp_end = i + 1;
      tokens.back().byte_end = byte_of(i + 1);
      close();
      continue;
    } else if (unicode::is_whitespace(c) || c == U'-' || is_in(kApostrophes, c)) {
      close();
      continue;
    } else {
      mark_boundary(i);
      continue;
    }
    tokens.back().cp_end = i + 1;
    tokens.back().byte_end = byte_of(i + 1);
  }
  return tokens;
}

// --- patterns ---

struct Element {
  enum class Kind { kWord, kDate, kDateLe, kPartial, kMonth, kYear } kind = Kind::kWord;
  std::vector<std::string_view> spellings;  // kWord
  bool optional = false;
};

using Pattern = std::vector<Element>;

Pattern compile(std::string_view source) {
  Pattern pattern;
  std::size_t pos = 0;
  while (pos < source.size()) {
    std::size_t end = source.find(' ', pos);
    if (end == std::string_view::npos) end = source.size();
    std::string_view item = source.substr(pos, end - pos);
    pos = end + 1;
    if (item.empty()) continue;
    Element e;
    if (item.size() > 1 && item.back() == '?') {
      e.optional = true;
      item.remove_suffix(1);
    }
    if (item == "{date}") {
      e.kind = Element::Kind::kDate;
    } else if (item == "{date_le}") {
      e.kind = Element::Kind::kDateLe;
    } else if (item == "{partial}") {
      e.kind = Element::Kind::kPartial;
    } else if (item == "{month}") {
      e.kind = Element::Kind::kMonth;
    } else if (item == "{year}") {
      e.kind = Element::Kind::kYear;
    } else {
      for (std::size_t from = 0; from <= item.size();) {
        std::size_t bar = item.find('|', from);
        if (bar == std::string_view::npos) bar = item.size();
        e.spellings.push_back(item.substr(from, bar - from));
        from = bar + 1;
      }
    }
    pattern.push_back(std::move(e));
  }
  return pattern;
}

struct CompiledPattern {
  std::size_t rule = 0;
  Pattern elements;
};

// Every pattern of every rule, compiled, and indexed by the words it may
// start with, so that a word of the text is tried only against patterns
// that can start there.
struct Table {
  std::vector<CompiledPattern> patterns;
  std::unordered_map<std::string_view, std::vector<std::size_t>> by_first_word;

  Table() {
    const auto all = periods::rules();
    for (std::size_t r = 0; r < all.size(); ++r)
      for (std::string_view source : all[r].patterns) {
        const std::size_t index = patterns.size();
        patterns.push_back({r, compile(source)});
        for (const Element& e : patterns.back().elements) {
          // Every pattern starts with words: a slot first would be tried
          // at every word of every text.
          for (std::string_view w : e.spellings) {
            auto& list = by_first_word[w];
            if (list.empty() || list.back() != index) list.push_back(index);
          }
          if (!e.optional) break;
        }
      }
  }
};

const Table& table() {
  static const Table t;
  return t;
}

// --- matching ---

class Matcher {
 public:
  Matcher(const std::vector<Token>& tokens, std::string_view text, const LocalDateTime& now)
      : tokens_(tokens), text_(text), now_(now) {}

  // Whether `pattern` matches from token `t`; on success `end` is the token
  // after the match and `captures` what it captured. Alternatives are tried
  // in order: an optional element present first, a bound at its longest
  // first (at its shortest when a word must follow it).
  bool match(const Pattern& pattern, std::size_t e, std::size_t t, Captures& captures,
             std::size_t& end) const {
    if (e == pattern.size()) {
      end = t;
      return true;
    }
    const Element& el = pattern[e];
    if (try_element(pattern, e, t, captures, end)) return true;
    return el.optional && match(pattern, e + 1, t, captures, end);
  }

  // Drops the days read at words before `t`: the finder moved on to `t`,
  // and no pattern tried from there reads them again. A day read at `t`
  // or after is kept: the bound after "au" of "du 3 au 5 mai" is read
  // once, for the pattern tried at "du" and again for the one at "au".
  // What is kept lies within the words one pattern spans, so the table
  // stays small.
  void forget_readings_before(std::size_t t) const {
    std::erase_if(readings_, [&](const auto& entry) { return token_of_key(entry.first) < t; });
  }

  std::string_view text_of(std::size_t first, std::size_t last_exclusive) const {
    const std::size_t from = tokens_[first].byte_begin;
    return text_.substr(from, tokens_[last_exclusive - 1].byte_end - from);
  }

 private:
  bool is_word_at(std::size_t t) const { return t < tokens_.size() && !tokens_[t].boundary; }

  // Words from `t` before the next boundary or a word that opens a period
  // and is never part of a day, at most `cap`.
  std::size_t words_from(std::size_t t, std::size_t cap) const {
    std::size_t n = 0;
    while (n < cap && is_word_at(t + n) && !opens_a_period(tokens_[t + n].folded)) ++n;
    return n;
  }

  static bool opens_a_period(std::string_view word) {
    for (std::string_view w : kNeverInADay)
      if (w == word) return true;
    return false;
  }

  static bool spelt(const Element& el, std::string_view word) {
    return std::find(el.spellings.begin(), el.spellings.end(), word) != el.spellings.end();
  }

  // Lengths to try for a slot at `t`: when a required word follows it, only
  // those it can end before, shortest first; otherwise all, longest first.
  std::vector<std::size_t> slot_lengths(const Pattern& pattern, std::size_t e, std::size_t t,
                                        std::size_t cap) const {
    const std::size_t n = words_from(t, cap);
    std::vector<std::size_t> lengths;
    const bool word_follows = e + 1 < pattern.size() &&
                              pattern[e + 1].kind == Element::Kind::kWord &&
                              !pattern[e + 1].optional;
    if (word_follows) {
      for (std::size_t len = 1; len <= n; ++len)
        if (is_word_at(t + len) && spelt(pattern[e + 1], tokens_[t + len].folded))
          lengths.push_back(len);
    } else {
      for (std::size_t len = n; len >= 1; --len) lengths.push_back(len);
    }
    return lengths;
  }

  bool try_element(const Pattern& pattern, std::size_t e, std::size_t t, Captures& captures,
                   std::size_t& end) const {
    const Element& el = pattern[e];
    if (!is_word_at(t)) return false;
    const Token& token = tokens_[t];
    switch (el.kind) {
      case Element::Kind::kWord: {
        if (!spelt(el, token.folded)) return false;
        captures.words.push_back(
            *std::find(el.spellings.begin(), el.spellings.end(), token.folded));
        if (match(pattern, e + 1, t + 1, captures, end)) return true;
        captures.words.pop_back();
        return false;
      }
      case Element::Kind::kMonth: {
        const int month = periods::month_number(token.folded);
        if (month == 0) return false;
        const int before = captures.month;
        captures.month = month;
        if (match(pattern, e + 1, t + 1, captures, end)) return true;
        captures.month = before;
        return false;
      }
      case Element::Kind::kYear: {
        const std::string& w = token.folded;
        if (w.size() != 4 ||
            !std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; }))
          return false;
        const int year = std::stoi(w);
        if (year < 1900 || year > 2199) return false;
        captures.year = year;
        if (match(pattern, e + 1, t + 1, captures, end)) return true;
        captures.year.reset();
        return false;
      }
      case Element::Kind::kPartial: {
        for (std::size_t len : slot_lengths(pattern, e, t, kMaxPartialWords)) {
          bool has_month = false;
          for (std::size_t i = t; i < t + len; ++i)
            has_month = has_month || periods::month_number(tokens_[i].folded) != 0;
          if (has_month) continue;
          captures.partial = std::string(text_of(t, t + len));
          if (match(pattern, e + 1, t + len, captures, end)) return true;
        }
        captures.partial.clear();
        return false;
      }
      case Element::Kind::kDate:
      case Element::Kind::kDateLe: {
        for (std::size_t len : slot_lengths(pattern, e, t, kMaxBoundWords)) {
          const Reading& day = day_at(t, len, el.kind == Element::Kind::kDateLe);
          if (!day.date) continue;
          captures.dates.push_back(*day.date);
          captures.date_texts.push_back(day.said);
          if (match(pattern, e + 1, t + len, captures, end)) return true;
          captures.dates.pop_back();
          captures.date_texts.pop_back();
        }
        return false;
      }
    }
    return false;
  }

  struct Reading {
    std::optional<Date> date;
    std::string said;  // the text read ("le 3" for "3" after "du")
  };

  // The day that words [t, t + len) say, read once for all the patterns
  // tried at one place of the text. After a contracted
  // article a day number is read with its "le" ("du 3" is "de le 3").
  static std::uint64_t key_of(std::size_t t, std::size_t len, bool le_said) {
    return (static_cast<std::uint64_t>(t) * (kMaxBoundWords + 1) + len) * 2 + (le_said ? 1 : 0);
  }
  static std::size_t token_of_key(std::uint64_t key) {
    return static_cast<std::size_t>(key / 2 / (kMaxBoundWords + 1));
  }

  const Reading& day_at(std::size_t t, std::size_t len, bool le_said) const {
    const std::uint64_t key = key_of(t, len, le_said);
    const auto known = readings_.find(key);
    if (known != readings_.end()) return known->second;
    Reading r;
    r.said = std::string(text_of(t, t + len));
    r.date = parse(r.said, std::nullopt, now_);
    const std::string& first = tokens_[t].folded;
    if (!r.date && le_said &&
        (std::isdigit(static_cast<unsigned char>(first[0])) || first == "premier")) {
      r.said = "le " + r.said;
      r.date = parse(r.said, std::nullopt, now_);
    }
    return readings_.emplace(key, std::move(r)).first->second;
  }

  const std::vector<Token>& tokens_;
  std::string_view text_;
  const LocalDateTime& now_;
  mutable std::unordered_map<std::uint64_t, Reading> readings_;
};

// Whether each bound given falls in the years a date may be read in: a
// bound one day or one week past them ("après le 31/12/9999") is no period.
bool bounds_within_years(const periods::Bounds& bounds) {
  return (!bounds.start || french::within_years(*bounds.start)) &&
         (!bounds.end || french::within_years(*bounds.end));
}

struct Candidate {
  std::size_t end = 0;  // token after the match
  std::size_t rule = 0;
  periods::Bounds bounds;
};

// The period that starts at token `t`, if any: the longest match of any
// rule whose bounds can be built, the first rule among equals.
std::optional<Candidate> period_at(const Matcher& matcher, const std::vector<Token>& tokens,
                                   std::size_t t, const LocalDateTime& now) {
  const Table& tab = table();
  const auto found = tab.by_first_word.find(tokens[t].folded);
  if (found == tab.by_first_word.end()) return std::nullopt;
  const auto all_rules = periods::rules();
  std::optional<Candidate> best;
  for (std::size_t index : found->second) {
    const CompiledPattern& p = tab.patterns[index];
    Captures captures;
    std::size_t end = 0;
    if (!matcher.match(p.elements, 0, t, captures, end) || end == t) continue;
    if (best && (end < best->end || (end == best->end && p.rule >= best->rule))) continue;
    const Rule& rule = all_rules[p.rule];
    if (rule.unless_one_day && parse(matcher.text_of(t, end), std::nullopt, now)) continue;
    const auto bounds = rule.build(captures, now);
    if (!bounds || !bounds_within_years(*bounds)) continue;
    best = Candidate{end, p.rule, *bounds};
  }
  return best;
}

}  // namespace

std::vector<Period> find_periods(std::string_view text, const LocalDateTime& now) {
  const std::vector<Token> tokens = tokenize(text);
  const Matcher matcher(tokens, text, now);
  const auto all_rules = periods::rules();
  std::vector<Period> out;
  for (std::size_t t = 0; t < tokens.size();) {
    if (tokens[t].boundary) {
      ++t;
      continue;
    }
    matcher.forget_readings_before(t);
    const auto found = period_at(matcher, tokens, t, now);
    if (!found) {
      ++t;
      continue;
    }
    const Token& first = tokens[t];
    const Token& last = tokens[found->end - 1];
    out.push_back(Period{Span{first.cp_begin, last.cp_end},
                         std::string(matcher.text_of(t, found->end)), found->bounds.start,
                         found->bounds.end, all_rules[found->rule].name});
    t = found->end;
  }
  return out;
}

}  // namespace corvanel::dateparse::french
