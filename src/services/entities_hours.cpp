#include "services/entities_hours.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <vector>

#include "platform/regex/regex.h"
#include "platform/unicode/unicode.h"

namespace corvanel {

namespace {

struct HourWord {
  std::u32string_view word;
  int hour;
};

// The hour words; no zero, and no "midi"/"minuit" (read before the grammar,
// as exact texts only).
constexpr std::array<HourWord, 24> kHourWords{{
    {U"une", 1},          {U"deux", 2},         {U"trois", 3},       {U"quatre", 4},
    {U"cinq", 5},         {U"six", 6},          {U"sept", 7},        {U"huit", 8},
    {U"neuf", 9},         {U"dix", 10},         {U"onze", 11},       {U"douze", 12},
    {U"treize", 13},      {U"quatorze", 14},    {U"quinze", 15},     {U"seize", 16},
    {U"dix-sept", 17},    {U"dix-huit", 18},    {U"dix-neuf", 19},   {U"vingt", 20},
    {U"vingt-et-un", 21}, {U"vingt-deux", 22},  {U"vingt-trois", 23}, {U"vingt-quatre", 24},
}};

// Exact whole texts read before the grammar.
struct NamedHour {
  std::string_view text;
  SpokenHour time;
};
constexpr std::array<NamedHour, 2> kNamedHours{{
    {"midi", {12, 0}},
    {"minuit", {0, 0}},
}};

// The suffix forms, tried in this order; the first three fix the minutes.
enum class Suffix { kHalf, kQuarter, kQuarterTo, kMinutes };
struct SuffixForm {
  Suffix kind;
  std::u32string_view pattern;  // "\s" stands for the service's whitespace
  int minutes;                  // for the fixed forms
};
constexpr std::array<SuffixForm, 4> kSuffixForms{{
    {Suffix::kHalf, U"et\\s*demi", 30},  // also the start of "et demie"
    {Suffix::kQuarter, U"et\\s*quart", 15},
    {Suffix::kQuarterTo, U"moins\\s*le\\s*quart", 45},
    {Suffix::kMinutes, U"(\\d{1,2})\\s*minutes?", 0},
}};
static_assert(kSuffixForms.back().kind == Suffix::kMinutes, "the minutes form holds a group");

std::u32string with_service_whitespace(std::u32string_view pattern) {
  std::u32string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == U'\\' && i + 1 < pattern.size() && pattern[i + 1] == U's') {
      out += regex::kWhitespace;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// The compiled grammar and where each part lands in the match's groups.
// Every alternative of the hour and of the suffix has a group of its own, so
// the match itself says which word or form was read: no second lookup that
// could disagree with the engine's case folding ("ſix" matches "six").
class HourGrammar {
 public:
  HourGrammar() : words_(longest_first()), regex_(build_pattern(words_), {.caseless = true}) {
    assert(regex_.group_count() == minutes_group());
  }

  std::optional<SpokenHour> read(std::u32string_view text) const {
    const std::optional<regex::Match> match = regex_.match_at(text, 0);
    if (!match) return std::nullopt;
    auto group = [&](std::size_t number) { return match->group(text, number); };

    SpokenHour time;
    if (const auto digits = group(kDigitsGroup)) {
      time.hour = digits_value(*digits);
    } else {
      for (std::size_t i = 0; i < words_.size(); ++i)
        if (group(first_word_group() + i)) time.hour = words_[i].hour;
    }

    const SuffixForm* suffix = nullptr;
    for (std::size_t i = 0; i < kSuffixForms.size(); ++i)
      if (group(first_suffix_group() + i)) suffix = &kSuffixForms[i];
    if (suffix && suffix->kind == Suffix::kMinutes) {
      time.minutes = digits_value(*group(suffix_digits_group()));
    } else if (suffix) {
      time.minutes = suffix->minutes;
      if (suffix->kind == Suffix::kQuarterTo) time.hour = (time.hour + 23) % 24;  // 0 -> 23
    } else if (const auto minutes = group(minutes_group())) {
      time.minutes = digits_value(*minutes);
    }
    return time;
  }

 private:
  static constexpr std::size_t kDigitsGroup = 1;
  std::size_t first_word_group() const { return kDigitsGroup + 1; }
  std::size_t first_suffix_group() const { return first_word_group() + words_.size(); }
  // Inside the minutes form of the suffix (the last form), right after the
  // form's own group.
  std::size_t suffix_digits_group() const { return first_suffix_group() + kSuffixForms.size(); }
  std::size_t minutes_group() const { return suffix_digits_group() + 1; }

  // Value of a run of decimal digits of one script (Nd, as "\d" reads them).
  static int digits_value(std::u32string_view digits) {
    int value = 0;
    for (char32_t c : digits) value = value * 10 + u_charDigitValue(static_cast<UChar32>(c));
    return value;
  }

  // Longest word first: alternatives are tried in order and the first that
  // fits wins, so "dix" must come after "dix-sept".
  static std::vector<HourWord> longest_first() {
    std::vector<HourWord> words(kHourWords.begin(), kHourWords.end());
    std::stable_sort(words.begin(), words.end(), [](const HourWord& a, const HourWord& b) {
      return a.word.size() > b.word.size();
    });
    return words;
  }

  static std::u32string build_pattern(const std::vector<HourWord>& words) {
    std::u32string hour = U"(?:(\\d{1,2})";
    for (const HourWord& w : words) hour += U"|(" + std::u32string(w.word) + U")";
    hour += U")";

    std::u32string suffix = U"(?:";
    for (std::size_t i = 0; i < kSuffixForms.size(); ++i) {
      if (i) suffix += U"|";
      suffix += U"(" + std::u32string(kSuffixForms[i].pattern) + U")";
    }
    suffix += U")?";

    // Groups: digits hour, one per word, one per suffix form (the minutes
    // form holds one more), minutes. The unit and the trailing word are
    // read and ignored.
    return with_service_whitespace(hour + U"\\s*(?:heures?|h)?\\s*" + suffix +
                                   U"\\s*(\\d{1,2})?\\s*(?:minutes?)?");
  }

  std::vector<HourWord> words_;  // longest first, in the pattern's order
  regex::Regex regex_;
};

const HourGrammar& grammar() {
  static const HourGrammar instance;
  return instance;
}

}  // namespace

std::optional<SpokenHour> read_spoken_hour(std::string_view text) {
  for (const NamedHour& named : kNamedHours)
    if (text == named.text) return named.time;
  return grammar().read(unicode::to_u32(text));
}

std::string transformer_heure(const std::string& text) {
  const std::optional<SpokenHour> time = read_spoken_hour(text);
  if (!time) return std::string(kHourNotRecognised);
  return fmt::format("{:02d}:{:02d}:00", time->hour, time->minutes);
}

}  // namespace corvanel
