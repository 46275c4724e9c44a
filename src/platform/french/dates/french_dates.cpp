#include "platform/french/dates/french_dates.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <span>
#include <string>
#include <unordered_map>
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
  }

  // Rule indexes in rule order, for a text beginning with `first`.
  std::vector<std::size_t> rules_for(const Token& first) const {
    std::vector<std::size_t> out = always_;
    const auto merge_in = [&](const std::vector<std::size_t>& more) {
      std::vector<std::size_t> merged;
      merged.reserve(out.size() + more.size());
      std::set_union(out.begin(), out.end(), more.begin(), more.end(), std::back_inserter(merged));
      out = std::move(merged);
    };
    if (const auto found = by_word_.find(first.text); found != by_word_.end())
      merge_in(found->second);
    if (first.is_number) merge_in(by_digits_);
    return out;
  }

 private:
  static void add(std::vector<std::size_t>& list, std::size_t rule) {
    if (list.empty() || list.back() != rule) list.push_back(rule);
  }

  std::unordered_map<std::string, std::vector<std::size_t>> by_word_;
  std::vector<std::size_t> by_digits_;
  std::vector<std::size_t> always_;  // rules whose every element is optional
};

std::optional<Reading> first_rule(std::span<const Token> tokens,
                                  std::chrono::year_month_day today) {
  const auto rules = grammar::french_grammar().rules;
  static const RuleIndex index;
  std::vector<std::size_t> candidates;
  if (tokens.empty()) {
    for (std::size_t r = 0; r < rules.size(); ++r) candidates.push_back(r);
  } else {
    candidates = index.rules_for(tokens.front());
  }
  for (std::size_t r : candidates) {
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
  for (const grammar::Prefix& prefix : g.prefixes) {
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
std::optional<Reading> read_tokens(std::span<const Token> tokens, std::chrono::year_month_day today,
                                   int prefixes_left) {
  if (tokens.empty()) return std::nullopt;
  if (auto reading = first_rule(tokens, today)) return reading;
  // A day part or clock time at the end: the rest must be a whole expression.
  const grammar::Grammar& g = grammar::french_grammar();
  const std::size_t n = tokens.size();
  const std::size_t first_split = n > g.longest_tail ? n - g.longest_tail : 1;
  for (std::size_t split = n - 1; split >= first_split; --split) {
    for (const auto& tail : g.tails) {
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

std::string format_dmy(const Date& date) {
  char out[16];
  std::snprintf(out, sizeof out, "%02d-%02d-%04d", date.day, date.month, date.year);
  return out;
}

}  // namespace corvanel::dateparse::french
