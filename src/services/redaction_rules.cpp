// The lenient rules of redaction: tables first, then one reader per rule,
// then the rule table and the scan.
#include "services/redaction_rules.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "platform/french/numbers/spoken_numbers.h"
#include "platform/french/numbers/spoken_text.h"

namespace corvanel {
namespace {

using spoken::skip_gap;
using spoken::Token;
using spoken::TokenKind;
using spoken::Tokens;

// ---------------------------------------------------------------- tables

// How a phone begins, tried in this order on the digits of a run.
struct PhoneShape {
  std::string_view name;
  bool after_plus;          // said after "plus", or written after "+"
  std::string_view prefix;  // the digits it begins with
  // Its digits in all, prefix included. 0: any length of fewest digits or
  // more, and the phone takes the whole run (no length is known for it).
  std::size_t digits;
  std::size_t fewest;
};

constexpr std::array<PhoneShape, 5> kPhoneShapes{{
    {"french", false, "0", 10, 0},             // zéro six douze ...
    {"french_plus", true, "33", 11, 0},        // plus trente-trois six ...
    {"french_00", false, "0033", 13, 0},       // zéro zéro trente-trois six ...
    {"international_plus", true, "", 0, 8},    // plus trente-deux quatre cent ...
    {"international_00", false, "00", 0, 10},  // zéro zéro trente-deux ...
}};

// The words that stand for "+" before a phone.
constexpr std::string_view kPlusWords[] = {"plus", "+"};

// Signs written between the groups of one number, besides the separators
// of spoken::kSeparators: normalisation removes them, so a run must not
// stop at them ("(06) 12 34 56 78" is written "06 12 34 56 78").
constexpr std::string_view kDigitJoiners[] = {".", "/", "(", ")"};

// Articles that a run of digits may begin with ("j'ai un 06 12 ..."): when
// the digits after it make a phone, the phone is read from the next token.
constexpr std::string_view kArticles[] = {"un", "une"};

// Words that say the next digit group twice or three times ("double
// zéro"); "deux fois zéro" says it so with a digit and "fois".
struct RepeatWord {
  std::string_view word;
  std::size_t times;
};

constexpr RepeatWord kRepeatWords[] = {{"double", 2}, {"triple", 3}};

constexpr std::string_view kTimesWord = "fois";

// A sign of an address, said or written; the longest phrase first where one
// begins another.
struct MailSign {
  std::array<std::string_view, 3> words;  // folded; empty: none
  char sign;
  // Said "at": an English word too, so an address needs a dot after it.
  bool weak_at = false;
};

constexpr MailSign kMailSigns[] = {
    {{"tiret", "du", "bas"}, '_'},
    {{"tiret", "bas", ""}, '_'},
    {{"underscore", "", ""}, '_'},
    {{"_", "", ""}, '_'},
    {{"trait", "d'", "union"}, '-'},
    {{"tiret", "", ""}, '-'},
    {{"-", "", ""}, '-'},
    {{"point", "", ""}, '.'},
    {{".", "", ""}, '.'},
    {{"dot", "", ""}, '.'},
    {{"arobase", "", ""}, '@'},
    {{"arobas", "", ""}, '@'},
    {{"arrobase", "", ""}, '@'},
    {{"arrobas", "", ""}, '@'},
    {{"arobaze", "", ""}, '@'},
    {{"arrobaze", "", ""}, '@'},
    {{"@", "", ""}, '@'},
    {{"at", "", ""}, '@', true},
};

// Words said around an address that are never a part of it ("mon adresse
// c'est jean arobase ..."): a part reading stops at them.
constexpr std::string_view kAroundAddress[] = {
    "est", "mon",     "ma",       "mes",          "votre", "notre", "son",  "sa",   "mail", "email",
    "mel", "adresse", "courriel", "electronique", "au",    "aux",   "de",   "du",   "des",  "le",
    "la",  "les",     "et",       "ou",           "sur",   "par",   "pour", "chez", "voici"};

// Words after the at sign joined to the domain without "point" ("arobase
// orange fr").
constexpr std::string_view kBareTopLevelDomains[] = {"fr", "com", "net",  "org", "eu",  "be",
                                                     "ch", "ca",  "info", "io",  "biz", "lu"};

// Parts before the at sign that may follow each other without a sign
// ("jean dupont arobase ..."); single letters and digits, said one by one,
// always may.
constexpr std::size_t kBareWordsBeforeAt = 2;
// After the at sign, before the first dot ("arobase la poste point net").
constexpr std::size_t kBareWordsAfterAt = 1;

// An address is looked for only where an at sign lies this many tokens
// ahead or less.
constexpr std::size_t kLongestAddress = 40;  // tokens

// Letters said alone that are French words too ("à", "il y a", "10 h 30"):
// a code may hold them but they do not count as its letters.
constexpr std::string_view kWordLetters[] = {"a", "y", "h"};

// What written digits are followed by when they are a quantity, a time or
// a rank, not a code ("2eme", "100km", "3h"): such a word is no code.
constexpr std::string_view kNumberSuffixes[] = {
    "e", "er", "ere", "eme", "emes", "ieme", "nd", "nde", "h",  "min", "mn", "km",  "kg",
    "g", "cm", "mm",  "m",   "l",    "ml",   "kw", "kwh", "go", "mo",  "ko", "ans", "an"};

// Letters and digits that a word must hold, together, to be a code alone:
// "t2", "mp3", "4g" stay, "ab12", "a380" do not.
constexpr std::size_t kShortestCodeWord = 4;

// The most words a code written with hyphens joins ("ab-123-cd").
constexpr std::size_t kLongestWrittenCode = 8;

template <std::size_t N>
bool listed(const std::string_view (&words)[N], std::string_view word) {
  return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

bool is_word(const Tokens& tokens, std::size_t i, std::string_view word) {
  return i < tokens.size() && tokens[i].kind != TokenKind::kDigits && tokens[i].text == word;
}

bool is_ascii_letter(char c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// ---------------------------------------------------------------- readers

// What a rule read from a token: the tokens [begin, end) and the kind.
// When a rule reads nothing it may move `retry_from` (the next token when
// called) further: the first token from which it could read anything, by
// what it has just seen. Such skips keep every rule linear in the text.
struct Reading {
  std::size_t begin = 0;
  std::size_t end = 0;
  RedactedKind kind = RedactedKind::kNumber;
};

// A run of digit groups from token `i`: the token after each group and the
// digits read up to it.
struct DigitRun {
  std::string digits;
  std::vector<std::size_t> group_ends;
  std::vector<std::size_t> digits_at;  // digits.size() after each group
};

// One digit group at `k`, or a group said repeated ("double zéro", "deux
// fois zéro") as its digits repeated.
std::optional<spoken::DigitGroup> read_repeated_group(const Tokens& tokens, std::size_t k) {
  const auto repeated = [&](std::size_t times,
                            std::size_t at) -> std::optional<spoken::DigitGroup> {
    std::optional<spoken::DigitGroup> group = spoken::read_digit_group(tokens, at);
    if (!group) return std::nullopt;
    std::string digits;
    for (std::size_t n = 0; n < times; ++n) digits += group->digits;
    group->digits = std::move(digits);
    return group;
  };
  for (const RepeatWord& r : kRepeatWords)
    if (is_word(tokens, k, r.word)) return repeated(r.times, skip_gap(tokens, k + 1));
  std::optional<spoken::DigitGroup> group = spoken::read_digit_group(tokens, k);
  if (group && group->digits.size() == 1 && group->digits[0] >= '2') {
    const std::size_t f = skip_gap(tokens, group->end);
    if (is_word(tokens, f, kTimesWord))
      if (auto times =
              repeated(static_cast<std::size_t>(group->digits[0] - '0'), skip_gap(tokens, f + 1)))
        return times;
  }
  return group;
}

// The first token at or after `i` past the gap between two digit groups:
// fillers and separators (spoken::skip_gap), and the signs of written
// numbers ("06.12.34", "(06) 12", "12/34"), kMaxGap tokens at most.
std::size_t skip_digit_gap(const Tokens& tokens, std::size_t i) {
  std::size_t k = i;
  for (std::size_t n = 0; n <= spoken::kMaxGap; ++n) {
    const std::size_t next = skip_gap(tokens, k);
    if (next < tokens.size() && tokens[next].kind == TokenKind::kSign &&
        listed(kDigitJoiners, tokens[next].text))
      k = next + 1;
    else
      return next;
  }
  return i;
}

// Digits enough to decide every phone shape of a known length (the
// longest, and one more): a run is read this far to find a phone.
constexpr std::size_t kPhoneDecidingDigits = 14;

// The groups of the run from token `i`, until it holds `enough` digits.
DigitRun read_digit_run(const Tokens& tokens, std::size_t i,
                        std::size_t enough = static_cast<std::size_t>(-1)) {
  DigitRun run;
  std::size_t k = i;
  while (run.digits.size() < enough) {
    const std::optional<spoken::DigitGroup> group = read_repeated_group(tokens, k);
    if (!group) break;
    run.digits += group->digits;
    run.group_ends.push_back(group->end);
    run.digits_at.push_back(run.digits.size());
    k = skip_digit_gap(tokens, group->end);
  }
  return run;
}

// Where whole runs of digits end, remembered for the scan of one text. A
// run has no bound: read from each of its groups in turn (a phone cut
// from its front, then the digits after it, and so on), it would be read
// again to its end each time. Each step of a run depends only on where it
// stands, so the run read from any of its groups ends where it does from
// its first: the groups of the last run read are kept, and a run asked
// from one of them is not read again.
class RunEnds {
 public:
  std::size_t end_from(const Tokens& tokens, std::size_t i) {
    if (std::binary_search(starts_.begin(), starts_.end(), i)) return end_;
    starts_.clear();
    end_ = i;
    std::size_t k = i;
    while (const std::optional<spoken::DigitGroup> group = read_repeated_group(tokens, k)) {
      starts_.push_back(k);
      end_ = group->end;
      k = skip_digit_gap(tokens, group->end);
    }
    return end_;
  }

 private:
  std::vector<std::size_t> starts_;  // where each group of the run begins, in order
  std::size_t end_ = 0;
};

// Where the phone that a run begins with ends (a token), if it begins with
// one of the shapes said with or without a plus. `head` holds the run's
// first kPhoneDecidingDigits digits or more (all of it when shorter);
// `run_end` is where the whole run ends.
std::optional<std::size_t> phone_end(const DigitRun& head, std::size_t run_end, bool after_plus) {
  for (const PhoneShape& shape : kPhoneShapes) {
    if (shape.after_plus != after_plus) continue;
    const std::string& d = head.digits;
    if (!d.starts_with(shape.prefix) || d.size() <= shape.prefix.size()) continue;
    if (d[shape.prefix.size()] == '0') continue;  // no number begins with 0 after its prefix
    if (shape.digits == 0) {
      if (d.size() >= shape.fewest) return run_end;
      continue;
    }
    if (d.size() < shape.digits) continue;
    // The group that holds the phone's last digit.
    const auto last = std::lower_bound(head.digits_at.begin(), head.digits_at.end(), shape.digits);
    return head.group_ends[static_cast<std::size_t>(last - head.digits_at.begin())];
  }
  return std::nullopt;
}

std::optional<Reading> read_digits(const Tokens& tokens, std::size_t i, std::size_t&,
                                   RunEnds& runs) {
  if (listed(kPlusWords, tokens[i].text) && tokens[i].kind != TokenKind::kDigits) {
    const std::size_t k = skip_gap(tokens, i + 1);
    const DigitRun head = read_digit_run(tokens, k, kPhoneDecidingDigits);
    if (head.digits.empty()) return std::nullopt;
    if (const auto end = phone_end(head, runs.end_from(tokens, k), true))
      return Reading{i, *end, RedactedKind::kPhone};
    return std::nullopt;  // the digits are read from their own first token
  }
  const DigitRun head = read_digit_run(tokens, i, kPhoneDecidingDigits);
  if (head.digits.size() < kRedactedMinimumDigits) return std::nullopt;
  const std::size_t run_end = runs.end_from(tokens, i);
  if (const auto end = phone_end(head, run_end, false))
    return Reading{i, *end, RedactedKind::kPhone};
  // "un 06 12 34 56 78": the article before a phone stays out of it.
  if (tokens[i].kind == TokenKind::kWord && listed(kArticles, tokens[i].text) &&
      head.group_ends.size() > 1 && head.group_ends[0] == i + 1) {
    const std::size_t next = skip_gap(tokens, i + 1);
    const DigitRun rest = read_digit_run(tokens, next, kPhoneDecidingDigits);
    if (phone_end(rest, runs.end_from(tokens, next), false)) return std::nullopt;
  }
  return Reading{i, run_end, RedactedKind::kNumber};
}

// The sign of an address said at `i`, and the token after it.
struct SignAt {
  const MailSign* sign;
  std::size_t end;
};

std::optional<SignAt> mail_sign_at(const Tokens& tokens, std::size_t i) {
  for (const MailSign& s : kMailSigns) {
    std::size_t k = i;
    bool all = true;
    for (std::string_view w : s.words) {
      if (w.empty()) break;
      if (!is_word(tokens, k, w)) {
        all = false;
        break;
      }
      ++k;
    }
    if (all) return SignAt{&s, k};
  }
  return std::nullopt;
}

// One part of an address at `i`: a letter spelt with its word, or a word
// or digits; the token after it and whether it is one character. Before
// the at sign, the words said around an address are no part of it.
struct PartAt {
  std::size_t end;
  bool single;
  std::string_view text;
};

std::optional<PartAt> mail_part_at(const Tokens& tokens, std::size_t i, bool after_at) {
  if (i >= tokens.size()) return std::nullopt;
  const Token& token = tokens[i];
  if (token.kind == TokenKind::kSign || spoken::is_filler(token) || mail_sign_at(tokens, i))
    return std::nullopt;
  if (token.text.back() == '\'') return std::nullopt;
  if (!after_at && listed(kAroundAddress, token.text)) return std::nullopt;
  if (const auto letter = spoken::read_spelt_letter(tokens, i); letter && letter->with_word)
    return PartAt{letter->end, true, token.text};
  return PartAt{i + 1, token.text.size() == 1, token.text};
}

bool is_at_sign(const Token& token) {
  if (token.kind == TokenKind::kDigits) return false;
  return std::any_of(std::begin(kMailSigns), std::end(kMailSigns), [&](const MailSign& s) {
    return s.sign == '@' && s.words[1].empty() && s.words[0] == token.text;
  });
}

std::optional<Reading> read_email(const Tokens& tokens, std::size_t i, std::size_t& retry_from,
                                  RunEnds&) {
  // Far from any at sign, no address: the next start that could reach one.
  std::size_t at = i;
  while (at < tokens.size() && !is_at_sign(tokens[at])) ++at;
  if (at - i >= kLongestAddress) {
    retry_from = at == tokens.size() ? at : at - kLongestAddress + 1;
    return std::nullopt;
  }
  const std::optional<PartAt> first = mail_part_at(tokens, i, false);
  // "à", "y": a letter of the address only among other letters said alone.
  if (!first || listed(kWordLetters, first->text)) return std::nullopt;
  bool after_at = false;
  bool weak_at = false;
  bool dot_in_domain = false;
  bool last_was_part = true;
  bool last_single = first->single;
  std::size_t bare_before_at = 0;
  std::size_t bare_after_at = 0;
  std::optional<std::size_t> end;  // after the last part of the domain
  std::size_t k = first->end;
  while (k < tokens.size() && k - i < kLongestAddress) {
    if (spoken::is_filler(tokens[k]) || is_word(tokens, k, ",")) {
      ++k;
      continue;
    }
    if (const auto sign = mail_sign_at(tokens, k)) {
      if (!last_was_part) break;
      if (sign->sign->sign == '@') {
        if (after_at) break;
        after_at = true;
        weak_at = sign->sign->weak_at;
      } else if (after_at && sign->sign->sign == '.') {
        dot_in_domain = true;
      }
      k = sign->end;
      last_was_part = false;
      continue;
    }
    const std::optional<PartAt> part = mail_part_at(tokens, k, after_at);
    if (!part) break;
    if (!after_at && !last_single && listed(kWordLetters, part->text)) break;
    bool closes = false;
    if (last_was_part && !(part->single && last_single)) {
      // Two words without a sign between them: "jean dupont arobase",
      // "arobase la poste point net", "arobase orange fr".
      if (!after_at) {
        if (++bare_before_at > kBareWordsBeforeAt) break;
      } else if (listed(kBareTopLevelDomains, part->text)) {
        dot_in_domain = true;
        closes = true;
      } else if (dot_in_domain || ++bare_after_at > kBareWordsAfterAt) {
        break;
      }
    }
    if (after_at) end = part->end;
    last_single = part->single;
    last_was_part = true;
    k = part->end;
    if (closes) break;
  }
  if (!end || (weak_at && !dot_in_domain)) return std::nullopt;
  return Reading{i, *end, RedactedKind::kEmail};
}

// Whether a word of letters and digits is a quantity, a time or a rank
// ("2eme", "100km", "14h30") rather than a code.
bool is_number_with_unit(std::string_view word) {
  std::size_t d = 0;
  while (d < word.size() && is_ascii_digit(word[d])) ++d;
  if (d == 0) return false;
  const std::string_view rest = word.substr(d);
  if (listed(kNumberSuffixes, rest)) return true;
  // "14h30"
  return rest.size() >= 2 && rest[0] == 'h' &&
         std::all_of(rest.begin() + 1, rest.end(), is_ascii_digit);
}

// Letters and digits written as one word ("ab12cd", "kp69"), or as words
// joined by hyphens without blanks ("ab-123-cd"), when they hold both and
// are no quantity, time or rank: their letters and digits, and the token
// after them.
struct WrittenCode {
  std::string text;
  std::size_t end;
};

std::optional<WrittenCode> written_code_at(const Tokens& tokens, std::size_t k) {
  const auto alphanumeric = [](const Token& token) {
    return token.kind != TokenKind::kSign &&
           std::all_of(token.text.begin(), token.text.end(),
                       [](char c) { return is_ascii_letter(c) || is_ascii_digit(c); });
  };
  if (k >= tokens.size() || !alphanumeric(tokens[k])) return std::nullopt;
  WrittenCode word{std::string(tokens[k].text), k + 1};
  for (std::size_t parts = 1; parts < kLongestWrittenCode; ++parts) {
    const std::size_t dash = word.end;
    if (dash + 1 >= tokens.size() || !tokens[dash].is("-") || tokens[dash].spaced_before ||
        tokens[dash + 1].spaced_before || !alphanumeric(tokens[dash + 1]))
      break;
    word.text += tokens[dash + 1].text;
    word.end = dash + 2;
  }
  const bool has_digit = std::any_of(word.text.begin(), word.text.end(), is_ascii_digit);
  const bool has_letter = std::any_of(word.text.begin(), word.text.end(), is_ascii_letter);
  if (!has_digit || !has_letter || is_number_with_unit(word.text)) return std::nullopt;
  return word;
}

// The items of a code follow each other, so a run that is no code holds
// none from any item on: the rule is tried again after the run.
std::optional<Reading> read_code(const Tokens& tokens, std::size_t i, std::size_t& retry_from,
                                 RunEnds&) {
  std::size_t letters = 0, digits = 0, spelt = 0, items = 0;
  bool code_word = false;
  std::size_t k = i;
  std::size_t end = i;
  while (k < tokens.size()) {
    const Token& token = tokens[k];
    if (const auto letter = spoken::read_spelt_letter(tokens, k)) {
      if (letter->with_word) ++spelt;
      if (letter->with_word || !listed(kWordLetters, token.text)) ++letters;
      end = letter->end;
    } else if (const auto group = spoken::read_digit_group(tokens, k)) {
      digits += group->digits.size();
      end = group->end;
    } else if (const auto word = written_code_at(tokens, k)) {
      const auto word_digits = static_cast<std::size_t>(
          std::count_if(word->text.begin(), word->text.end(), is_ascii_digit));
      digits += word_digits;
      letters += word->text.size() - word_digits;
      code_word = code_word || word->text.size() >= kShortestCodeWord;
      end = word->end;
    } else {
      break;
    }
    ++items;
    k = skip_digit_gap(tokens, end);
  }
  const bool spelt_code = spelt > 0 && items >= 2;
  const bool letters_and_digits = letters >= 1 && digits >= 1 && items >= 2;  // "b 12"
  const bool spelt_word = letters >= 3;                                       // "d u p o n t"
  if (!code_word && !spelt_code && !letters_and_digits && !spelt_word) {
    retry_from = std::max(retry_from, end);
    return std::nullopt;
  }
  return Reading{i, end, RedactedKind::kCode};
}

// ---------------------------------------------------------------- table

using Reader = std::optional<Reading> (*)(const Tokens& tokens, std::size_t i,
                                          std::size_t& retry_from, RunEnds& runs);

struct RedactionRule {
  std::string_view name;
  Reader read;
};

constexpr std::array<RedactionRule, 3> kRedactionRules{{
    {"digits", read_digits},
    {"email", read_email},
    {"code", read_code},
}};

}  // namespace

std::vector<std::string_view> redaction_rule_names() {
  std::vector<std::string_view> names;
  for (const RedactionRule& rule : kRedactionRules) names.push_back(rule.name);
  return names;
}

std::vector<RuleFind> find_by_redaction_rules(std::u32string_view text) {
  return find_by_redaction_rules(spoken::tokenize(text));
}

std::vector<RuleFind> find_by_redaction_rules(const Tokens& tokens) {
  std::vector<RuleFind> finds;
  // Per rule, the first token it is tried at again.
  std::array<std::size_t, kRedactionRules.size()> retry_from{};
  RunEnds runs;
  std::size_t i = 0;
  while (i < tokens.size()) {
    if (spoken::is_filler(tokens[i]) || spoken::is_separator(tokens[i])) {
      ++i;
      continue;
    }
    std::optional<Reading> best;
    const RedactionRule* best_rule = nullptr;
    for (std::size_t r = 0; r < kRedactionRules.size(); ++r) {
      if (i < retry_from[r]) continue;
      retry_from[r] = i + 1;
      std::optional<Reading> reading = kRedactionRules[r].read(tokens, i, retry_from[r], runs);
      if (!reading || reading->end <= i) continue;
      if (!best || reading->end > best->end) {
        best = reading;
        best_rule = &kRedactionRules[r];
      }
    }
    if (!best) {
      ++i;
      continue;
    }
    finds.push_back(RuleFind{best_rule->name, RedactedSpan{tokens[best->begin].begin,
                                                           tokens[best->end - 1].end, best->kind}});
    i = best->end;
  }
  return finds;
}

}  // namespace corvanel
