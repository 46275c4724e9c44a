// French date expressions of an utterance: EntityExtraction::parse_date_entities
// and the operations it is made of.
//
// Every text here is lower-cased first and every offset indexes the
// lower-cased text. "Today" comes from the extraction's clock, read at each
// computation that needs it.
#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/unicode/unicode.h"
#include "platform/unicode/utf8.h"
#include "services/entities_extraction.h"
#include "services/entities_models.h"

namespace corvanel {
namespace {

namespace french = dateparse::french;
namespace chrono = std::chrono;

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
constexpr std::array<std::string_view, 2> kNextYear{"l'année prochaine", "année prochaine"};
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

chrono::sys_days to_days(const french::Date& date) {
  return chrono::year_month_day{chrono::year{date.year},
                                chrono::month{static_cast<unsigned>(date.month)},
                                chrono::day{static_cast<unsigned>(date.day)}};
}

french::Date from_days(chrono::sys_days days) {
  const chrono::year_month_day ymd{days};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

// Monday 0 ... Sunday 6.
int weekday_number(const french::Date& date) {
  return static_cast<int>(chrono::weekday{to_days(date)}.iso_encoding()) - 1;
}

// The first Monday after `today`: 7 days on when today is a Monday.
french::Date next_monday(const french::Date& today) {
  return from_days(to_days(today) + chrono::days{7 - weekday_number(today)});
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

// Steps 4 and 5 of the analysis on the pipeline's records: the stop words
// go, then each record is re-typed and its text cleaned by the tests below,
// in this order, each seeing the effect of the earlier ones. Spans are kept
// as the pipeline gave them. Hours get their parsed time.
void clean_and_retype(const EntityExtraction& extraction, std::vector<EntityOut>& entities,
                      std::vector<ParsedTime>& parsed_time) {
  std::erase_if(entities, [](const EntityOut& entity) {
    return entity.type == kDateType && is_one_of(entity.text, kWordsToRemove);
  });
  const CleaningPatterns& patterns = cleaning_patterns();
  for (EntityOut& entity : entities) {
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
    if (entity.type == kHourType)
      parsed_time.emplace_back(entity.text, extraction.transformer_heure(entity.text));
  }
}

// Drops every record whose text lies inside (or equals) the text of another
// record of the same type that differs from it in some field; records equal
// in every field never drop each other. Order kept.
std::vector<EntityOut> without_contained(const std::vector<EntityOut>& entities) {
  std::vector<EntityOut> kept;
  for (const EntityOut& entity : entities) {
    const bool contained = std::any_of(entities.begin(), entities.end(), [&](const EntityOut& other) {
      return other != entity && other.type == entity.type && contains(other.text, entity.text);
    });
    if (!contained) kept.push_back(entity);
  }
  return kept;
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
  int days_on = static_cast<int>(found - kDays.begin()) - weekday_number(today);
  if (days_on <= 0) days_on += 7;
  return from_days(to_days(today) + chrono::days{days_on});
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

std::vector<DetectedDate> EntityExtraction::parse_dates(const std::vector<EntityOut>& entities,
                                                        std::vector<DetectedDate> detected_dates) const {
  if (entities.empty()) return {};
  std::vector<std::string> noted;
  for (const DetectedDate& date : detected_dates) noted.push_back(date.first);
  for (const EntityOut& entity : entities) {
    if (entity.type != kDateType) continue;
    if (std::find(noted.begin(), noted.end(), entity.text) != noted.end()) continue;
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
    detected_dates.push_back(detected(std::move(text), date));
  }
  return detected_dates;
}

std::vector<DetectedDate> EntityExtraction::filter_parsed_dates(
    const std::vector<DetectedDate>& detected_dates) {
  std::vector<DetectedDate> kept;
  for (std::size_t i = 0; i < detected_dates.size(); ++i) {
    bool contained = false;
    for (std::size_t j = 0; j < detected_dates.size() && !contained; ++j)
      contained = j != i && contains(detected_dates[j].first, detected_dates[i].first);
    if (!contained) kept.push_back(detected_dates[i]);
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
    entities.push_back(EntityOut{span.start, span.end, std::move(span.label), std::move(span.text)});
  clean_and_retype(*this, entities, out.parsed_time);

  const std::u32string subject = unicode::to_u32(lowered);
  for (const regex::Match& match : combined_pattern_.find_all(subject)) {
    const std::string expression = unicode::to_utf8(unicode::to_lower(match.text(subject)));
    if (!contains_specific_text(entities, expression))
      entities.push_back(find_substring_details(match, subject));
    if (const std::optional<french::Date> date = date_of_expression(*this, expression))
      out.parsed_datetime.push_back(detected(expression, date));
  }

  out.entities = without_contained(entities);
  out.parsed_datetime = filter_parsed_dates(parse_dates(out.entities, std::move(out.parsed_datetime)));
  out.anonymized_text = anonymized_text(lowered, out.entities);
  return out;
}

}  // namespace corvanel
