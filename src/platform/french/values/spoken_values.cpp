// The choice among the readings of the /values readers, and the names of
// the value types.
#include "platform/french/values/spoken_values.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

#include "platform/french/turn/turn_analysis.h"
#include "platform/french/values/reader_table.h"
#include "platform/unicode/unicode.h"

namespace corvanel::spoken_values {
namespace {

// The decimals of a written number ("345" of "12,345"): no value starts there.
bool inside_number(const Tokens& tokens, std::size_t i) {
  return i >= 2 && tokens[i].kind == TokenKind::kDigits && !tokens[i].spaced_before &&
         (tokens[i - 1].is(",") || tokens[i - 1].is(".")) && !tokens[i - 1].spaced_before &&
         tokens[i - 2].kind == TokenKind::kDigits;
}

}  // namespace

const std::vector<std::string_view>& value_type_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const TypeReader& r : kReaders) out.push_back(r.name);
    return out;
  }();
  return names;
}

std::string_view value_type_name(ValueType type) {
  return kReaders[static_cast<std::size_t>(type)].name;
}

std::optional<ValueType> value_type_named(std::string_view name) {
  for (const TypeReader& r : kReaders)
    if (r.name == name) return r.type;
  return std::nullopt;
}

namespace {

namespace french = dateparse::french;
namespace turn = corvanel::french::turn;

// Phrases that hold number words but no value ("mille mercis", "un
// instant"), read as nothing.
constexpr std::array<std::string_view, 13> kSetPhrases = {
    "mille mercis",        "mille merci",      "mille excuses",
    "mille fois",          "un peu",           "en un mot",
    "un instant",          "un moment",        "une petite seconde",
    "une petite minute",   "un petit instant", "un petit moment",
    "deux petites minutes"};

// Short waits a caller asks of the agent ("attendez une seconde"): no
// duration after a word that asks to wait, at the start of the turn, or
// before "s'il vous plaît".
constexpr std::array<std::string_view, 5> kWaitPhrases = {
    "une seconde", "deux secondes", "une minute", "deux minutes", "cinq minutes"};
constexpr std::array<std::string_view, 6> kWaitWords = {"attendez", "attends", "patientez",
                                                        "patiente", "juste",   "pas"};

// The end of `phrase` (folded words, single spaces) said from token `i`, or
// 0.
std::size_t phrase_end(const Tokens& tokens, std::size_t i, std::string_view phrase) {
  std::size_t k = i;
  while (!phrase.empty()) {
    const std::size_t space = phrase.find(' ');
    if (k >= tokens.size() || tokens[k].kind != TokenKind::kWord ||
        tokens[k].text != phrase.substr(0, space))
      return 0;
    k = k + 1;
    if (space == std::string_view::npos) break;
    phrase = phrase.substr(space + 1);
    while (k < tokens.size() && tokens[k].kind == TokenKind::kSign && tokens[k].gap) ++k;
  }
  return k;
}

// Whether a word begins a set phrase or a wait: most words do not.
bool begins_set_phrase(std::string_view word) {
  static const std::vector<std::string_view> first_words = [] {
    std::vector<std::string_view> out;
    const auto add = [&](std::string_view phrase) {
      const std::string_view first = phrase.substr(0, phrase.find(' '));
      if (std::find(out.begin(), out.end(), first) == out.end()) out.push_back(first);
    };
    for (std::string_view p : kSetPhrases) add(p);
    for (std::string_view p : kWaitPhrases) add(p);
    return out;
  }();
  return std::find(first_words.begin(), first_words.end(), word) != first_words.end();
}

// The end of a set phrase or a wait said at `i`, or 0.
std::size_t set_phrase_end(const Tokens& tokens, std::size_t i) {
  if (tokens[i].kind != TokenKind::kWord || !begins_set_phrase(tokens[i].text)) return 0;
  for (std::string_view p : kSetPhrases)
    if (const std::size_t end = phrase_end(tokens, i, p)) return end;
  for (std::string_view p : kWaitPhrases) {
    const std::size_t end = phrase_end(tokens, i, p);
    if (end == 0) continue;
    std::size_t before = i;
    while (before > 0 && tokens[before - 1].gap) --before;
    const bool asks = before == 0 ||
                      std::find(kWaitWords.begin(), kWaitWords.end(), tokens[before - 1].text) !=
                          kWaitWords.end() ||
                      (end < tokens.size() && tokens[end].is("s'"));
    if (asks) return end;
  }
  return 0;
}

// A value read from the tokens [begin, end).
struct Found {
  const TypeReader* reader;
  std::size_t begin;
  Reading reading;
};

// The readings of the scan from token `from` up to `to` (a reading may end
// past it), with the readers `asked`: at each token the longest reading
// wins, then one its context announces, then the table's order.
// Each reading is given to `take` as it is found.
template <typename Take>
void scan(const Text& t, const std::array<bool, kReaders.size()>& asked, std::size_t from,
          std::size_t to, Take&& take) {
  const Tokens& tokens = t.tokens;
  std::size_t i = from;
  while (i < to) {
    const bool sign_of_number = tokens[i].is("-") && i + 1 < tokens.size() &&
                                tokens[i + 1].kind == TokenKind::kDigits &&
                                !tokens[i + 1].spaced_before;
    if ((tokens[i].gap || inside_number(tokens, i)) && !sign_of_number) {
      ++i;
      continue;
    }
    // "1 000 000 000 000 000 000": no value is read in a part of it.
    if (const std::optional<std::size_t> end = spoken::overlong_number_end(tokens, i)) {
      i = *end;
      continue;
    }
    if (const std::size_t end = set_phrase_end(tokens, i)) {
      i = end;
      continue;
    }
    std::optional<Reading> best;
    const TypeReader* best_reader = nullptr;
    for (const TypeReader& r : kReaders) {
      if (!asked[static_cast<std::size_t>(r.type)]) continue;
      std::optional<Reading> reading = r.read(t, i);
      if (!reading || reading->end <= i) continue;
      if (!best || reading->end > best->end ||
          (reading->end == best->end && reading->announced && !best->announced)) {
        best = std::move(reading);
        best_reader = &r;
      }
    }
    if (!best) {
      ++i;
      continue;
    }
    const std::size_t end = best->end;
    take(Found{best_reader, i, std::move(*best)});
    i = end;
  }
}

// The readings of scan, in a list.
std::vector<Found> scan(const Text& t, const std::array<bool, kReaders.size()>& asked,
                        std::size_t from, std::size_t to) {
  std::vector<Found> found;
  scan(t, asked, from, to, [&](Found&& f) { found.push_back(std::move(f)); });
  return found;
}

// How far before a marker the value it corrects is looked for, and how far
// after it the value that replaces it.
constexpr std::size_t kCorrectedReach = 40;
constexpr std::size_t kLeadReach = 3;
// Words between a value and its correction that it counts ("deux billets
// plutôt trois billets").
constexpr std::size_t kCountedWords = 2;

// What the markers of a turn take out of it, decided from the values read
// around each (every type but yes and no, which a correction never
// corrects): the value before a correction when the one after is of its
// type, else its last number ("quarante-trois euros cinquante non pardon
// soixante" keeps "quarante-trois euros" and reads 60 cents); the value
// before a restart whole; "pas X mais" whole.
std::vector<turn::TokenSpan> corrected_spans(const Text& t,
                                             const std::vector<turn::Marker>& markers) {
  std::array<bool, kReaders.size()> values{};
  values.fill(true);
  values[static_cast<std::size_t>(ValueType::kConfirmation)] = false;
  std::array<bool, kReaders.size()> numbers{};
  numbers[static_cast<std::size_t>(ValueType::kNumber)] = true;
  const Tokens& tokens = t.tokens;
  std::vector<turn::TokenSpan> dropped;
  for (const turn::Marker& m : markers) {
    // The value after the marker, past its lead words ("au troisième").
    std::size_t r = m.end;
    for (std::size_t leads = 0; r < tokens.size() && leads <= kLeadReach; ++r) {
      if (tokens[r].gap) continue;
      if (!turn::is_lead_word(tokens[r])) break;
      ++leads;
    }
    const std::vector<Found> after =
        r < tokens.size() ? scan(t, values, r, r + 1) : std::vector<Found>{};
    if (after.empty() || after[0].begin != r) continue;
    if (m.kind == turn::MarkerKind::kContrast) {
      dropped.push_back({m.negation, m.end});
      continue;
    }
    // The value said last before the marker, with only gaps between, or
    // the words it counts when the value after is of its type ("cinq
    // cartons pardon six cartons").
    const std::size_t floor = std::max(dropped.empty() ? 0 : dropped.back().end,
                                       m.begin > kCorrectedReach ? m.begin - kCorrectedReach : 0);
    const std::vector<Found> before = scan(t, values, floor, m.begin);
    const Found* last = nullptr;
    for (const Found& f : before) {
      if (f.reading.end > m.begin) continue;
      std::size_t words = 0;
      for (std::size_t k = f.reading.end; k < m.begin; ++k) words += tokens[k].gap ? 0 : 1;
      if (words == 0 || (words <= kCountedWords && f.reader == after[0].reader)) last = &f;
    }
    if (last == nullptr) {
      if (m.kind == turn::MarkerKind::kRestart) dropped.push_back({m.begin, m.end});
      continue;
    }
    std::size_t from = last->begin;
    // A restart drops the whole value begun: every reading before it with
    // only gaps between ("zéro deux quarante je recommence ...").
    if (m.kind == turn::MarkerKind::kRestart)
      for (const Found* f = last;
           f > before.data() && skip_gap(tokens, (f - 1)->reading.end) >= f->begin;)
        from = (--f)->begin;
    if (m.kind == turn::MarkerKind::kCorrection && last->reader->type != after[0].reader->type) {
      // The last number said inside the value, when there is one after its
      // first word.
      for (const Found& n : scan(t, numbers, last->begin, last->reading.end))
        if (n.begin > last->begin && n.reading.end <= last->reading.end) from = n.begin;
    }
    dropped.push_back({from, m.end});
  }
  return dropped;
}

// `a` and `b` (each in order, not overlapping) as one list in order, spans
// that overlap joined.
std::vector<turn::TokenSpan> merged(std::vector<turn::TokenSpan> a,
                                    const std::vector<turn::TokenSpan>& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end(),
            [](const turn::TokenSpan& x, const turn::TokenSpan& y) { return x.begin < y.begin; });
  std::vector<turn::TokenSpan> out;
  for (const turn::TokenSpan& span : a) {
    if (!out.empty() && span.begin <= out.back().end)
      out.back().end = std::max(out.back().end, span.end);
    else
      out.push_back(span);
  }
  return out;
}

// The host's local date and time, for a caller that gives none.
french::LocalDateTime host_now() {
  const std::time_t seconds = std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  return {{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
          local.tm_hour,
          local.tm_min,
          local.tm_sec};
}

}  // namespace

std::vector<SpokenValue> read_values(std::string_view text, const std::vector<ValueType>& types) {
  return read_values(text, types, host_now());
}

std::vector<SpokenValue> read_values(std::string_view text, const std::vector<ValueType>& types,
                                     const french::LocalDateTime& now) {
  const std::u32string chars = unicode::to_u32(text);
  Tokens tokens = spoken::tokenize(chars);
  return read_values(chars, tokens, types, now);
}

std::vector<SpokenValue> read_values(std::u32string_view chars, Tokens& said,
                                     const std::vector<ValueType>& types,
                                     const french::LocalDateTime& now) {
  std::array<bool, kReaders.size()> asked{};
  for (ValueType type : types) asked[static_cast<std::size_t>(type)] = true;
  if (types.empty()) asked.fill(true);

  // The turn as the caller means it: fillers as gaps, corrected and
  // restarted words left out (the words kept keep their offsets).
  turn::mark_linking_fillers(said);
  const std::vector<turn::Marker> markers = turn::find_markers(said);
  std::vector<turn::TokenSpan> dropped = turn::find_repeats(said);
  if (!markers.empty()) {
    const Text whole(said, chars, now);
    dropped = merged(std::move(dropped), corrected_spans(whole, markers));
  }
  // A copy only when words are left out.
  Tokens kept;
  if (!dropped.empty()) kept = turn::without(said, dropped);
  const Tokens& tokens = dropped.empty() ? said : kept;

  Text t(tokens, chars, now);
  if (std::count(asked.begin(), asked.end(), true) == 1)
    t.only = kReaders[static_cast<std::size_t>(std::find(asked.begin(), asked.end(), true) -
                                               asked.begin())]
                 .type;

  std::vector<SpokenValue> values;
  // Room for a value every other token: a text of many values (a long list
  // of numbers) is not copied as its list grows. Address space only.
  values.reserve(tokens.size() / 2 + 1);
  scan(t, asked, 0, tokens.size(), [&](Found&& f) {
    if (f.reading.silent) return;
    const std::size_t start = tokens[f.begin].begin;
    const std::size_t end = tokens[f.reading.end - 1].end;
    values.push_back({f.reader->type, start, end,
                      unicode::to_utf8(chars.substr(start, end - start)),
                      std::move(f.reading.value)});
  });
  return values;
}

}  // namespace corvanel::spoken_values
