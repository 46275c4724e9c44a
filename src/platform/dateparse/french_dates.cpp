#include "platform/dateparse/french_dates.h"

#include <array>
#include <cstdio>
#include <span>
#include <utility>

#include "platform/dateparse/french_date_rules.h"
#include "platform/unicode/ascii.h"
#include "platform/unicode/unicode.h"

namespace corvanel::dateparse::french {
namespace {

using grammar::Token;

// Letters of French words folded to plain letters, after lower-casing.
constexpr std::array<std::pair<char32_t, std::string_view>, 20> kLetterFolds{{
    {U'à', "a"}, {U'â', "a"}, {U'ä', "a"}, {U'æ', "ae"}, {U'ç', "c"},
    {U'é', "e"}, {U'è', "e"}, {U'ê', "e"}, {U'ë', "e"}, {U'î', "i"},
    {U'ï', "i"}, {U'ô', "o"}, {U'ö', "o"}, {U'œ', "oe"}, {U'ù', "u"},
    {U'û', "u"}, {U'ü', "u"}, {U'ÿ', "y"}, {U'á', "a"}, {U'ó', "o"},
}};

// Marks that write an apostrophe: straight, curly, modifier letter, prime,
// grave and acute accents typed in its place.
constexpr std::u32string_view kApostrophes = U"'\u2019\u2018\u02BC\u2032`\u00B4";

// Punctuation that separates words like a blank and carries no meaning here.
constexpr std::u32string_view kIgnoredPunctuation = U",;!?()\"\u00AB\u00BB\u2026";

bool is_combining_accent(char32_t c) { return c >= 0x0300 && c <= 0x036F; }

bool contains(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

// Splits the lower-cased text into tokens (see grammar::Token). A hyphen or a
// dot between two digits is a date separator; elsewhere it separates words
// like a blank ("après-midi", "demain."). An apostrophe stays on the word it
// ends ("l'", "aujourd'"). A character the reader has no use for becomes a
// token of its own, which no rule accepts.
std::vector<Token> tokenize(std::u32string_view text) {
  std::vector<Token> tokens;
  enum class Kind { kNone, kWord, kNumber } open = Kind::kNone;
  auto close = [&] { open = Kind::kNone; };
  auto prev_is_digit = [&](std::size_t i) { return i > 0 && unicode::is_ascii_digit(text[i - 1]); };
  auto next_is_digit = [&](std::size_t i) { return i + 1 < text.size() && unicode::is_ascii_digit(text[i + 1]); };

  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (unicode::is_ascii_digit(c)) {
      if (open != Kind::kNumber) tokens.push_back(Token{"", true, 0});
      open = Kind::kNumber;
      Token& t = tokens.back();
      t.text += static_cast<char>(c);
      t.value = std::min(t.value * 10 + static_cast<int>(c - U'0'), 99999);
      continue;
    }
    if (is_combining_accent(c)) continue;  // decomposed accents: the base letter stays
    if (contains(kApostrophes, c)) {
      if (open == Kind::kWord) tokens.back().text += '\'';
      close();
      continue;
    }
    if ((c == U'-' || c == U'.') && prev_is_digit(i) && next_is_digit(i)) {
      close();
      tokens.push_back(Token{std::string(1, static_cast<char>(c)), false, 0});
      continue;
    }
    if (c == U'/' || c == U':') {
      close();
      tokens.push_back(Token{std::string(1, static_cast<char>(c)), false, 0});
      continue;
    }
    if (unicode::is_whitespace(c) || c == U'-' || c == U'.' || contains(kIgnoredPunctuation, c)) {
      close();
      continue;
    }
    std::string folded;
    for (const auto& [accented, plain] : kLetterFolds)
      if (c == accented) folded = plain;
    if (folded.empty()) unicode::append_utf8(folded, c);
    if (!unicode::is_letter(c)) {
      close();
      tokens.push_back(Token{folded, false, 0});
      continue;
    }
    if (open != Kind::kWord) tokens.push_back(Token{"", false, 0});
    open = Kind::kWord;
    tokens.back().text += folded;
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

std::optional<Reading> first_rule(std::span<const Token> tokens, std::chrono::year_month_day today) {
  for (const grammar::Rule& rule : grammar::french_grammar().rules) {
    grammar::Captures captures;
    if (!grammar::match_whole(rule.pattern, tokens, captures)) continue;
    if (auto date = rule.build(captures, today)) {
      return Reading{Date{static_cast<int>(date->year()), static_cast<int>(static_cast<unsigned>(date->month())),
                          static_cast<int>(static_cast<unsigned>(date->day()))},
                     rule.name};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Reading> read(std::string_view text, const std::optional<std::vector<std::string>>& languages,
                            const LocalDateTime& now) {
  if (!reads_french(languages)) return std::nullopt;
  const std::chrono::year_month_day today{std::chrono::year{now.date.year},
                                          std::chrono::month{static_cast<unsigned>(now.date.month)},
                                          std::chrono::day{static_cast<unsigned>(now.date.day)}};
  if (!today.ok()) return std::nullopt;
  const std::vector<Token> tokens = tokenize(unicode::to_lower(unicode::to_u32(text)));
  if (tokens.empty()) return std::nullopt;
  const std::span<const Token> all(tokens);

  if (auto reading = first_rule(all, today)) return reading;
  // A day part or clock time at the end: the rest must be a whole expression.
  for (std::size_t split = tokens.size() - 1; split >= 1; --split) {
    for (const auto& tail : grammar::french_grammar().tails) {
      grammar::Captures ignored;
      if (!grammar::match_whole(tail, all.subspan(split), ignored)) continue;
      if (auto reading = first_rule(all.first(split), today)) return reading;
      break;
    }
  }
  return std::nullopt;
}

std::optional<Date> parse(std::string_view text, const std::optional<std::vector<std::string>>& languages,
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
