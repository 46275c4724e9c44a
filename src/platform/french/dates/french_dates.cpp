#include "platform/french/dates/french_dates.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/french/dates/french_date_rules.h"
#include "platform/unicode/ascii.h"
#include "platform/unicode/plain_letters.h"
#include "platform/unicode/unicode.h"

namespace corvanel::dateparse::french {
namespace {

using grammar::Token;

// Marks that write an apostrophe: straight, curly, modifier letter, prime,
// grave and acute accents typed in its place.
constexpr std::u32string_view kApostrophes = U"'\u2019\u2018\u02BC\u2032`\u00B4";

// Punctuation that separates words like a blank and carries no meaning here.
constexpr std::u32string_view kIgnoredPunctuation = U",;!?()\"\u00AB\u00BB\u2026";

bool is_combining_accent(char32_t c) { return c >= 0x0300 && c <= 0x036F; }

bool contains(std::u32string_view set, char32_t c) {
  return set.find(c) != std::u32string_view::npos;
}

// Splits the lower-cased text into tokens (see grammar::Token), each with its
// place in the text. A hyphen or a dot between two digits is a date
// separator; elsewhere it separates words like a blank ("après-midi",
// "demain."). An apostrophe stays on the word it ends ("l'", "aujourd'"). A
// character the reader has no use for becomes a token of its own, which no
// rule accepts.
std::vector<Token> tokenize(std::u32string_view text) {
  std::vector<Token> tokens;
  // Room for a word of one letter and its blank: a long text (TextWords)
  // is not copied as it grows.
  tokens.reserve(text.size() / 2 + 1);
  enum class Kind { kNone, kWord, kNumber } open = Kind::kNone;
  auto close = [&] { open = Kind::kNone; };
  auto prev_is_digit = [&](std::size_t i) { return i > 0 && unicode::is_ascii_digit(text[i - 1]); };
  auto next_is_digit = [&](std::size_t i) {
    return i + 1 < text.size() && unicode::is_ascii_digit(text[i + 1]);
  };
  auto single = [&](std::string token_text, std::size_t i) {
    close();
    tokens.push_back(Token{std::move(token_text), false, 0, i, i + 1});
  };

  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (unicode::is_ascii_digit(c)) {
      if (open != Kind::kNumber) tokens.push_back(Token{"", true, 0, i, i});
      open = Kind::kNumber;
      Token& t = tokens.back();
      t.text += static_cast<char>(c);
      // In 64 bits: ten digits of nines pass an int before the cap applies.
      t.value = static_cast<int>(std::min<std::int64_t>(std::int64_t{t.value} * 10 + (c - U'0'),
                                                        grammar::kLargestNumber + 1));
      t.end = i + 1;
      continue;
    }
    if (is_combining_accent(c)) {  // decomposed accents: the base letter stays
      if (open == Kind::kWord) tokens.back().end = i + 1;
      continue;
    }
    if (contains(kApostrophes, c)) {
      if (open == Kind::kWord) {
        tokens.back().text += '\'';
        tokens.back().end = i + 1;
      }
      close();
      continue;
    }
    if ((c == U'-' || c == U'.') && prev_is_digit(i) && next_is_digit(i)) {
      single(std::string(1, static_cast<char>(c)), i);
      continue;
    }
    if (c == U'/' || c == U':') {
      single(std::string(1, static_cast<char>(c)), i);
      continue;
    }
    if (unicode::is_whitespace(c) || c == U'-' || c == U'.' || contains(kIgnoredPunctuation, c)) {
      close();
      continue;
    }
    std::string folded;
    unicode::append_unaccented(folded, c);
    if (!unicode::is_letter(c)) {
      single(std::move(folded), i);
      continue;
    }
    if (open != Kind::kWord) tokens.push_back(Token{"", false, 0, i, i});
    open = Kind::kWord;
    tokens.back().text += folded;
    tokens.back().end = i + 1;
  }
  return tokens;
}

bool reads_french(const std::optional<std::vector<std::string>>& languages) {
  if (!languages) return true;
  for (const std::string& language : *languages) {
    const std::string l = unicode::ascii_lower(language);
    if (l == "fr" || l.starts_with("fr-") || l.starts_with("fr_")) return true;
  }
  return false;
}

// The rules that may read a text, by its first token: a rule may begin with
// its first element and, while they are optional, with each one after it.
// A text is then tried only against the rules whose beginning takes its
// first token, instead of every rule (a text is read from many places of
// a longer one: the period finder reads each bound it tries).
class RuleIndex {
 public:
  RuleIndex() {
    const auto rules = grammar::french_grammar().rules;
    for (std::size_t r = 0; r < rules.size(); ++r) {
      bool all_optional = true;
      for (const grammar::Element& e : rules[r].pattern) {
        if (e.lexicon != nullptr)
          e.lexicon->for_each_first_word([&](const std::string& word) { add(by_word_[word], r); });
        if (e.max_digits > 0) add(by_digits_, r);
        if (!e.optional) {
          all_optional = false;
          break;
        }
      }
      if (all_optional) add(always_, r);
    }
    for (const auto& [word, list] : by_word_) merged_.emplace(word, merged(always_, list));
    numbers_ = merged(always_, by_digits_);
  }

  // Rule indexes in rule order, for a text beginning with `first`. The
  // lists for a word and for a number are merged once, at construction:
  // a text is read from many places of a longer one.
  const std::vector<std::size_t>& rules_for(const Token& first) const {
    if (first.is_number) {
      if (by_word_.contains(first.text)) return merged_for_once(first);
      return numbers_;
    }
    const auto found = merged_.find(first.text);
    return found != merged_.end() ? found->second : always_;
  }

 private:
  static void add(std::vector<std::size_t>& list, std::size_t rule) {
    if (list.empty() || list.back() != rule) list.push_back(rule);
  }

  static std::vector<std::size_t> merged(const std::vector<std::size_t>& a,
                                         const std::vector<std::size_t>& b) {
    std::vector<std::size_t> out;
    out.reserve(a.size() + b.size());
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
  }

  // A number that is also a word of some rule: no rule begins so today, so
  // it is merged at each call rather than kept.
  const std::vector<std::size_t>& merged_for_once(const Token& first) const {
    thread_local std::vector<std::size_t> out;
    out = merged(numbers_, by_word_.at(first.text));
    return out;
  }

  std::unordered_map<std::string, std::vector<std::size_t>> by_word_;
  std::vector<std::size_t> by_digits_;
  std::vector<std::size_t> always_;  // rules whose every element is optional
  std::unordered_map<std::string, std::vector<std::size_t>> merged_;  // always_ and by_word_
  std::vector<std::size_t> numbers_;                                  // always_ and by_digits_
};

// Which of a few patterns (at most 64) may begin with a token: a test of
// one lookup that spares a whole match of those that cannot. The reader
// tries every tail at the last places of each text it reads.
class FirstWords {
 public:
  explicit FirstWords(std::span<const std::vector<grammar::Element>> patterns) {
    for (std::size_t p = 0; p < patterns.size() && p < 64; ++p) {
      const std::uint64_t bit = std::uint64_t{1} << p;
      bool all_optional = true;
      for (const grammar::Element& e : patterns[p]) {
        if (e.lexicon != nullptr)
          e.lexicon->for_each_first_word([&](const std::string& word) { by_word_[word] |= bit; });
        if (e.max_digits > 0) numbers_ |= bit;
        if (!e.optional) {
          all_optional = false;
          break;
        }
      }
      if (all_optional) always_ |= bit;
    }
    for (std::size_t p = 64; p < patterns.size(); ++p) always_ = ~std::uint64_t{0};
  }

  // Bit p set when pattern p may begin with `first`.
  std::uint64_t for_token(const Token& first) const {
    std::uint64_t out = always_ | (first.is_number ? numbers_ : 0);
    if (const auto found = by_word_.find(first.text); found != by_word_.end()) out |= found->second;
    return out;
  }

 private:
  std::unordered_map<std::string, std::uint64_t> by_word_;
  std::uint64_t numbers_ = 0;
  std::uint64_t always_ = 0;
};

// The words a text the reader reads may begin with (those a rule or a
// prefix may begin with) and end with (those a rule or a tail may end
// with), and whether a number may stand there. A text that begins or ends
// otherwise is refused at once: the period finder asks the reader about
// every stretch of a few words of a text, most of which are no date.
class TextEdges {
 public:
  TextEdges() {
    const grammar::Grammar& g = grammar::french_grammar();
    for (const grammar::Rule& rule : g.rules) {
      note_first(rule.pattern);
      note_last(rule.pattern);
    }
    for (const grammar::Prefix& prefix : g.prefixes) note_first(prefix.pattern);
    for (const auto& tail : g.tails) note_last(tail);
  }

  bool may_begin(std::string_view word, bool number) const {
    return any_first_ || (number && first_number_) || first_.contains(std::string(word));
  }
  bool may_end(std::string_view word, bool number) const {
    return any_last_ || (number && last_number_) || last_.contains(std::string(word));
  }

  bool may_be_read(std::span<const Token> tokens) const {
    if (tokens.empty()) return false;
    return may_stand(tokens.front(), first_, first_number_, any_first_) &&
           may_stand(tokens.back(), last_, last_number_, any_last_);
  }

 private:
  static bool may_stand(const Token& t, const std::unordered_set<std::string>& words, bool number,
                        bool any) {
    return any || (t.is_number && number) || words.contains(t.text);
  }

  // The elements a match may begin with: the first, and each after an
  // optional one; likewise from the end.
  template <typename Elements>
  static void note_edge(const Elements& elements, std::unordered_set<std::string>& words,
                        bool& number, bool& any, bool first) {
    bool all_optional = true;
    for (const grammar::Element& e : elements) {
      if (e.lexicon != nullptr) {
        const auto add = [&](const std::string& word) { words.insert(word); };
        if (first)
          e.lexicon->for_each_first_word(add);
        else
          e.lexicon->for_each_last_word(add);
      }
      if (e.max_digits > 0) number = true;
      if (!e.optional) {
        all_optional = false;
        break;
      }
    }
    any = any || all_optional;
  }

  void note_first(std::span<const grammar::Element> pattern) {
    note_edge(pattern, first_, first_number_, any_first_, true);
  }
  void note_last(std::span<const grammar::Element> pattern) {
    std::vector<grammar::Element> reversed(pattern.rbegin(), pattern.rend());
    note_edge(reversed, last_, last_number_, any_last_, false);
  }

  std::unordered_set<std::string> first_, last_;
  bool first_number_ = false, last_number_ = false;
  bool any_first_ = false, any_last_ = false;
};

std::optional<Reading> first_rule(std::span<const Token> tokens,
                                  std::chrono::year_month_day today) {
  const auto rules = grammar::french_grammar().rules;
  static const RuleIndex index;
  if (tokens.empty()) return std::nullopt;  // no rule reads an empty text
  for (std::size_t r : index.rules_for(tokens.front())) {
    const grammar::Rule& rule = rules[r];
    grammar::Captures captures;
    if (!grammar::match_whole(rule.pattern, tokens, captures)) continue;
    if (auto date = rule.build(captures, today)) {
      return Reading{Date{static_cast<int>(date->year()),
                          static_cast<int>(static_cast<unsigned>(date->month())),
                          static_cast<int>(static_cast<unsigned>(date->day()))},
                     rule.name};
    }
  }
  return std::nullopt;
}

bool matches_any(std::span<const std::vector<grammar::Element>> patterns,
                 std::span<const Token> tokens) {
  for (const auto& pattern : patterns) {
    grammar::Captures ignored;
    if (grammar::match_whole(pattern, tokens, ignored)) return true;
  }
  return false;
}

std::optional<Reading> read_tokens(std::span<const Token> tokens, std::chrono::year_month_day today,
                                   int prefixes_left);

// Prefixes read before an expression, at most: "pour le lendemain de noël"
// has two. Each costs a bounded number of reads of the rest, so a text costs
// time linear in its size.
constexpr int kMostPrefixes = 2;

// A prefix ("pour", "le lendemain du", "trois jours après") then a whole
// expression, which may have prefixes of its own while prefixes_left allows.
std::optional<Reading> read_with_prefix(std::span<const Token> tokens,
                                        std::chrono::year_month_day today, int prefixes_left) {
  const grammar::Grammar& g = grammar::french_grammar();
  const std::size_t last_split = std::min(g.longest_prefix, tokens.size() - 1);
  static const FirstWords prefix_starts = [&] {
    std::vector<std::vector<grammar::Element>> patterns;
    for (const grammar::Prefix& prefix : g.prefixes) patterns.push_back(prefix.pattern);
    return FirstWords(patterns);
  }();
  const std::uint64_t may_begin = prefix_starts.for_token(tokens.front());
  for (std::size_t p = 0; p < g.prefixes.size(); ++p) {
    if (p < 64 && (may_begin >> p & 1) == 0) continue;
    const grammar::Prefix& prefix = g.prefixes[p];
    for (std::size_t split = 1; split <= last_split; ++split) {
      grammar::Captures captures;
      if (!grammar::match_whole(prefix.pattern, tokens.first(split), captures)) continue;
      std::optional<Reading> rest;
      if (captures.get(grammar::Slot::kImpliedArticle).value_or(0) == 1) {
        // "du 4 mai" is "de le 4 mai": the rest is read with its article.
        std::vector<Token> with_article;
        with_article.reserve(tokens.size() - split + 1);
        with_article.push_back(Token{"le", false, 0, tokens[split].begin, tokens[split].begin});
        with_article.insert(with_article.end(), tokens.begin() + static_cast<std::ptrdiff_t>(split),
                            tokens.end());
        rest = read_tokens(with_article, today, prefixes_left - 1);
      } else {
        rest = read_tokens(tokens.subspan(split), today, prefixes_left - 1);
      }
      if (!rest) continue;
      if (!prefix.shift) return rest;
      const std::chrono::year_month_day anchor{
          std::chrono::year{rest->date.year},
          std::chrono::month{static_cast<unsigned>(rest->date.month)},
          std::chrono::day{static_cast<unsigned>(rest->date.day)}};
      if (auto date = prefix.shift(captures, anchor))
        return Reading{Date{static_cast<int>(date->year()),
                            static_cast<int>(static_cast<unsigned>(date->month())),
                            static_cast<int>(static_cast<unsigned>(date->day()))},
                       prefix.name};
    }
  }
  return std::nullopt;
}

// One whole expression, or one followed by a day part or a clock time, or
// one led by a prefix.
const TextEdges& text_edges() {
  static const TextEdges edges;
  return edges;
}

std::optional<Reading> read_tokens(std::span<const Token> tokens, std::chrono::year_month_day today,
                                   int prefixes_left) {
  const TextEdges& edges = text_edges();
  if (!edges.may_be_read(tokens)) return std::nullopt;
  if (auto reading = first_rule(tokens, today)) return reading;
  // A day part or clock time at the end: the rest must be a whole expression.
  const grammar::Grammar& g = grammar::french_grammar();
  const std::size_t n = tokens.size();
  const std::size_t first_split = n > g.longest_tail ? n - g.longest_tail : 1;
  static const FirstWords tail_starts(g.tails);
  for (std::size_t split = n - 1; split >= first_split; --split) {
    const std::uint64_t may_begin = tail_starts.for_token(tokens[split]);
    if (may_begin == 0) continue;
    for (std::size_t k = 0; k < g.tails.size(); ++k) {
      if (k < 64 && (may_begin >> k & 1) == 0) continue;
      const auto& tail = g.tails[k];
      grammar::Captures ignored;
      if (!grammar::match_whole(tail, tokens.subspan(split), ignored)) continue;
      if (auto reading = first_rule(tokens.first(split), today)) return reading;
      break;
    }
  }
  if (prefixes_left > 0 && tokens.size() > 1) return read_with_prefix(tokens, today, prefixes_left);
  return std::nullopt;
}

// A reading of the whole text, or nothing when its date falls outside the
// years kFirstYear to kLastYear ("demain" on 31 December 9999): the text
// names that date, and no other reading of it is sought. Inside the reader
// such dates may still anchor a prefix ("la veille de demain").
std::optional<Reading> kept_within_years(std::optional<Reading> reading) {
  if (reading && !within_years(reading->date)) return std::nullopt;
  return reading;
}

// The date of `now`, or nothing for an impossible one.
std::optional<std::chrono::year_month_day> today_of(const LocalDateTime& now) {
  const std::chrono::year_month_day today{std::chrono::year{now.date.year},
                                          std::chrono::month{static_cast<unsigned>(now.date.month)},
                                          std::chrono::day{static_cast<unsigned>(now.date.day)}};
  if (!today.ok()) return std::nullopt;
  return today;
}

}  // namespace

std::optional<Reading> read(std::string_view text,
                            const std::optional<std::vector<std::string>>& languages,
                            const LocalDateTime& now) {
  if (!reads_french(languages)) return std::nullopt;
  const auto today = today_of(now);
  if (!today) return std::nullopt;
  const std::vector<Token> tokens = tokenize(unicode::to_lower(unicode::to_u32(text)));
  return kept_within_years(read_tokens(tokens, *today, kMostPrefixes));
}

std::optional<DateAndClock> read_date_and_clock(
    std::string_view text, const std::optional<std::vector<std::string>>& languages,
    const LocalDateTime& now) {
  if (!reads_french(languages)) return std::nullopt;
  const auto today = today_of(now);
  if (!today) return std::nullopt;
  const std::vector<Token> tokens = tokenize(unicode::to_lower(unicode::to_u32(text)));
  const std::span<const Token> all(tokens);
  const grammar::Grammar& g = grammar::french_grammar();
  // The clock time is sought among the last tokens only, the longest first;
  // then what leads it, then the date before, which must be whole.
  const std::size_t n = tokens.size();
  for (std::size_t clock = n > g.longest_clock ? n - g.longest_clock : 1; clock < n; ++clock) {
    if (!matches_any(g.clocks, all.subspan(clock))) continue;
    const std::size_t lead_limit = clock > g.longest_clock_lead ? clock - g.longest_clock_lead : 1;
    for (std::size_t date_end = clock; date_end >= lead_limit; --date_end) {
      grammar::Captures ignored;
      if (!grammar::match_whole(g.clock_lead, all.subspan(date_end, clock - date_end), ignored))
        continue;
      if (auto reading = read_tokens(all.first(date_end), *today, kMostPrefixes)) {
        if (!within_years(reading->date)) return std::nullopt;
        return DateAndClock{*reading, Span{tokens.front().begin, tokens[date_end - 1].end},
                            Span{tokens[clock].begin, tokens.back().end}};
      }
    }
  }
  return std::nullopt;
}

bool is_date_word(std::string_view folded_word) {
  static const std::unordered_set<std::string> words = [] {
    std::unordered_set<std::string> out;
    const grammar::Grammar& g = grammar::french_grammar();
    const auto add_all = [&](std::span<const grammar::Element> pattern) {
      for (const grammar::Element& e : pattern)
        if (e.lexicon != nullptr)
          e.lexicon->for_each_word([&](const std::string& w) { out.insert(w); });
    };
    for (const grammar::Rule& rule : g.rules) add_all(rule.pattern);
    for (const grammar::Prefix& prefix : g.prefixes) add_all(prefix.pattern);
    for (const auto& tail : g.tails) add_all(tail);
    for (const auto& clock : g.clocks) add_all(clock);
    add_all(g.clock_lead);
    add_all(g.day_part);
    return out;
  }();
  return words.contains(std::string(folded_word));
}

bool names_a_day(std::string_view folded_word) {
  static const std::unordered_set<std::string> words = [] {
    const grammar::Grammar& g = grammar::french_grammar();
    std::unordered_set<std::string> of_rules, of_clocks;
    const auto add_all = [](std::span<const grammar::Element> pattern,
                            std::unordered_set<std::string>& out) {
      for (const grammar::Element& e : pattern)
        if (e.lexicon != nullptr)
          e.lexicon->for_each_word([&](const std::string& w) { out.insert(w); });
    };
    for (const grammar::Rule& rule : g.rules) add_all(rule.pattern, of_rules);
    for (const auto& tail : g.tails) add_all(tail, of_clocks);
    for (const auto& clock : g.clocks) add_all(clock, of_clocks);
    add_all(g.clock_lead, of_clocks);
    std::erase_if(of_rules, [&](const std::string& w) { return of_clocks.contains(w); });
    return of_rules;
  }();
  return words.contains(std::string(folded_word));
}

bool may_begin_a_date(std::string_view folded_word) {
  return text_edges().may_begin(folded_word, false);
}

bool may_end_a_date(std::string_view folded_word) {
  return text_edges().may_end(folded_word, false);
}

bool is_day_part(std::string_view text) {
  const std::vector<Token> tokens = tokenize(unicode::to_lower(unicode::to_u32(text)));
  if (tokens.empty()) return false;
  grammar::Captures ignored;
  return grammar::match_whole(grammar::french_grammar().day_part, tokens, ignored);
}

std::optional<Date> parse(std::string_view text,
                          const std::optional<std::vector<std::string>>& languages,
                          const LocalDateTime& now) {
  auto reading = read(text, languages, now);
  if (!reading) return std::nullopt;
  return reading->date;
}

// The words of the lower-cased text and where each lies. When lower-casing
// changes the text's length in code points, offsets of the text as given
// no longer fall on its words: each stretch is then cut and read anew.
struct TextWords::Words {
  std::string text;
  std::vector<Token> tokens;
  bool aligned = false;
};

TextWords::TextWords(std::string_view text) {
  auto words = std::make_unique<Words>();
  const std::u32string code_points = unicode::to_u32(text);
  const std::u32string lowered = unicode::to_lower(code_points);
  words->aligned = lowered.size() == code_points.size();
  if (words->aligned) {
    words->tokens = tokenize(lowered);
  } else {
    words->text = std::string(text);
  }
  words_ = std::move(words);
}

TextWords::TextWords(TextWords&&) noexcept = default;
TextWords& TextWords::operator=(TextWords&&) noexcept = default;
TextWords::~TextWords() = default;

std::optional<Date> TextWords::parse(std::size_t begin, std::size_t end, bool with_article,
                                     const LocalDateTime& now) const {
  const auto today = today_of(now);
  if (!today) return std::nullopt;
  if (!words_->aligned) {
    const std::u32string all = unicode::to_u32(words_->text);
    begin = std::min(begin, all.size());
    end = std::clamp(end, begin, all.size());
    std::string stretch = unicode::to_utf8(std::u32string_view(all).substr(begin, end - begin));
    if (with_article) stretch = "le " + stretch;
    return french::parse(stretch, std::nullopt, now);
  }
  const std::vector<Token>& tokens = words_->tokens;
  const auto first = std::lower_bound(tokens.begin(), tokens.end(), begin,
                                      [](const Token& t, std::size_t at) { return t.begin < at; });
  auto last = first;
  while (last != tokens.end() && last->end <= end) ++last;
  std::span<const Token> stretch(first, last);
  std::optional<Reading> reading;
  if (with_article) {
    // Few words (a bound is at most eight): copied behind an article.
    thread_local std::vector<Token> led;
    led.assign(1, Token{"le", false, 0, begin, begin});
    led.insert(led.end(), stretch.begin(), stretch.end());
    reading = kept_within_years(read_tokens(led, *today, kMostPrefixes));
  } else {
    reading = kept_within_years(read_tokens(stretch, *today, kMostPrefixes));
  }
  if (!reading) return std::nullopt;
  return reading->date;
}

std::string format_dmy(const Date& date) {
  char out[16];
  std::snprintf(out, sizeof out, "%02d-%02d-%04d", date.day, date.month, date.year);
  return out;
}

}  // namespace corvanel::dateparse::french
