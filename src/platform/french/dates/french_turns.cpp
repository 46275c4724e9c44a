#include "platform/french/dates/french_turns.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/calendar/calendar.h"
#include "platform/french/clock/spoken_clock.h"
#include "platform/french/dates/french_turn_rules.h"
#include "platform/french/numbers/spoken_numbers.h"
#include "platform/french/numbers/spoken_text.h"
#include "platform/french/turn/turn_words.h"
#include "platform/unicode/unicode.h"

namespace corvanel::dateparse::french {
namespace {

namespace rules = turn_rules;
using rules::DayPart;
using spoken::TokenKind;

// The most words a date of a turn may take ("le 15 mars deux mille
// vingt-cinq" is seven), and the most tokens a clock time is looked for in.
constexpr std::size_t kMostDateWords = 8;
constexpr std::size_t kMostClockTokens = 14;
constexpr int kMinutesInDay = 24 * 60;

enum class Kind { kDate, kTime, kWindow, kMarker, kRefusal, kOneAfter };

// A 12-hour time moved into the part of the day said with it.
ClockTime moved(ClockTime time, DayPart part) {
  for (const rules::DayPartMove& m : rules::kDayPartMoves)
    if (m.part == part && time.hour >= m.first_moved && time.hour <= m.last_moved) time.hour += 12;
  return time;
}

// The part of the day that words name ("demain soir"), the last one said.
DayPart day_part_of(const spoken::Tokens& tokens, std::size_t first, std::size_t last) {
  DayPart part = DayPart::kNone;
  for (std::size_t k = first; k < last; ++k)
    for (const rules::DayPartWord& w : rules::kDayPartWords)
      if (tokens[k].text == w.word) part = w.part;
  return part;
}

// A thing the turn says, over tokens [first, last).
struct Item {
  Kind kind = Kind::kDate;
  std::size_t first = 0, last = 0;
  Date date;                          // kDate
  std::optional<ClockTime> time;      // kTime; a window's first time
  std::optional<ClockTime> end_time;  // a window's last time
  bool own_day_part = false;          // the time (or window) said its part of the day
  bool end_own_day_part = false;      // a window's last time said its part of the day
  DayPart part = DayPart::kNone;      // the part of the day a date or window names
  bool needs_a_reason = false;        // a clock time said in words without a lead
  bool from_now = false;              // counted from now: no part of the day moves it
  bool refused = false;               // kDate after "pas"
  std::size_t segment = 0;            // correction markers before it
  std::size_t sentence = 0;           // sentence ends before it
};

class TurnReader {
 public:
  TurnReader(std::string_view text, const LocalDateTime& now)
      : text_(unicode::to_u32(text)), tokens_(spoken::tokenize(text_)), now_(now), words_(text) {
    // What each place of the text may begin or hold, decided once: the
    // scan asks at every word, and about the words after it.
    const std::size_t n = tokens_.size();
    next_mark_.assign(n + 1, static_cast<std::size_t>(-1) / 2);
    marker_end_.assign(n, 0);
    in_a_date_.assign(n, false);
    names_a_day_.assign(n, false);
    may_begin_.assign(n, false);
    may_end_.assign(n, false);
    for (std::size_t i = n; i-- > 0;) {
      next_mark_[i] = is_hour_mark(tokens_[i].text) ? i : next_mark_[i + 1];
      if (const auto end = longest_phrase_at(i, ::corvanel::french::turn::kCorrectionMarkers))
        marker_end_[i] = *end;
      const spoken::Token& t = tokens_[i];
      in_a_date_[i] = t.kind != TokenKind::kWord || (t.text[0] >= '0' && t.text[0] <= '9') ||
                      is_date_word(t.text);
      names_a_day_[i] = t.kind == TokenKind::kDigits || (t.text[0] >= '0' && t.text[0] <= '9') ||
                        (t.kind == TokenKind::kWord && names_a_day(t.text)) ||
                        says_a_day_of_the_month(i);
      // Digits, and words that begin with them ("1er", "14h"), may stand
      // anywhere in a date; a sign never begins nor ends one.
      const bool digits = t.kind == TokenKind::kDigits || (t.text[0] >= '0' && t.text[0] <= '9');
      may_begin_[i] = digits || (t.kind == TokenKind::kWord && may_begin_a_date(t.text));
      may_end_[i] = digits || (t.kind == TokenKind::kWord && may_end_a_date(t.text));
    }
  }

  TurnWhen read() {
    scan();
    resolve();
    return output();
  }

 private:
  // --- tokens ---

  bool is_sign(std::size_t i) const { return tokens_[i].kind == TokenKind::kSign; }

  // A "." ":" "/" or "-" glued between two digit runs joins them ("13.05.2025").
  bool glued_between_digits(std::size_t i) const {
    return i > 0 && i + 1 < tokens_.size() && tokens_[i - 1].kind == TokenKind::kDigits &&
           tokens_[i + 1].kind == TokenKind::kDigits && !tokens_[i].spaced_before &&
           !tokens_[i + 1].spaced_before;
  }

  // A sign that ends what is being said: every sign but a hyphen and the
  // separators glued between digits.
  bool is_pause(std::size_t i) const {
    if (!is_sign(i)) return false;
    const std::string_view s = tokens_[i].text;
    if (s == "-" || s == "'" || s == "\u2019") return false;
    if ((s == "." || s == ":" || s == "/") && glued_between_digits(i)) return false;
    return true;
  }

  bool ends_sentence(std::size_t i) const {
    if (!is_pause(i)) return false;
    const std::string_view s = tokens_[i].text;
    return s == "." || s == "!" || s == "?";
  }

  bool is_filler(std::size_t i) const { return !is_sign(i) && tokens_[i].gap; }

  // The end of `phrase` (folded words separated by one space) when it is
  // said from token `i`, hyphens between its words skipped.
  std::optional<std::size_t> phrase_at(std::size_t i, std::string_view phrase) const {
    std::size_t at = i;
    std::size_t from = 0;
    while (from <= phrase.size()) {
      std::size_t space = phrase.find(' ', from);
      if (space == std::string_view::npos) space = phrase.size();
      const std::string_view word = phrase.substr(from, space - from);
      if (at > i)
        while (at < tokens_.size() && is_sign(at) && tokens_[at].text == "-") ++at;
      if (at >= tokens_.size() || tokens_[at].text != word) return std::nullopt;
      ++at;
      from = space + 1;
    }
    return at;
  }

  template <typename Phrases>
  std::optional<std::size_t> longest_phrase_at(std::size_t i, const Phrases& phrases) const {
    std::optional<std::size_t> best;
    for (std::string_view p : phrases)
      if (const auto end = phrase_at(i, p); end && (!best || *end > *best)) best = end;
    return best;
  }

  std::u32string_view span_text(std::size_t first, std::size_t last) const {
    const std::size_t begin = tokens_[first].begin;
    return std::u32string_view(text_).substr(begin, tokens_[last - 1].end - begin);
  }

  // --- what is said at a place ---

  // The tokens from `i` read by the clock reader: their own characters,
  // one blank where the text has whitespace; ends[k] is where token i + k
  // ends in it. Stops at a pause.
  struct ClockText {
    std::string text;
    std::vector<std::size_t> ends;  // code points
  };
  ClockText clock_text(std::size_t i) const {
    ClockText out;
    std::size_t length = 0;
    for (std::size_t k = i; k < tokens_.size() && k < i + kMostClockTokens && !is_pause(k); ++k) {
      if (k > i && tokens_[k].spaced_before) {
        out.text += ' ';
        ++length;
      }
      const std::u32string_view own =
          std::u32string_view(text_).substr(tokens_[k].begin, tokens_[k].end - tokens_[k].begin);
      out.text += unicode::to_utf8(own);
      length += own.size();
      out.ends.push_back(length);
    }
    return out;
  }

  struct Clock {
    ClockTime time;
    std::size_t end = 0;  // token after it
    bool marked = false;  // an hour mark, midi, minuit or a colon was said
    bool led = false;     // it begins with a lead ("à", "vers")
    bool in_digits = false;
    bool own_day_part = false;
  };

  static bool is_hour_mark(std::string_view word) {
    if (word == "h" || word == "heure" || word == "heures" || word == "midi" || word == "minuit" ||
        word == ":")
      return true;
    // "14h", "14h30", "9h05"
    std::size_t d = 0;
    while (d < word.size() && word[d] >= '0' && word[d] <= '9') ++d;
    return d > 0 && d < word.size() && word[d] == 'h';
  }

  std::optional<Clock> clock_at(std::size_t i) const {
    if (is_sign(i)) return std::nullopt;
    const ClockText said = clock_text(i);
    const auto read = spoken_clock::read_spoken_hour_prefix(said.text);
    if (!read) return std::nullopt;
    std::size_t covered = 0;
    while (covered < said.ends.size() && said.ends[covered] <= read->length) ++covered;
    if (covered == 0) return std::nullopt;
    Clock c;
    c.time = ClockTime{read->hour.hour, read->hour.minutes, read->hour.seconds};
    c.end = i + covered;
    c.own_day_part = !read->hour.day_part.empty();
    bool hour_seen = false;
    for (std::size_t k = i; k < c.end; ++k) {
      const spoken::Token& t = tokens_[k];
      c.marked = c.marked || is_hour_mark(t.text);
      if (!hour_seen && !is_lead_word(t.text)) {
        hour_seen = true;
        c.in_digits = t.kind == TokenKind::kDigits || (t.text[0] >= '0' && t.text[0] <= '9');
      }
    }
    c.led = is_lead_word(tokens_[i].text);
    // A digit run next to another is part of a number ("06 12"), not an hour.
    if (c.in_digits && c.end < tokens_.size() && tokens_[c.end].kind == TokenKind::kDigits)
      return std::nullopt;
    return c;
  }

  // "le" and a number: a day of the month ("le vingt et un", "le 3"),
  // whose words are clock words too ("moins le quart").
  bool says_a_day_of_the_month(std::size_t i) const {
    if (tokens_[i].text != "le" || i + 1 >= tokens_.size()) return false;
    return tokens_[i + 1].kind == TokenKind::kDigits ||
           spoken::read_cardinal(tokens_, i + 1).has_value();
  }

  static bool is_lead_word(std::string_view word) {
    return word == "a" || word == "vers" || word == "sur" || word == "autour" || word == "aux";
  }

  bool led_by_a_word(std::size_t i) const {
    std::size_t k = i;
    while (k > 0) {
      --k;
      if (is_pause(k)) return false;
      if (is_sign(k) || is_filler(k)) continue;
      return std::find(rules::kClockLeadWords.begin(), rules::kClockLeadWords.end(),
                       tokens_[k].text) != rules::kClockLeadWords.end();
    }
    return false;
  }

  // "dans vingt minutes", "d'ici deux heures", "dans trois quarts d'heure".
  std::optional<Item> from_now_at(std::size_t i) const {
    const auto lead_end = longest_phrase_at(i, rules::kFromNowLeads);
    if (!lead_end) return std::nullopt;
    std::optional<int> minutes;
    std::size_t end = *lead_end;
    if (const auto fixed = longest_fixed(*lead_end, rules::kFixedDurations)) {
      minutes = fixed->second;
      end = fixed->first;
    } else if (*lead_end < tokens_.size()) {
      std::optional<std::uint64_t> count;
      std::size_t after = *lead_end;
      if (tokens_[after].kind == TokenKind::kDigits && tokens_[after].text.size() <= 3) {
        count = std::stoull(std::string(tokens_[after].text));
        ++after;
      } else if (const auto words = spoken::read_cardinal(tokens_, after); words) {
        count = words->value;
        after = words->end;
      }
      if (!count || *count > 48 * 60 || after >= tokens_.size()) return std::nullopt;
      for (const rules::DurationUnit& unit : rules::kDurationUnits)
        if (tokens_[after].text == unit.word) {
          minutes = static_cast<int>(*count) * unit.minutes;
          end = after + 1;
          if (unit.minutes == 60)
            if (const auto more = longest_fixed(end, rules::kHalfAndQuarter)) {
              *minutes += more->second;
              end = more->first;
            }
          break;
        }
    }
    if (!minutes) return std::nullopt;
    const int of_day = now_.hour * 60 + now_.minute + *minutes;
    Item item;
    item.kind = Kind::kTime;
    item.first = i;
    item.last = end;
    item.time = ClockTime{(of_day / 60) % 24, of_day % 60, 0};
    item.from_now = true;
    item.date = add_days(now_.date, of_day / kMinutesInDay);
    return item;
  }

  template <typename Table>
  std::optional<std::pair<std::size_t, int>> longest_fixed(std::size_t i,
                                                           const Table& table) const {
    std::optional<std::pair<std::size_t, int>> best;
    for (const auto& entry : table)
      if (const auto end = phrase_at(i, entry.phrase); end && (!best || *end > best->first))
        best = std::pair{*end, entry.minutes};
    return best;
  }

  // "entre treize et quinze heures", "de dix heures à midi".
  std::optional<Item> clock_window_at(std::size_t i) const {
    if (!mark_within(i, kWindowReach)) return std::nullopt;
    for (const rules::ClockWindowForm& form : rules::kClockWindowForms) {
      if (tokens_[i].text != form.opener || i + 1 >= tokens_.size()) continue;
      const auto a = clock_at(i + 1);
      if (!a || a->led) continue;
      for (std::string_view joiner : form.joiners) {
        if (joiner.empty()) continue;
        const auto joined = phrase_at(a->end, joiner);
        if (!joined || *joined >= tokens_.size()) continue;
        const auto b = clock_at(*joined);
        if (!b || !b->marked || b->led) continue;
        Item item;
        item.kind = Kind::kWindow;
        item.first = i;
        item.last = b->end;
        ClockTime start = a->time;
        const ClockTime end = b->time;
        // The second time's part of the day holds for the first ("entre
        // deux et quatre heures de l'après-midi").
        if (!a->own_day_part && b->own_day_part && start.hour < 12 && end.hour >= 12 &&
            start.hour + 12 <= end.hour)
          start.hour += 12;
        if (minutes_of(end) <= minutes_of(start)) continue;
        item.time = start;
        item.end_time = end;
        item.own_day_part = a->own_day_part || b->own_day_part || start.hour >= 12;
        item.end_own_day_part = b->own_day_part || end.hour >= 12;
        return item;
      }
    }
    return std::nullopt;
  }

  // "dans l'après-midi", "en fin de matinée".
  std::optional<Item> day_part_window_at(std::size_t i) const {
    if (!may_open_a_day_part_window(tokens_[i].text)) return std::nullopt;
    std::optional<Item> best;
    for (const rules::DayPartWindow& w : rules::kDayPartWindows) {
      const auto end = phrase_at(i, w.phrase);
      if (!end || (best && *end <= best->last)) continue;
      Item item;
      item.kind = Kind::kWindow;
      item.first = i;
      item.last = *end;
      item.time = ClockTime{w.start_minute / 60, w.start_minute % 60, 0};
      item.end_time = ClockTime{w.end_minute / 60, w.end_minute % 60, 0};
      item.own_day_part = item.end_own_day_part = true;
      item.part = w.part;
      best = item;
    }
    return best;
  }

  // The longest date from `i`, cut before a clock time it ends with.
  std::optional<Item> date_at(std::size_t i) const {
    if (is_sign(i) || !may_begin_[i]) return std::nullopt;
    // A digit run right after another is part of a number ("06 12").
    if (tokens_[i].kind == TokenKind::kDigits && i > 0 && tokens_[i - 1].kind == TokenKind::kDigits)
      return std::nullopt;
    std::vector<std::size_t> ends;  // candidate ends, shortest first
    std::size_t words = 0;
    for (std::size_t k = i; k < tokens_.size() && words < kMostDateWords; ++k) {
      if (is_pause(k) || is_filler(k)) break;
      if (k > i && (starts_a_marker(k) || starts_a_window(k))) break;
      if (is_sign(k)) continue;
      if (!in_a_date_[k]) break;
      ++words;
      ends.push_back(k + 1);
    }
    // Every date holds digits or a word that names a day: a stretch of
    // clock words or number words alone ("deux heures et quart", "deux
    // trois") is not tried.
    std::size_t first_other = tokens_.size();
    for (std::size_t k = i; k < (ends.empty() ? i : ends.back()); ++k)
      if (names_a_day_[k]) {
        first_other = k;
        break;
      }
    for (auto e = ends.rbegin(); e != ends.rend(); ++e) {
      const std::size_t last = *e;
      if (last <= first_other) break;
      if (!may_end_[last - 1]) continue;
      if (tokens_[last - 1].kind == TokenKind::kDigits && last < tokens_.size() &&
          tokens_[last].kind == TokenKind::kDigits)
        continue;
      const auto date = words_.parse(tokens_[i].begin, tokens_[last - 1].end, false, now_);
      if (!date) continue;
      Item item;
      item.kind = Kind::kDate;
      item.first = i;
      item.last = last;
      item.date = *date;
      cut_clock(item);
      item.part = day_part_of(tokens_, item.first, item.last);
      return item;
    }
    return std::nullopt;
  }

  // A date read with a clock time at its end ("demain à 14h") keeps the
  // date part; the clock time is read on its own.
  void cut_clock(Item& item) const {
    // A clock time holds an hour mark: without one there is nothing to cut.
    if (next_mark_[item.first] >= item.last) return;
    const std::string said = unicode::to_utf8(span_text(item.first, item.last));
    const auto split = read_date_and_clock(said, std::nullopt, now_);
    if (!split) return;
    const std::size_t begin = tokens_[item.first].begin;
    std::size_t last = item.first;
    while (last < item.last && tokens_[last].end - begin <= split->date_part.end) ++last;
    if (last == item.first) return;
    item.last = last;
    item.date = split->date.date;
  }

  // A window said after a day ("jeudi dans l'après-midi", "mardi de 14h à
  // 17h") is not read as the day's tail.
  bool starts_a_window(std::size_t i) const {
    return day_part_window_at(i).has_value() || clock_window_at(i).has_value();
  }

  // Words a window may span: the opener, two times and the word between.
  static constexpr std::size_t kWindowReach = 12;
  // Words from the first of a clock time to its hour mark ("aux alentours
  // de quinze heures").
  static constexpr std::size_t kClockReach = 6;

  bool starts_a_marker(std::size_t i) const { return marker_end_[i] != 0; }

  // Whether an hour mark lies within `reach` tokens from `i`: a clock time
  // needs one, so the clock reader is not asked elsewhere.
  bool mark_within(std::size_t i, std::size_t reach) const { return next_mark_[i] < i + reach; }

  static bool may_open_a_day_part_window(std::string_view word) {
    for (const rules::DayPartWindow& w : rules::kDayPartWindows)
      if (w.phrase.substr(0, w.phrase.find(' ')) == word) return true;
    return false;
  }

  // --- the scan ---

  static Item word_item(Kind kind, std::size_t first, std::size_t last) {
    Item item;
    item.kind = kind;
    item.first = first;
    item.last = last;
    return item;
  }

  void push(Item item) {
    item.segment = segment_;
    item.sentence = sentence_;
    items_.push_back(item);
  }

  void scan() {
    for (std::size_t i = 0; i < tokens_.size();) {
      if (ends_sentence(i)) ++sentence_;
      if (is_sign(i)) {
        ++i;
        continue;
      }
      if (starts_a_marker(i)) {
        ++segment_;
        i = marker_end_[i];
        continue;
      }
      if (is_filler(i)) {
        ++i;
        continue;
      }
      if (const auto end = longest_phrase_at(i, ::corvanel::french::turn::kLinkingFillers)) {
        i = *end;
        continue;
      }
      if (std::find(rules::kRefusals.begin(), rules::kRefusals.end(), tokens_[i].text) !=
          rules::kRefusals.end()) {
        push(word_item(Kind::kRefusal, i, i + 1));
        ++i;
        continue;
      }
      if (const auto end = longest_phrase_at(i, rules::kTheOneAfter)) {
        push(word_item(Kind::kOneAfter, i, *end));
        i = *end;
        continue;
      }
      std::optional<Item> found = from_now_at(i);
      if (!found) found = clock_window_at(i);
      if (!found) found = day_part_window_at(i);
      if (!found) found = date_at(i);
      if (!found) {
        if (const auto clock = mark_within(i, kClockReach) ? clock_at(i) : std::nullopt;
            clock && clock->marked) {
          Item item;
          item.kind = Kind::kTime;
          item.first = i;
          item.last = clock->end;
          item.time = clock->time;
          item.own_day_part = clock->own_day_part;
          item.needs_a_reason = !clock->led && !clock->in_digits && !led_by_a_word(i);
          found = item;
        }
      }
      if (!found) {
        ++i;
        continue;
      }
      i = found->last;
      push(*found);
    }
  }

  // --- what the words around change ---

  void resolve() {
    // A day refused ("pas lundi") is dropped; "celui d'après" is a week
    // after the last day said.
    const Item* last_date = nullptr;
    bool refusing = false;
    for (Item& item : items_) {
      if (item.kind == Kind::kRefusal) {
        refusing = true;
        continue;
      }
      if (item.kind == Kind::kDate) {
        item.refused = refusing;
        last_date = &item;
      } else if (item.kind == Kind::kOneAfter && last_date) {
        item.kind = Kind::kDate;
        item.date = add_days(last_date->date, 7);
        item.part = last_date->part;
        last_date = &item;
      }
      refusing = false;
    }
    std::erase_if(items_, [](const Item& item) {
      return item.kind == Kind::kRefusal || item.kind == Kind::kOneAfter ||
             (item.kind == Kind::kDate && item.refused);
    });
    // After a correction, what is said replaces what was said before it:
    // each kind keeps the items of the last segment that has one.
    for (const Kind kind : {Kind::kDate, Kind::kTime, Kind::kWindow}) {
      std::optional<std::size_t> last_segment;
      for (const Item& item : items_)
        if (same_kind(item, kind)) last_segment = item.segment;
      std::erase_if(items_, [&](const Item& item) {
        return same_kind(item, kind) && item.segment != last_segment;
      });
    }
    // A date that bounds a period is no date of its own. Both come in
    // text order and periods do not overlap: one sweep.
    periods_ = find_periods(unicode::to_utf8(text_), now_);
    std::size_t p = 0;
    std::erase_if(items_, [&](const Item& item) {
      if (item.kind != Kind::kDate) return false;
      const std::size_t begin = tokens_[item.first].begin, end = tokens_[item.last - 1].end;
      while (p < periods_.size() && periods_[p].span.end <= begin) ++p;
      return p < periods_.size() && periods_[p].span.begin <= begin && end <= periods_[p].span.end;
    });
    const bool any_day = std::any_of(items_.begin(), items_.end(), [](const Item& item) {
      return item.kind == Kind::kDate || item.part != DayPart::kNone;
    });
    std::erase_if(items_, [&](const Item& item) {
      return item.kind == Kind::kTime && item.needs_a_reason && !any_day;
    });
  }

  static bool same_kind(const Item& item, Kind kind) {
    // A time counted from now is a clock time; the date it may carry goes
    // with it.
    return item.kind == kind;
  }

  // The nearest of the items around `index` (at most kNearItems on each
  // side, in its sentence) that `fits`, one before it first at equal
  // distance: each item looks at a bounded number of others, so a long
  // text costs time linear in its items.
  static constexpr std::size_t kNearItems = 6;
  template <typename Fits>
  const Item* nearest(std::size_t index, Fits fits) const {
    const Item& at = items_[index];
    for (std::size_t d = 1; d <= kNearItems; ++d) {
      if (d <= index) {
        const Item& before = items_[index - d];
        if (before.sentence == at.sentence && fits(before)) return &before;
      }
      if (index + d < items_.size()) {
        const Item& after = items_[index + d];
        if (after.sentence == at.sentence && fits(after)) return &after;
      }
    }
    return nullptr;
  }

  // The part of the day named by the date or day-part window nearest to
  // `index` in its sentence.
  DayPart day_part_near(std::size_t index) const {
    const bool window = items_[index].kind == Kind::kWindow;
    const Item* found = nearest(index, [&](const Item& other) {
      return other.part != DayPart::kNone && !(window && other.kind == Kind::kWindow);
    });
    return found ? found->part : DayPart::kNone;
  }

  // The day of a window: the date nearest to it in its sentence, one
  // before it first; else today.
  Date day_of_window(std::size_t index) const {
    const Item* found = nearest(index, [](const Item& other) { return other.kind == Kind::kDate; });
    return found ? found->date : now_.date;
  }

  TurnWhen output() const {
    TurnWhen out;
    for (std::size_t k = 0; k < items_.size(); ++k) {
      const Item& item = items_[k];
      const Span span{tokens_[item.first].begin, tokens_[item.last - 1].end};
      const std::string said = unicode::to_utf8(span_text(item.first, item.last));
      switch (item.kind) {
        case Kind::kDate:
          out.dates.push_back(TurnDate{span, said, item.date});
          break;
        case Kind::kTime: {
          ClockTime time = *item.time;
          if (!item.from_now && !item.own_day_part) time = moved(time, day_part_near(k));
          out.times.push_back(TurnTime{span, said, time});
          if (item.from_now && !(item.date == now_.date))
            out.dates.push_back(TurnDate{span, said, item.date});
          break;
        }
        case Kind::kWindow: {
          const DayPart part = day_part_near(k);
          ClockTime start = *item.time, end = *item.end_time;
          if (!item.own_day_part) start = moved(start, part);
          if (!item.end_own_day_part) end = moved(end, part);
          const Date day = day_of_window(k);
          Period p{span, said, day, day, "window of clock times", start, end};
          out.periods.push_back(std::move(p));
          break;
        }
        default:
          break;
      }
    }
    out.periods.insert(out.periods.end(), periods_.begin(), periods_.end());
    std::stable_sort(out.periods.begin(), out.periods.end(),
                     [](const Period& a, const Period& b) { return a.span.begin < b.span.begin; });
    return out;
  }

  static int minutes_of(const ClockTime& t) { return t.hour * 60 + t.minute; }

  static Date add_days(const Date& d, int n) {
    const calendar::Ymd moved = calendar::add_days(*calendar::make_date(d.year, d.month, d.day), n);
    return Date{calendar::year_of(moved), calendar::month_of(moved), calendar::day_of(moved)};
  }

  const std::u32string text_;
  const spoken::Tokens tokens_;
  const LocalDateTime& now_;
  const TextWords words_;
  std::vector<std::size_t> next_mark_;     // the first hour mark at or after each token
  std::vector<std::size_t> marker_end_;    // the end of a correction marker there, or 0
  std::vector<bool> in_a_date_;            // the token may be part of a date
  std::vector<bool> names_a_day_;          // digits, or a word that names a day (names_a_day)
  std::vector<bool> may_begin_, may_end_;  // a date may begin, end with the token
  std::vector<Item> items_;
  std::vector<Period> periods_;
  std::size_t segment_ = 0;
  std::size_t sentence_ = 0;
};

}  // namespace

std::optional<ClockTime> clock_in_day_part(std::string_view clock, std::string_view day) {
  const auto read = spoken_clock::read_spoken_hour(clock);
  if (!read) return std::nullopt;
  const ClockTime said{read->hour, read->minutes, read->seconds};
  if (!read->day_part.empty()) return said;
  const spoken::Tokens words = spoken::tokenize(unicode::to_u32(day));
  return moved(said, day_part_of(words, 0, words.size()));
}

TurnWhen read_turn(std::string_view text, const LocalDateTime& now) {
  if (!calendar::make_date(now.date.year, now.date.month, now.date.day)) return {};
  return TurnReader(text, now).read();
}

}  // namespace corvanel::dateparse::french
