#include "platform/french/clock/spoken_clock.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/french/clock/spoken_clock_rules.h"
#include "platform/french/numbers/number_writer.h"
#include "platform/regex/regex.h"
#include "platform/unicode/unicode.h"

namespace corvanel {

using spoken_clock::SpokenHour;

namespace {

namespace rules = spoken_clock;

// ---- Pattern pieces ---------------------------------------------------------
//
// The grammar is one regular expression built from the tables. It reads a
// text whose whitespace runs were folded to one space (folded_prefix), so
// every repetition in it is bounded: a match is at most `longest` code
// points long whatever the text, and no attempt looks further than a few
// code points past that. This is what lets the reader look at a bounded
// prefix of any text.

struct Piece {
  std::u32string pattern;
  std::size_t longest = 0;  // code points a match may cover, at most
};

Piece operator+(Piece a, const Piece& b) {
  a.pattern += b.pattern;
  a.longest += b.longest;
  return a;
}

Piece optional(const Piece& p) { return {U"(?:" + p.pattern + U")?", p.longest}; }

// Once it has matched, a part is kept: later parts never make an earlier
// one take a shorter or another reading.
Piece atomic(const Piece& p) { return {U"(?>" + p.pattern + U")", p.longest}; }

Piece any_of(const std::vector<Piece>& alternatives) {
  Piece out{U"(?:", 0};
  for (std::size_t i = 0; i < alternatives.size(); ++i) {
    if (i) out.pattern += U"|";
    out.pattern += alternatives[i].pattern;
    out.longest = std::max(out.longest, alternatives[i].longest);
  }
  out.pattern += U")";
  return out;
}

// One blank or none (the text's whitespace runs are folded to one space).
const Piece kBlank{U" ?", 1};

// A table phrase (see spoken_clock_rules.h for what its spaces, hyphens and
// apostrophes stand for).
Piece phrase(std::u32string_view text) {
  Piece p;
  for (char32_t c : text) {
    if (c == U' ') {
      p = p + kBlank;
    } else if (c == U'-') {
      p = p + Piece{U" ?-? ?", 3};
    } else if (c == U'\'') {
      p = p + Piece{U"['\u2019] ?", 2};
    } else if (u_isalpha(static_cast<UChar32>(c))) {
      p = p + Piece{std::u32string(1, c), 1};
    } else {
      p = p +
          Piece{U"\\x{" + unicode::to_u32(fmt::format("{:X}", static_cast<unsigned>(c))) + U"}", 1};
    }
  }
  return p;
}

template <typename Table>
Piece any_phrase(const Table& phrases) {
  std::vector<Piece> alternatives;
  for (std::u32string_view p : phrases) alternatives.push_back(phrase(p));
  return any_of(alternatives);
}

// A number word ends where no letter follows ("sept" is not read in
// "septembre").
const Piece kWordEnd{U"(?!\\p{L})", 0};

// One or two decimal digits of any script, as many as there are; never
// given back.
const Piece kOneOrTwoDigits{U"\\d{1,2}+", 2};

// ---- Groups -----------------------------------------------------------------
//
// Every capturing group of the grammar holds no other group, and groups are
// numbered in the order the pattern is written, which is the order in which
// the builder below asks for them. Each alternative of a table has a group
// of its own, so the match itself says which entry was read: no second
// lookup that could disagree with the engine's case folding ("ſix" matches
// "six").

class Groups {
 public:
  // `inner` as a capturing group; `number` receives its number.
  Piece capture(const Piece& inner, std::size_t& number) {
    number = ++count_;
    return {U"(" + inner.pattern + U")", inner.longest};
  }
  std::size_t count() const { return count_; }

 private:
  std::size_t count_ = 0;
};

// Alternatives of one part, each in its own group, with what each means.
template <typename Value>
struct Choice {
  std::vector<std::pair<std::size_t, Value>> groups;  // group number, meaning

  const Value* taken(const regex::Match& match) const {
    for (const auto& [number, value] : groups)
      if (match.groups[number - 1]) return &value;
    return nullptr;
  }
};

// Value of a run of decimal digits of one script (Nd, as "\d" reads them).
int digits_value(std::u32string_view digits) {
  int value = 0;
  for (char32_t c : digits) value = value * 10 + u_charDigitValue(static_cast<UChar32>(c));
  return value;
}

// ---- Number words -------------------------------------------------------------

struct Spelling {
  std::u32string words;
  int value;
};

// The words of 1 to 99 as our renderings say them ("vingt-et-un",
// "quarante-cinq"), longest first, so that where one spelling begins
// another the longer is tried first ("dix-sept" before "dix"). A number
// ending in "un" is also said "une" ("vingt-et-une heures", "dix heures
// trente-et-une"); "un" alone is the article ("un rendez-vous") and never
// a number here. Values above an hour or a minute are read, then refused,
// so that "vingt-cinq heures" is no time rather than 20:00:00.
std::vector<Spelling> number_spellings() {
  std::vector<Spelling> out;
  for (int n = 1; n <= 99; ++n) {
    const std::u32string words = unicode::to_u32(frenchwords::words_below_hundred(n));
    if (words.ends_with(U"un")) {
      out.push_back({words + U"e", n});
      if (n == 1) continue;
    }
    out.push_back({words, n});
  }
  std::stable_sort(out.begin(), out.end(), [](const Spelling& a, const Spelling& b) {
    return a.words.size() > b.words.size();
  });
  return out;
}

// A number said in digits or words, each alternative in a group.
struct NumberChoice {
  std::size_t digits_group = 0;
  Choice<int> words;

  std::optional<int> value(const regex::Match& match, std::u32string_view text) const {
    if (const auto digits = match.group(text, digits_group)) return digits_value(*digits);
    if (const int* word = words.taken(match)) return *word;
    return std::nullopt;
  }
};

Piece number(Groups& groups, const std::vector<Spelling>& spellings, NumberChoice& choice) {
  std::vector<Piece> alternatives{groups.capture(kOneOrTwoDigits, choice.digits_group)};
  for (const Spelling& s : spellings) {
    std::size_t group = 0;
    alternatives.push_back(groups.capture(phrase(s.words), group) + kWordEnd);
    choice.words.groups.emplace_back(group, s.value);
  }
  return any_of(alternatives);
}

// ---- The grammar --------------------------------------------------------------

// The hour as it was said, before a part of the day or a rule that counts
// back moved it.
struct SaidHour {
  int hour;
  bool named;  // "midi", "minuit"
};

class ClockGrammar {
 public:
  ClockGrammar() : regex_(build(), {.caseless = true}) {
    assert(regex_.group_count() == group_count_);
  }

  // Code points of a text that decide its reading: a match is at most
  // longest_ long, and the look-aheads at its end read three more.
  std::size_t prefix_length() const { return longest_ + 4; }

  // `length`, when given, receives the code points of `text` the reading
  // took.
  std::optional<SpokenHour> read(std::u32string_view text, std::size_t* length = nullptr) const {
    const std::optional<regex::Match> match = regex_.find(text, 0);
    if (!match) return std::nullopt;
    if (length) *length = match->whole.end;

    SpokenHour time;
    std::optional<SaidHour> said;
    if (const auto digits = match->group(text, hour_digits_group_)) {
      said = SaidHour{digits_value(*digits), false};
    } else if (const rules::NamedHour* const* named = named_hours_.taken(*match)) {
      said = SaidHour{(*named)->hour, true};
    } else if (const int* word = hour_words_.taken(*match)) {
      said = SaidHour{*word, false};
    }
    if (!said) return std::nullopt;  // every hour alternative has a group: not reached
    if (said->hour > rules::kLastHour) return std::nullopt;
    time.hour = said->hour;

    const rules::MinutesRule* rule = nullptr;
    for (const MinutesAlternative& m : minutes_) {
      std::optional<int> minutes;
      switch (m.rule->from) {
        case rules::MinutesFrom::kPhrase:
          if (match->groups[m.phrase_group - 1]) minutes = m.rule->minutes;
          break;
        case rules::MinutesFrom::kSaid:
          minutes = m.said.value(*match, text);
          break;
        case rules::MinutesFrom::kClockDigits:
          if (const auto digits = match->group(text, m.clock_minutes_group)) {
            minutes = digits_value(*digits);
            if (const auto seconds = match->group(text, m.clock_seconds_group))
              time.seconds = digits_value(*seconds);
          }
          break;
      }
      if (!minutes) continue;
      time.minutes = *minutes;
      rule = m.rule;
      break;
    }
    if (time.minutes > rules::kLastMinute || time.seconds > rules::kLastSecond) return std::nullopt;
    if (rule) time.minutes_rule = rule->name;

    if (const rules::DayPart* const* part = day_parts_.taken(*match)) {
      time.day_part = (*part)->name;
      if (!said->named && time.hour >= (*part)->first_moved && time.hour <= (*part)->last_moved)
        time.hour = (time.hour + 12) % 24;
    }

    if (rule && rule->counts_back) {
      if (time.minutes == 0) return std::nullopt;  // "moins 0"
      time.minutes = 60 - time.minutes;
      time.hour = (time.hour + 23) % 24;  // 0 -> 23
    }
    if (time.hour == rules::kLastHour && (time.minutes != 0 || time.seconds != 0))
      return std::nullopt;
    return time;
  }

 private:
  struct MinutesAlternative {
    const rules::MinutesRule* rule;
    std::size_t phrase_group = 0;         // kPhrase
    NumberChoice said;                    // kSaid
    std::size_t clock_minutes_group = 0;  // kClockDigits
    std::size_t clock_seconds_group = 0;  // kClockDigits
  };

  // The whole grammar, each part optional but the hour, in this order:
  //   lead phrase, hour, unit, minutes, part of the day
  // then a guard: a colon and a digit must not follow (no "14:3" read as
  // 14:00:00).
  std::u32string build() {
    Groups groups;
    const std::vector<Spelling> spellings = number_spellings();

    const Piece lead = optional(any_phrase(rules::kLeadPhrases) + kBlank);

    std::vector<Piece> hours{groups.capture(kOneOrTwoDigits, hour_digits_group_)};
    for (const rules::NamedHour& named : rules::kNamedHours) {
      std::size_t group = 0;
      hours.push_back(groups.capture(phrase(named.word), group) + kWordEnd);
      named_hours_.groups.emplace_back(group, &named);
    }
    for (const Spelling& s : spellings) {
      std::size_t group = 0;
      hours.push_back(groups.capture(phrase(s.words), group) + kWordEnd);
      hour_words_.groups.emplace_back(group, s.value);
    }
    const Piece hour = atomic(any_of(hours));

    const Piece unit = atomic(optional(kBlank + any_phrase(rules::kHourUnits)));

    const Piece minute_unit = optional(kBlank + any_phrase(rules::kMinuteUnits));
    std::vector<Piece> minutes_forms;
    for (const rules::MinutesRule& rule : rules::kMinutesRules) {
      MinutesAlternative m{.rule = &rule, .said = {}};
      Piece form = phrase(rule.phrase);
      switch (rule.from) {
        case rules::MinutesFrom::kPhrase:
          form = groups.capture(form, m.phrase_group);
          break;
        case rules::MinutesFrom::kSaid:
          if (!rule.phrase.empty()) form = form + kBlank;
          form = form + number(groups, spellings, m.said) + minute_unit;
          break;
        case rules::MinutesFrom::kClockDigits: {
          const Piece two_digits{U"\\d{2}+(?!\\d)", 2};  // exactly two
          // Groups are numbered in the order they are asked for: one
          // statement each.
          const Piece minutes = groups.capture(two_digits, m.clock_minutes_group);
          const Piece seconds = groups.capture(two_digits, m.clock_seconds_group);
          form = form + Piece{U":", 1} + minutes + optional(Piece{U":", 1} + seconds);
          break;
        }
      }
      minutes_forms.push_back(form);
      minutes_.push_back(std::move(m));
    }
    const Piece minutes = atomic(optional(kBlank + any_of(minutes_forms)));

    std::vector<Piece> parts;
    for (const rules::DayPart& part : rules::kDayParts) {
      std::size_t group = 0;
      parts.push_back(groups.capture(phrase(part.phrase), group));
      day_parts_.groups.emplace_back(group, &part);
    }
    const Piece day_part = atomic(optional(kBlank + any_of(parts)));

    const Piece no_colon_after{U"(?! ?:\\d)", 0};
    const Piece grammar = lead + hour + unit + minutes + day_part + no_colon_after;
    longest_ = grammar.longest;
    group_count_ = groups.count();
    // Anchored by the pattern itself, not by a match option: the engine's
    // compiled (JIT) form serves only unanchored calls, and interpreting
    // this many alternatives and groups costs some twenty times more.
    return U"\\A" + grammar.pattern;
  }

  std::size_t hour_digits_group_ = 0;
  Choice<const rules::NamedHour*> named_hours_;
  Choice<int> hour_words_;
  std::vector<MinutesAlternative> minutes_;
  Choice<const rules::DayPart*> day_parts_;
  std::size_t longest_ = 0;
  std::size_t group_count_ = 0;
  // Last: its initialiser, build(), fills the members above.
  regex::Regex regex_;
};

const ClockGrammar& grammar() {
  static const ClockGrammar instance;
  return instance;
}

// The first `limit` code points of `text` as the grammar reads them:
// decoded (ill-formed sequences as U+FFFD), each run of whitespace as one
// space. A whitespace run is folded whatever its length, so the work is at
// most linear in the text.
std::u32string folded_prefix(std::string_view text, std::size_t limit) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < text.size() && out.size() < limit) {
    const unicode::Utf8Step step = unicode::decode_utf8_at(text, pos);
    pos += step.length;
    if (!unicode::is_whitespace(step.code_point)) {
      out += step.code_point;
    } else if (out.empty() || out.back() != U' ') {
      out += U' ';
    }
  }
  return out;
}

}  // namespace

std::optional<SpokenHour> spoken_clock::read_spoken_hour(std::string_view text) {
  const ClockGrammar& g = grammar();
  return g.read(folded_prefix(text, g.prefix_length()));
}

std::optional<spoken_clock::SpokenHourRead> spoken_clock::read_spoken_hour_prefix(
    std::string_view text) {
  const ClockGrammar& g = grammar();
  SpokenHourRead out;
  const std::optional<SpokenHour> hour =
      g.read(folded_prefix(text, g.prefix_length()), &out.length);
  if (!hour) return std::nullopt;
  out.hour = *hour;
  return out;
}

}  // namespace corvanel
