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

// First words of the days of a month said in words, folded.
constexpr std::string_view kDayNumberFirstWords[] = {
    "premier", "un",   "deux",  "trois",  "quatre",   "cinq",   "six",   "sept",  "huit",  "neuf",
    "dix",     "onze", "douze", "treize", "quatorze", "quinze", "seize", "vingt", "trente"};

// --- words ---

// A word of the text, or a mark that ends every expression (boundary).
struct Token {
  std::string folded;  // lower case, no accents; an elided word keeps its "'"
  std::size_t cp_begin = 0, cp_end = 0;
  std::size_t byte_begin = 0, byte_end = 0;
  bool boundary = false;
};

constexpr std::u32string_view kApostrophes = U"'\u2019\u2018\u02BC";
// Between two digits these join them into one word ("15/03/2025", "14:30",
// "18.03"); elsewhere "-" separates words and the others end expressions.
constexpr std::u32string_view kDigitJoiners = U"/.-:";

bool is_in(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// The code points of a text decoded one ahead of the one looked at, with
// the one before it: no copy of the whole text is kept.
class CodePoints {
 public:
  explicit CodePoints(std::string_view text) : text_(text) {
    if (!text_.empty()) next_ = decode(0);
  }

  // Moves to the next code point; false at the end.
  bool advance() {
    if (next_byte_ >= text_.size()) {
      here_byte_ = text_.size();
      return false;
    }
    if (started_) {
      previous_ = here_;
      ++index_;
    }
    started_ = true;
    here_ = next_;
    here_byte_ = next_byte_;
    next_byte_ += length_;
    next_ = next_byte_ < text_.size() ? decode(next_byte_) : U'\0';
    return true;
  }
  char32_t here() const { return here_; }
  bool previous_is_digit() const { return index_ > 0 && is_digit(previous_); }
  bool next_is_digit() const { return next_byte_ < text_.size() && is_digit(next_); }
  std::size_t index() const { return index_; }
  std::size_t byte() const { return here_byte_; }
  std::size_t byte_after() const { return next_byte_; }

 private:
  char32_t decode(std::size_t at) {
    const unicode::Utf8Step step = unicode::decode_utf8_at(text_, at);
    length_ = step.length;
    return step.code_point;
  }

  std::string_view text_;
  char32_t previous_ = 0, here_ = 0, next_ = 0;
  std::size_t index_ = 0;      // of here_, in code points
  std::size_t here_byte_ = 0;  // first byte of here_
  std::size_t next_byte_ = 0;  // first byte of next_
  std::size_t length_ = 0;     // bytes of next_
  bool started_ = false;
};

std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  // Words take two characters each at least with their blank: room for all
  // of them at once, so that a long text is not copied as it grows.
  tokens.reserve(text.size() / 2 + 1);
  bool open = false;
  const auto close = [&] { open = false; };
  CodePoints cps(text);
  while (cps.advance()) {
    const std::size_t i = cps.index();
    const char32_t c = unicode::fold_case(cps.here());
    const auto extend = [&] {
      tokens.back().cp_end = i + 1;
      tokens.back().byte_end = cps.byte_after();
    };
    if (unicode::is_word_char(c) && c != U'_') {
      if (!open) tokens.push_back(Token{"", i, i, cps.byte(), cps.byte(), false});
      open = true;
      unicode::append_unaccented(tokens.back().folded, c);
      extend();
    } else if (c >= 0x0300 && c <= 0x036F) {
      // A combining accent belongs to the letter before it and is dropped.
      if (open) extend();
    } else if (is_in(kDigitJoiners, c) && cps.previous_is_digit() && cps.next_is_digit() && open) {
      tokens.back().folded.push_back(static_cast<char>(c));
      extend();
    } else if (is_in(kApostrophes, c) && open) {
      tokens.back().folded.push_back('\'');
      extend();
      close();
    } else if (unicode::is_whitespace(c) || c == U'-' || is_in(kApostrophes, c)) {
      close();
    } else {
      close();
      if (tokens.empty() || !tokens.back().boundary)
        tokens.push_back(Token{"", i, i + 1, cps.byte(), cps.byte_after(), true});
    }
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
      : tokens_(tokens), text_(text), now_(now), words_(text) {}

  // Whether the date reader reads words [first, last_exclusive) whole as
  // one day.
  bool reads_one_day(std::size_t first, std::size_t last_exclusive) const {
    return words_.parse(tokens_[first].cp_begin, tokens_[last_exclusive - 1].cp_end, false, now_)
        .has_value();
  }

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

  // The first words of a day of the month in words ("premier", "dix",
  // "vingt-quatre"): after "du" or "au" they are read with their "le".
  static bool is_day_number_word(std::string_view word) {
    for (std::string_view w : kDayNumberFirstWords)
      if (w == word) return true;
    return false;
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
          captures.date_texts.push_back(said(t, len, day.with_article));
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
    bool with_article = false;  // read as "le 3" for "3" after "du"
  };

  // The text read for words [t, t + len): "le 3" for "3" after "du".
  std::string said(std::size_t t, std::size_t len, bool with_article) const {
    std::string out = with_article ? "le " : "";
    out += text_of(t, t + len);
    return out;
  }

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
    const std::size_t begin = tokens_[t].cp_begin, end = tokens_[t + len - 1].cp_end;
    Reading r;
    r.date = words_.parse(begin, end, false, now_);
    const std::string& first = tokens_[t].folded;
    if (!r.date && le_said &&
        (std::isdigit(static_cast<unsigned char>(first[0])) || is_day_number_word(first))) {
      r.date = words_.parse(begin, end, true, now_);
      r.with_article = true;
    }
    return readings_.emplace(key, r).first->second;
  }

  const std::vector<Token>& tokens_;
  std::string_view text_;
  const LocalDateTime& now_;
  const TextWords words_;  // the text cut once for the date reader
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
    if (rule.unless_one_day && matcher.reads_one_day(t, end)) continue;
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
    if (all_rules[found->rule].one_day) {
      t = found->end;
      continue;
    }
    const Token& first = tokens[t];
    const Token& last = tokens[found->end - 1];
    out.push_back(Period{Span{first.cp_begin, last.cp_end},
                         std::string(matcher.text_of(t, found->end)), found->bounds.start,
                         found->bounds.end, all_rules[found->rule].name, std::nullopt,
                         std::nullopt});
    t = found->end;
  }
  return out;
}

}  // namespace corvanel::dateparse::french
