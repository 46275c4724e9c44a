// French date expressions of an utterance: EntityExtraction::parse_date_entities
// and the operations it is made of.
//
// Every text here is lower-cased first and every offset indexes the
// lower-cased text. "Today" comes from the extraction's clock, read at each
// computation that needs it.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/calendar/calendar.h"
#include "platform/french/dates/french_periods.h"
#include "platform/french/dates/french_turns.h"
#include "platform/unicode/unicode.h"
#include "platform/unicode/utf8.h"
#include "services/entities_extraction.h"
#include "services/entities_hours.h"
#include "services/entities_models.h"

namespace corvanel {
namespace {

namespace french = dateparse::french;

constexpr std::string_view kDateType = "DATE";
constexpr std::string_view kTimeLabel = "TIME";
constexpr std::string_view kHourType = "HOUR";
constexpr std::string_view kNoDateFound = "No date found";

// A date expression said one way and read by the parser as another.
struct ParserText {
  std::string_view said;
  std::string_view read;
};

// The parts of the day carry no date of their own: the parser reads the day
// they belong to.
constexpr std::array<ParserText, 9> kParserTexts{{
    {"cette après-midi", "aujourd'hui"},
    {"cette après midi", "aujourd'hui"},
    {"cet après-midi", "aujourd'hui"},
    {"cet après midi", "aujourd'hui"},
    {"demain matin", "demain"},
    {"demain après midi", "demain"},
    {"demain après-midi", "demain"},
    {"demain soir", "demain"},
    {"après demain", "après-demain"},
}};

// Expressions the service dates itself rather than through the parser.
constexpr std::array<std::string_view, 2> kNextWeek{"semaine prochaine", "la semaine prochaine"};
constexpr std::array<std::string_view, 3> kNextYear{"l'année prochaine", "l’année prochaine",
                                                    "année prochaine"};
constexpr std::array<std::string_view, 2> kNextMonth{"mois prochain", "le mois prochain"};

constexpr std::string_view kNext = "prochain";
constexpr std::string_view kFirst = "premier ";
constexpr std::string_view kDayOne = "1 ";

// Words that make a DATE entity an hour, or that are cut from its text.
constexpr std::string_view kHoursWord = "heures";
constexpr std::string_view kMidnightWord = "minuit";
constexpr std::string_view kIncludedWord = "inclus";
constexpr std::array<std::string_view, 2> kUntilWords{"jusqu'au", "jusqu au"};

// The French-only language list of the parser's calls that say so.
const std::optional<std::vector<std::string>>& french_only() {
  static const std::optional<std::vector<std::string>> languages{std::vector<std::string>{"fr"}};
  return languages;
}
const std::optional<std::vector<std::string>> kAnyLanguage;

// The expressions of the re-typing tests, over the service's classes.
struct CleaningPatterns {
  regex::Regex included{with_service_classes(R"(\b(inclus)\b)")};
  regex::Regex until{with_service_classes(R"(jusqu(?:'| )au\s*)")};
  regex::Regex short_hour{with_service_classes(R"(\b(\d{1,2})h\b)")};
};

const CleaningPatterns& cleaning_patterns() {
  static const CleaningPatterns patterns;
  return patterns;
}

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), text) != words.end();
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The text up to the first whitespace character.
std::string first_word(std::string_view text) {
  const std::u32string code_points = unicode::to_u32(text);
  const auto end = std::find_if(code_points.begin(), code_points.end(), unicode::is_whitespace);
  return unicode::to_utf8(std::u32string_view(code_points.data(), end - code_points.begin()));
}

std::int64_t day_number(const french::Date& date) {
  return calendar::day_number(date.year, date.month, date.day);
}

french::Date date_of_day_number(std::int64_t days) {
  const calendar::Ymd ymd = calendar::date_of_day_number(days);
  return {calendar::year_of(ymd), calendar::month_of(ymd), calendar::day_of(ymd)};
}

// Monday 1 ... Sunday 7.
int weekday_number(const french::Date& date) {
  return calendar::iso_weekday(calendar::date_of_day_number(day_number(date)));
}

// The first Monday after `today`: 7 days on when today is a Monday.
french::Date next_monday(const french::Date& today) {
  return date_of_day_number(day_number(today) + 8 - weekday_number(today));
}

// The date that a match of the date-expression pattern names, or nothing
// when the parser reads none.
std::optional<french::Date> date_of_expression(const EntityExtraction& extraction,
                                               const std::string& expression) {
  if (contains(expression, kNext)) {
    const std::string day = first_word(expression);
    if (is_one_of(day, kDays)) return extraction.get_specific_next_weekday(day);
  }
  if (is_one_of(expression, kDays)) return extraction.get_next_weekday(expression);
  const french::LocalDateTime now = extraction.now();
  if (is_one_of(expression, kNextWeek)) return next_monday(now.date);
  if (is_one_of(expression, kNextYear)) return french::Date{now.date.year + 1, 1, 1};
  if (is_one_of(expression, kNextMonth)) {
    if (now.date.month == 12) return french::Date{now.date.year + 1, 1, 1};
    return french::Date{now.date.year, now.date.month + 1, 1};
  }
  std::string_view text = expression;
  for (const ParserText& row : kParserTexts)
    if (row.said == expression) text = row.read;
  return french::parse(text, french_only(), now);
}

// A record that says a date and then a clock time ("demain à 14h", "le 15
// mars vers huit heures du soir"), cut in two: a DATE record for the date
// and an HOUR record for the clock time, in this order. The cut falls where
// the clock time's lead ("à", "vers") lies, which neither record covers: the
// DATE record keeps the record's start, the HOUR record its end, so a text
// that the cleaning cut ("jusqu'au", "inclus") keeps its span as a whole.
// When the cleaned text cannot be placed in the analysed text, both keep the
// record's span. Nothing when the text is not a date and a clock time.
std::optional<std::pair<EntityOut, EntityOut>> date_and_clock(const EntityOut& record,
                                                              std::u32string_view subject,
                                                              const french::LocalDateTime& now) {
  const std::optional<french::DateAndClock> found =
      french::read_date_and_clock(record.text, french_only(), now);
  if (!found) return std::nullopt;
  const std::u32string text = unicode::to_u32(record.text);
  if (found->date_part.end > text.size() || found->clock.end > text.size()) return std::nullopt;
  auto part = [&](french::Span span) {
    return unicode::to_utf8(std::u32string_view(text).substr(span.begin, span.end - span.begin));
  };
  EntityOut date{record.start, record.end, std::string(kDateType), part(found->date_part)};
  EntityOut clock{record.start, record.end, std::string(kHourType), part(found->clock)};
  if (record.start <= record.end && record.end <= subject.size()) {
    const std::u32string_view spanned = subject.substr(record.start, record.end - record.start);
    if (const std::size_t at = spanned.find(text); at != std::u32string_view::npos) {
      date.end = record.start + at + found->date_part.end;
      clock.start = record.start + at + found->clock.begin;
    }
  }
  return std::pair{std::move(date), std::move(clock)};
}

// "HH:MM:SS".
std::string clock_text(const french::ClockTime& time) {
  char out[16];
  std::snprintf(out, sizeof out, "%02d:%02d:%02d", time.hour, time.minute, time.second);
  return out;
}

// Whether the clock reader reads the whole text, blanks and punctuation at
// its end aside: "14h30", "vers huit heures du soir", not "6 heures ce
// soir ça m'irait".
bool is_whole_clock_time(std::string_view text) {
  const auto read = spoken_clock::read_spoken_hour_prefix(text);
  if (!read) return false;
  // The text's length as the reader counts it: a run of blanks is one.
  const std::u32string code_points = unicode::to_u32(text);
  std::size_t length = 0, kept = 0;
  bool blank = false;
  for (const char32_t c : code_points) {
    if (unicode::is_whitespace(c)) {
      blank = true;
      continue;
    }
    length += blank && length > 0 ? 2 : 1;
    blank = false;
    if (unicode::is_word_char(c)) kept = length;
  }
  return read->length >= kept;
}

// Whether the readers of one expression read a record's text: a DATE
// record as a date or a part of the day, an HOUR record as a clock time.
bool read_alone(const EntityOut& record, const french::LocalDateTime& now) {
  if (record.type == kHourType) return is_whole_clock_time(record.text);
  return french::is_day_part(record.text) ||
         french::parse(record.text, kAnyLanguage, now).has_value();
}

// A DATE or HOUR record that no reader of one expression reads, read as a
// caller's turn (french_turns.h): "rappelez-moi après-demain vers onze
// heures", "pas lundi, plutôt mardi". Its dates are given under the
// record's text, or under each date's own words when it names several.
struct TurnRecord {
  std::size_t start = 0, end = 0;  // the record's span
  std::string text;                // the record's text
  std::vector<DetectedDate> dates;
};

// Steps 4 and 5 of the analysis on the pipeline's records: the stop words
// go, then each record is re-typed and its text cleaned by the tests below,
// in this order, each seeing the effect of the earlier ones. Spans are kept
// as the pipeline gave them. A DATE or HOUR record that says a date and then
// a clock time is cut in two (date_and_clock). Hours get their parsed time.
// A DATE or HOUR record that none of this reads is read as a caller's turn
// (TurnRecord): its clock times are parsed times, its dates go to `turns`,
// and it is DATE when it names a day or a period, else HOUR.
void clean_and_retype(const EntityExtraction& extraction, std::u32string_view subject,
                      std::vector<EntityOut>& entities, std::vector<ParsedTime>& parsed_time,
                      std::vector<TurnRecord>& turns) {
  std::erase_if(entities, [](const EntityOut& entity) {
    return entity.type == kDateType && is_one_of(entity.text, kWordsToRemove);
  });
  const CleaningPatterns& patterns = cleaning_patterns();
  std::vector<EntityOut> cleaned;
  cleaned.reserve(entities.size());
  for (EntityOut& entity : entities) {
    const std::string said = entity.text;
    if (entity.type == kTimeLabel) entity.type = kHourType;
    if (contains(entity.text, kHoursWord) && entity.type == kDateType) entity.type = kHourType;
    if (contains(entity.text, kMidnightWord) && entity.type == kDateType) entity.type = kHourType;
    if (contains(entity.text, kIncludedWord) && entity.type == kDateType) {
      const std::u32string cut = patterns.included.replace_all(unicode::to_u32(entity.text), U"");
      entity.text = unicode::to_utf8(unicode::trim(cut));
    }
    if ((contains(entity.text, kUntilWords[0]) || contains(entity.text, kUntilWords[1])) &&
        entity.type == kDateType)
      entity.text = unicode::to_utf8(patterns.until.replace_all(unicode::to_u32(entity.text), U""));
    if (entity.type == kDateType && patterns.short_hour.find(unicode::to_u32(entity.text)))
      entity.type = kHourType;
    if (entity.type == kDateType || entity.type == kHourType) {
      const french::LocalDateTime now = extraction.now();
      if (auto parts = date_and_clock(entity, subject, now)) {
        // The date's part of the day sets a 12-hour clock time: "ce soir à
        // neuf heures" is 21:00.
        const auto time = french::clock_in_day_part(parts->second.text, parts->first.text);
        cleaned.push_back(std::move(parts->first));
        entity = std::move(parts->second);
        parsed_time.emplace_back(
            entity.text, time ? clock_text(*time) : extraction.transformer_heure(entity.text));
        cleaned.push_back(std::move(entity));
        continue;
      } else if (!read_alone(entity, now)) {
        french::TurnWhen turn = french::read_turn(said, now);
        if (!turn.empty()) {
          entity.type = turn.dates.empty() && turn.periods.empty() ? kHourType : kDateType;
          for (const french::TurnTime& time : turn.times)
            parsed_time.emplace_back(time.text, clock_text(time.time));
          TurnRecord record{entity.start, entity.end, entity.text, {}};
          for (const french::TurnDate& date : turn.dates)
            record.dates.emplace_back(turn.dates.size() == 1 ? entity.text : date.text,
                                      french::format_dmy(date.date));
          turns.push_back(std::move(record));
          cleaned.push_back(std::move(entity));
          continue;
        }
      }
    }
    if (entity.type == kHourType)
      parsed_time.emplace_back(entity.text, extraction.transformer_heure(entity.text));
    cleaned.push_back(std::move(entity));
  }
  entities = std::move(cleaned);
}

// ---- Which texts lie inside others -----------------------------------------

// Edges of a byte trie, (node, byte) -> child, in one open-addressing table:
// a node's children cost no allocation of their own.
class TrieEdges {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  explicit TrieEdges(std::size_t most_edges)
      : mask_(std::bit_ceil(std::max<std::size_t>(16, most_edges + most_edges / 2)) - 1),
        keys_(mask_ + 1, kEmpty),
        children_(mask_ + 1, kNone) {}

  std::uint32_t find(std::uint32_t node, unsigned char byte) const {
    const std::uint64_t key = key_of(node, byte);
    for (std::size_t at = slot_of(key);; at = (at + 1) & mask_) {
      if (keys_[at] == key) return children_[at];
      if (keys_[at] == kEmpty) return kNone;
    }
  }

  // Callers add at most `most_edges` edges, each once.
  void add(std::uint32_t node, unsigned char byte, std::uint32_t child) {
    const std::uint64_t key = key_of(node, byte);
    std::size_t at = slot_of(key);
    while (keys_[at] != kEmpty) at = (at + 1) & mask_;
    keys_[at] = key;
    children_[at] = child;
  }

 private:
  static constexpr std::uint64_t kEmpty = UINT64_MAX;
  static std::uint64_t key_of(std::uint32_t node, unsigned char byte) {
    return (static_cast<std::uint64_t>(node) << 8) | byte;
  }
  std::size_t slot_of(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & mask_;
  }

  std::size_t mask_;
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> children_;
};

// For distinct texts, which lie inside a longer one that may contain others
// (`container[i]`): byte substrings, which for UTF-8 texts are exactly the
// code-point substrings. An Aho-Corasick automaton over every text, run over
// the containers: time and memory linear in the total length of the texts,
// whatever they hold.
//
// Each text found inside a container is marked once. A text marked is
// inside some container, and so is every text that ends it (its dictionary
// chain), which the walk that marked it marked too; so a walk stops at the
// first marked text, and each chain link is walked at most once overall.
std::vector<bool> inside_another(std::span<const std::string_view> texts,
                                 const std::vector<bool>& container) {
  constexpr std::uint32_t kNone = TrieEdges::kNone;
  struct Node {
    std::uint32_t parent = 0;
    unsigned char byte = 0;
    std::uint32_t fail = 0;            // longest proper suffix that is a trie node
    std::uint32_t dictionary = kNone;  // nearest node on the fail chain that ends a text
    std::uint32_t text = kNone;        // the text ending here
  };
  std::size_t total = 0;
  for (std::string_view text : texts) total += text.size();
  TrieEdges edges(total);
  std::vector<Node> nodes(1);
  nodes.reserve(total + 1);
  for (std::uint32_t i = 0; i < texts.size(); ++i) {
    std::uint32_t at = 0;
    for (const char c : texts[i]) {
      const auto byte = static_cast<unsigned char>(c);
      std::uint32_t next = edges.find(at, byte);
      if (next == kNone) {
        next = static_cast<std::uint32_t>(nodes.size());
        nodes.push_back(Node{at, byte});
        edges.add(at, byte, next);
      }
      at = next;
    }
    nodes[at].text = i;
  }
  // Fail links need those of shallower nodes first: breadth-first order.
  std::vector<std::uint32_t> order;
  order.reserve(nodes.size());
  {
    std::vector<std::uint32_t> depth(nodes.size(), 0);
    std::vector<std::uint32_t> count;
    for (std::uint32_t v = 1; v < nodes.size(); ++v) {
      depth[v] = depth[nodes[v].parent] + 1;  // a parent is made before its children
      if (depth[v] >= count.size()) count.resize(depth[v] + 1, 0);
      ++count[depth[v]];
    }
    std::vector<std::uint32_t> first(count.size() + 1, 0);
    for (std::size_t d = 0; d < count.size(); ++d) first[d + 1] = first[d] + count[d];
    order.resize(first.back());
    for (std::uint32_t v = 1; v < nodes.size(); ++v) order[first[depth[v]]++] = v;
  }
  auto step = [&](std::uint32_t state, unsigned char byte) {
    for (;;) {
      if (const std::uint32_t next = edges.find(state, byte); next != kNone) return next;
      if (state == 0) return std::uint32_t{0};
      state = nodes[state].fail;
    }
  };
  for (const std::uint32_t v : order) {
    const Node& node = nodes[v];
    nodes[v].fail = node.parent == 0 ? 0 : step(nodes[node.parent].fail, node.byte);
    const Node& fail = nodes[nodes[v].fail];
    nodes[v].dictionary = fail.text != kNone ? nodes[v].fail : fail.dictionary;
  }

  std::vector<bool> inside(texts.size(), false);
  for (std::uint32_t i = 0; i < texts.size(); ++i) {
    if (!container[i]) continue;
    std::uint32_t state = 0;
    for (const char c : texts[i]) {
      state = step(state, static_cast<unsigned char>(c));
      for (std::uint32_t found = nodes[state].text != kNone ? state : nodes[state].dictionary;
           found != kNone; found = nodes[found].dictionary) {
        const std::uint32_t t = nodes[found].text;
        if (t == i) continue;  // the container itself, at its end
        if (inside[t]) break;
        inside[t] = true;
      }
    }
  }
  return inside;
}

DetectedDate detected(std::string text, const std::optional<french::Date>& date) {
  return {std::move(text), date ? french::format_dmy(*date) : std::string(kNoDateFound)};
}

}  // namespace

french::LocalDateTime EntityExtraction::now() const { return clock_(); }

french::Date EntityExtraction::get_next_weekday(std::string_view day_name) const {
  const auto found = std::find(kDays.begin(), kDays.end(), day_name);
  if (found == kDays.end())
    throw std::invalid_argument("not a French weekday name: '" + std::string(day_name) + "'");
  const french::Date today = now().date;
  const int iso = static_cast<int>(found - kDays.begin()) + 1;
  int days_on = iso - weekday_number(today);
  if (days_on <= 0) days_on += 7;
  return date_of_day_number(day_number(today) + days_on);
}

french::Date EntityExtraction::get_specific_next_weekday(std::string_view day_name) const {
  return get_next_weekday(day_name);
}

bool EntityExtraction::contains_specific_text(const std::vector<EntityOut>& entities,
                                              std::string_view text) {
  return std::any_of(entities.begin(), entities.end(),
                     [&](const EntityOut& entity) { return entity.text == text; });
}

EntityOut EntityExtraction::find_substring_details(const regex::Match& match,
                                                   std::u32string_view text) {
  return EntityOut{match.whole.begin, match.whole.end, std::string(kDateType),
                   unicode::to_utf8(unicode::to_lower(match.text(text)))};
}

std::vector<DetectedDate> EntityExtraction::parse_dates(
    const std::vector<EntityOut>& entities, std::vector<DetectedDate> detected_dates) const {
  if (entities.empty()) return {};
  // Views of the texts passed in, which stay put until the loop is done.
  std::unordered_set<std::string_view> noted;
  for (const DetectedDate& date : detected_dates) noted.insert(date.first);
  std::vector<DetectedDate> added;
  for (const EntityOut& entity : entities) {
    if (entity.type != kDateType) continue;
    if (noted.contains(entity.text)) continue;
    if (french::is_day_part(entity.text)) continue;
    const french::LocalDateTime today = now();
    std::string text = entity.text;
    std::optional<french::Date> date;
    if (is_one_of(text, kNextWeek)) {
      date = next_monday(today.date);
    } else if (is_one_of(text, kMonths)) {
      text = std::string(kDayOne) + text;
      date = french::parse(text, kAnyLanguage, today);
    } else if (text.starts_with(kFirst) && is_one_of(text.substr(kFirst.size()), kMonths)) {
      date = french::parse(std::string(kDayOne) + text.substr(kFirst.size()), french_only(), today);
    } else {
      date = french::parse(text, kAnyLanguage, today);
    }
    added.push_back(detected(std::move(text), date));
  }
  detected_dates.insert(detected_dates.end(), std::make_move_iterator(added.begin()),
                        std::make_move_iterator(added.end()));
  return detected_dates;
}

std::vector<EntityOut> EntityExtraction::without_contained(const std::vector<EntityOut>& records) {
  // Per type: the distinct texts, whether a text's records lie at more than
  // one place (equal texts at different places drop each other), and which
  // texts lie inside a longer one.
  struct TextGroup {
    std::size_t start = 0, end = 0;  // the first record's span
    bool several_places = false;
    bool inside = false;
  };
  std::unordered_map<std::string_view, std::unordered_map<std::string_view, TextGroup>> by_type;
  for (const EntityOut& record : records) {
    auto [at, is_new] =
        by_type[record.type].try_emplace(record.text, TextGroup{record.start, record.end});
    if (!is_new && (at->second.start != record.start || at->second.end != record.end))
      at->second.several_places = true;
  }
  for (auto& [type, groups] : by_type) {
    std::vector<std::string_view> texts;
    texts.reserve(groups.size());
    for (const auto& [text, group] : groups) texts.push_back(text);
    const std::vector<bool> inside = inside_another(texts, std::vector<bool>(texts.size(), true));
    for (std::size_t i = 0; i < texts.size(); ++i) groups[texts[i]].inside = inside[i];
  }
  std::vector<EntityOut> kept;
  for (const EntityOut& record : records) {
    const TextGroup& group = by_type[record.type][record.text];
    if (!group.several_places && !group.inside) kept.push_back(record);
  }
  return kept;
}

std::vector<DetectedDate> EntityExtraction::filter_parsed_dates(
    const std::vector<DetectedDate>& detected_dates) {
  // Per distinct text: how many of its entries name a date, and whether it
  // lies inside a longer text that names one.
  struct TextGroup {
    std::size_t dated = 0;
    std::size_t index = 0;
  };
  auto names_a_date = [](const DetectedDate& d) { return d.second != kNoDateFound; };
  std::unordered_map<std::string_view, TextGroup> groups;
  std::vector<std::string_view> texts;
  for (const DetectedDate& date : detected_dates) {
    auto [at, is_new] = groups.try_emplace(date.first, TextGroup{0, texts.size()});
    if (is_new) texts.push_back(date.first);
    if (names_a_date(date)) ++at->second.dated;
  }
  std::vector<bool> container(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) container[i] = groups[texts[i]].dated > 0;
  const std::vector<bool> inside = inside_another(texts, container);

  std::vector<DetectedDate> kept;
  for (const DetectedDate& date : detected_dates) {
    const TextGroup& group = groups[date.first];
    const std::size_t dated_others = group.dated - (names_a_date(date) ? 1 : 0);
    if (dated_others == 0 && !inside[group.index]) kept.push_back(date);
  }
  return kept;
}

std::optional<DateEntities> EntityExtraction::parse_date_entities(
    const std::string& input, const std::string& language, const std::string& model_size) const {
  const std::string lowered = unicode::to_lower(std::string_view(input));
  const ner::Pipeline* pipeline = models_->find(language + "_" + model_size);
  if (!pipeline) return std::nullopt;
  std::vector<ner::EntitySpan> spans;
  try {
    spans = pipeline->run(lowered);
  } catch (const std::exception&) {
    // A failed run answers as a pipeline that is not there.
    return std::nullopt;
  }

  DateEntities out;
  std::vector<EntityOut> entities;
  entities.reserve(spans.size());
  for (ner::EntitySpan& span : spans)
    entities.push_back(
        EntityOut{span.start, span.end, std::move(span.label), std::move(span.text)});
  const std::u32string subject = unicode::to_u32(lowered);
  std::vector<TurnRecord> turns;
  clean_and_retype(*this, subject, entities, out.parsed_time, turns);
  const auto inside_a_turn = [&](const regex::Match& match) {
    return std::any_of(turns.begin(), turns.end(), [&](const TurnRecord& turn) {
      return turn.start <= match.whole.begin && match.whole.end <= turn.end;
    });
  };

  // The texts of the records so far, those added below included: each match
  // asks whether one has its text. A match inside a record read as a turn
  // was read with it.
  std::unordered_set<std::string> texts;
  for (const EntityOut& entity : entities) texts.insert(entity.text);
  for (const regex::Match& match : combined_pattern_.find_all(subject)) {
    if (inside_a_turn(match)) continue;
    const std::string expression = unicode::to_utf8(unicode::to_lower(match.text(subject)));
    if (texts.insert(expression).second) entities.push_back(find_substring_details(match, subject));
    if (const std::optional<french::Date> date = date_of_expression(*this, expression))
      out.parsed_datetime.push_back(detected(expression, date));
  }

  out.entities = without_contained(entities);
  for (TurnRecord& turn : turns)
    out.parsed_datetime.insert(out.parsed_datetime.end(), turn.dates.begin(), turn.dates.end());
  std::vector<DetectedDate> dated = parse_dates(out.entities, std::move(out.parsed_datetime));
  // A turn that names no day (a period, clock times) adds no "No date found".
  std::erase_if(dated, [&](const DetectedDate& date) {
    return date.second == kNoDateFound &&
           std::any_of(turns.begin(), turns.end(),
                       [&](const TurnRecord& turn) { return turn.text == date.first; });
  });
  out.parsed_datetime = filter_parsed_dates(dated);
  out.anonymized_text = anonymized_text(lowered, out.entities);
  return out;
}

std::vector<ParsedPeriod> EntityExtraction::parse_periods(const std::string& input) const {
  const std::string lowered = unicode::to_lower(std::string_view(input));
  std::vector<french::Period> periods;
  try {
    periods = french::read_turn(lowered, now()).periods;
  } catch (const std::exception&) {
    // As a failed pipeline run: a finder that fails finds nothing, and the
    // request is answered with the rest of its analysis.
    return {};
  }
  std::vector<ParsedPeriod> out;
  for (french::Period& period : periods) {
    ParsedPeriod p{std::move(period.text), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    if (period.start) p.start = french::format_dmy(*period.start);
    if (period.end) p.end = french::format_dmy(*period.end);
    if (period.start_time) p.start_time = clock_text(*period.start_time);
    if (period.end_time) p.end_time = clock_text(*period.end_time);
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace corvanel
