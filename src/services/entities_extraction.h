#pragma once
// EntityExtraction: entities of an utterance found by a named-entity
// pipeline of the registry, masking of entity text, case numbers, spoken
// hours and French date expressions.
//
// Texts are UTF-8 at the edges; every offset counts code points of the text
// as unicode::to_u32 decodes it (ill-formed sequences count as one U+FFFD
// each), the same offsets the pipelines give.
//
// Read-only after construction: one instance serves every request thread
// without locks.
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/french/dates/calendar_words.h"
#include "platform/french/dates/french_dates.h"
#include "platform/regex/regex.h"

namespace corvanel {

class EntitiesModels;

// One entity found in a text: code points [start, end) of the analysed
// text. `text` is those characters unless a later step rewrote it (case
// numbers carry their digits without whitespace).
struct EntityOut {
  std::size_t start = 0;
  std::size_t end = 0;  // exclusive
  std::string type;     // the pipeline's label ("TIME" given as "HOUR"), "DATE", "NUM"
  std::string text;

  bool operator==(const EntityOut&) const = default;
};

// The entities of one text and the text with their characters masked.
struct ExtractedEntities {
  std::vector<EntityOut> entities;
  std::string anonymized_text;
};

// A date expression and the date it names, written "%d-%m-%Y"
// ("17-03-2025"), or "No date found" when a DATE entity names no date.
using DetectedDate = std::pair<std::string, std::string>;
// An hour entity's text and its clock time ("14:30:00") or "Format non
// reconnu" (transformer_heure).
using ParsedTime = std::pair<std::string, std::string>;

// A period said in an utterance ("du 3 au 7 juin", "à partir de jeudi"):
// its text as in the lower-cased utterance and its first and last days
// written "%d-%m-%Y", nullopt for a bound not given.
struct ParsedPeriod {
  std::string text;
  std::optional<std::string> start;
  std::optional<std::string> end;
  // A window of clock times ("demain entre 14h et 16h"): its first and
  // last times written "HH:MM:SS", nullopt when not said; both nullopt for
  // a period of days.
  std::optional<std::string> start_time;
  std::optional<std::string> end_time;

  bool operator==(const ParsedPeriod&) const = default;
};

// What the date analysis gives for one utterance. Offsets index the
// lower-cased utterance, which anonymized_text is.
struct DateEntities {
  std::vector<EntityOut> entities;
  std::vector<DetectedDate> parsed_datetime;
  std::vector<ParsedTime> parsed_time;
  std::string anonymized_text;
};

// `expression` written with "\s" and "\b" rewritten over the service's own
// character classes (regex::kWhitespace, regex::kWordChar), so that matching
// does not depend on the engine's idea of whitespace and word characters.
// The expression must hold no "\\" and no class containing "\s" or "\b".
std::u32string with_service_classes(std::string_view expression);

// Texts that the date analysis never accepts as a whole DATE entity.
inline constexpr std::array<std::string_view, 10> kWordsToRemove{
    "pizza", "quand", "prochain", "prochaine", "ça", "ca", "vous", "voulez", "tard", "les"};

// Weekday names in week order, lundi first.
inline constexpr std::array<std::string_view, 7> kDays = [] {
  std::array<std::string_view, 7> days{};
  for (std::size_t i = 0; i < days.size(); ++i) days[i] = frenchwords::kWeekdayNames[i].french;
  return days;
}();

// Month names as written, janvier first.
inline constexpr std::array<std::string_view, 12> kMonths = [] {
  std::array<std::string_view, 12> months{};
  for (std::size_t i = 0; i < months.size(); ++i) months[i] = frenchwords::kMonthNames[i].written;
  return months;
}();

// The date expressions, in the order they are tried at each position;
// "{days}" stands for kDays and "{months}" for kMonths, joined with "|".
// "\d", "\s" and "\b" follow the service's Unicode classes (digits and
// whitespace of every script; a word character is a letter, a digit or "_").
// An apostrophe may be straight or curly ("aujourd’hui"). A part of the day
// alone ("après-midi") is no expression: it names no day, and the day it
// qualifies ("vendredi après-midi") is found on its own.
inline constexpr std::array<std::string_view, 7> kDateExpressions{
    R"(\b(demain matin|après demain|demain après midi|demain après-midi|demain soir|ce matin|dans deux semaines|la semaine prochaine|la semaine dernière|le mois prochain|le mois dernier|dans un an|l['’]année prochaine)\b)",
    R"(\b(dans \d+ (jours?|semaines?|mois?|ans?))\b)",
    R"(\b(cette après-midi|cette après midi|cet après-midi|cet après midi)\b)",
    R"(\b(aujourd['’]hui|maintenant|hier|avant-hier|avant hier|après-demain|après demain)\b)",
    R"(\b({days}) prochain\b)",
    R"(\b({days})\b)",
    R"(\b([1-9]\s(?:{months}))\b)",
};

class EntityExtraction {
 public:
  // The local date and time that "today" is taken from; read anew at each
  // computation that needs it. Tests pin it.
  using Clock = std::function<dateparse::french::LocalDateTime()>;

  // Compiles the date-expression pattern once (kDateExpressions joined
  // with "|", case-insensitive) and switches the process's LC_TIME to
  // "fr_FR.UTF-8", so that day and month names formatted anywhere
  // afterwards are French. Throws std::runtime_error naming the locale when
  // it is not installed. Without a clock, today is the host's local date
  // (ServiceClock without a zone); start-up passes the service clock.
  explicit EntityExtraction(std::shared_ptr<const EntitiesModels> models, Clock clock = {});
  ~EntityExtraction();

  // Runs the pipeline "{language}_{model_size}" on `input` as given (not
  // lower-cased, not trimmed) and gives its spans as records, in the
  // pipeline's order, label "TIME" given as "HOUR" and every other label
  // unchanged, with the input masked over them. nullopt when no pipeline
  // loaded under that name or its run fails; nothing is logged.
  std::optional<ExtractedEntities> extract_entities(const std::string& input,
                                                    const std::string& language,
                                                    const std::string& model_size) const;

  // `input` with the characters [start, end) of each record replaced by as
  // many "X". A span is clamped to the text, so the result always has the
  // input's length in code points and every offset stays valid in it.
  static std::string anonymized_text(const std::string& input,
                                     const std::vector<EntityOut>& entities);

  // Runs of 1 to 20 digits (of any script), each digit optionally followed
  // by one whitespace character, leftmost-longest and not overlapping, as
  // records of type "NUM" in text order. A whitespace character after the
  // last digit lies inside the span; `text` holds the digits alone. A longer
  // run gives several records of at most 20 digits.
  std::vector<EntityOut> detect_case_numbers(const std::string& text) const;

  // Spoken hour normalisation (services/entities_hours.h).
  std::string transformer_heure(const std::string& text) const;

  // --- French date expressions (services/entities_dates.cpp) ---

  // Dates and hours of a French utterance: runs the pipeline
  // "{language}_{model_size}" over the lower-cased input, cleans and
  // re-types its entities (TIME, hours and times of day become "HOUR" and
  // get a parsed time; an entity saying a date and then a clock time, such
  // as "demain à 14h", becomes a DATE entity for the date and an HOUR entity
  // for the clock time, which takes the date's part of the day: "ce soir à
  // neuf heures" is 21:00; an entity no reader of one expression reads is
  // read as a caller's turn, french/dates/french_turns.h, its dates under
  // its text and its clock times as parsed times), adds the date
  // expressions of combined_pattern() outside those turns, dates every
  // expression from today, drops entities and dates whose text lies inside
  // another's, and masks the kept entities in the lower-cased
  // input. nullopt when no pipeline loaded under that name or its run
  // fails; nothing is logged. Time and memory grow linearly with the input.
  std::optional<DateEntities> parse_date_entities(const std::string& input,
                                                  const std::string& language,
                                                  const std::string& model_size) const;

  // The periods said in the lower-cased `input`, in text order, counted
  // from today (french/dates/french_periods.h), and the windows of clock
  // times ("demain entre 14h et 16h", "jeudi dans l'après-midi") with
  // their times (french/dates/french_turns.h). Read from the text alone:
  // no pipeline is needed, and the entities found do not change them. Time
  // and memory grow linearly with the input.
  std::vector<ParsedPeriod> parse_periods(const std::string& input) const;

  // The first date strictly after today that falls on the weekday named
  // (lower-case French name of kDays), 1 to 7 days on. Throws
  // std::invalid_argument for any other name.
  dateparse::french::Date get_next_weekday(std::string_view day_name) const;
  // The weekday named in "<day> prochain": the same date as get_next_weekday.
  dateparse::french::Date get_specific_next_weekday(std::string_view day_name) const;

  // Whether some record's text equals `text` exactly.
  static bool contains_specific_text(const std::vector<EntityOut>& entities, std::string_view text);

  // The "DATE" record of one match of combined_pattern() in `text`: the
  // match's span and its text lower-cased.
  static EntityOut find_substring_details(const regex::Match& match, std::u32string_view text);

  // `detected` followed by a date for each "DATE" record whose text is not
  // already a detected date's text ("No date found" when the text names
  // none); a bare month name is read, and reported, as "1 <month>"; a part
  // of the day alone ("après-midi", "soir") adds nothing, since it names no
  // day. Empty when `entities` is empty, whatever `detected` holds.
  std::vector<DetectedDate> parse_dates(const std::vector<EntityOut>& entities,
                                        std::vector<DetectedDate> detected) const;

  // `records` less every record whose text lies inside (or equals) the text
  // of another record of the same type that differs from it in some field;
  // records equal in all four fields never drop each other, and records of
  // different types never affect each other. Order kept. Time and memory
  // linear in the total length of the texts.
  static std::vector<EntityOut> without_contained(const std::vector<EntityOut>& records);

  // `detected` less every entry whose text lies inside (or equals) the text
  // of an entry at another position that names a date: a date inside a text
  // that reads as no date ("lundi" inside "lundi qui vient", "No date
  // found") stays. Order kept. Time and memory linear in the total length of
  // the texts.
  static std::vector<DetectedDate> filter_parsed_dates(const std::vector<DetectedDate>& detected);

  // The clock's reading, or the host's local date and time.
  dateparse::french::LocalDateTime now() const;

  const EntitiesModels& models() const { return *models_; }
  // kDateExpressions as one alternation, case-insensitive.
  const regex::Regex& combined_pattern() const { return combined_pattern_; }

 private:
  std::shared_ptr<const EntitiesModels> models_;
  Clock clock_;
  regex::Regex combined_pattern_;
  regex::Regex case_number_pattern_;
};

}  // namespace corvanel
