#include "services/entities_extraction.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/service_metrics.h"
#include "platform/unicode/unicode.h"
#include "services/entities_hours.h"
#include "services/entities_models.h"
#include "services/service_clock.h"
#include "services/time_locale.h"

namespace corvanel {
namespace {

// The label a pipeline gives to clock times, and the type the service
// reports for it.
constexpr std::string_view kTimeLabel = "TIME";
constexpr std::string_view kHourType = "HOUR";
constexpr std::string_view kCaseNumberType = "NUM";

// Leftmost-longest runs of up to 20 digits, each optionally followed by one
// whitespace character.
constexpr std::string_view kCaseNumberExpression = R"((?:\d\s?){1,20})";

template <std::size_t N>
std::string joined(const std::array<std::string_view, N>& words, std::string_view separator) {
  std::string out;
  for (std::string_view word : words) {
    if (!out.empty()) out += separator;
    out += word;
  }
  return out;
}

template <class Text, class View>
void replace_every(Text& text, View from, View to) {
  for (std::size_t at = text.find(from); at != Text::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// kDateExpressions with the day and month tables filled in, joined into one
// alternation in their order.
std::u32string combined_date_expressions() {
  const std::string days = joined(kDays, "|");
  const std::string months = joined(kMonths, "|");
  std::string combined;
  for (std::string_view expression : kDateExpressions) {
    std::string filled(expression);
    replace_every<std::string, std::string_view>(filled, "{days}", days);
    replace_every<std::string, std::string_view>(filled, "{months}", months);
    if (!combined.empty()) combined += "|";
    combined += filled;
  }
  return with_service_classes(combined);
}

}  // namespace

std::u32string with_service_classes(std::string_view expression) {
  const std::u32string word(regex::kWordChar);
  const std::u32string boundary =
      U"(?:(?<=" + word + U")(?!" + word + U")|(?<!" + word + U")(?=" + word + U"))";
  std::u32string out = unicode::to_u32(expression);
  replace_every<std::u32string, std::u32string_view>(out, U"\\s", regex::kWhitespace);
  replace_every<std::u32string, std::u32string_view>(out, U"\\b", boundary);
  return out;
}

EntityExtraction::EntityExtraction(std::shared_ptr<const EntitiesModels> models, Clock clock)
    : models_(std::move(models)),
      clock_(clock ? std::move(clock) : local_date_time(ServiceClock{})),
      combined_pattern_(combined_date_expressions(), regex::Options{.caseless = true}),
      case_number_pattern_(with_service_classes(kCaseNumberExpression)) {
  use_french_time_locale();
}

EntityExtraction::~EntityExtraction() = default;

std::optional<ExtractedEntities> EntityExtraction::extract_entities(
    const std::string& input, const std::string& language, const std::string& model_size) const {
  const std::string pipeline_name = language + "_" + model_size;
  const ner::Pipeline* pipeline = models_->find(pipeline_name);
  if (!pipeline) return std::nullopt;
  std::vector<ner::EntitySpan> spans;
  try {
    // Labelled with a loaded pipeline's name only: caller texts never become labels.
    metrics::ScopedTimer timer(
        service_metrics().inference_seconds(ModelKind::EntityPipeline, pipeline_name));
    spans = pipeline->run(input);
  } catch (const std::exception&) {
    // A failed run answers as a pipeline that is not there.
    return std::nullopt;
  }
  ExtractedEntities out;
  out.entities.reserve(spans.size());
  for (ner::EntitySpan& span : spans) {
    std::string type = span.label == kTimeLabel ? std::string(kHourType) : std::move(span.label);
    out.entities.push_back(EntityOut{span.start, span.end, std::move(type), std::move(span.text)});
  }
  out.anonymized_text = anonymized_text(input, out.entities);
  return out;
}

std::string EntityExtraction::anonymized_text(const std::string& input,
                                              const std::vector<EntityOut>& entities) {
  std::u32string text = unicode::to_u32(input);
  for (const EntityOut& entity : entities) {
    const std::size_t start = std::min(entity.start, text.size());
    const std::size_t end = std::min(entity.end, text.size());
    if (start < end) std::fill(text.begin() + start, text.begin() + end, U'X');
  }
  return unicode::to_utf8(text);
}

std::vector<EntityOut> EntityExtraction::detect_case_numbers(const std::string& text) const {
  const std::u32string subject = unicode::to_u32(text);
  const std::vector<regex::Match> matches = case_number_pattern_.find_all(subject);
  std::vector<EntityOut> out;
  out.reserve(matches.size());
  for (const regex::Match& match : matches) {
    std::u32string digits;
    for (char32_t c : match.text(subject))
      if (!unicode::is_whitespace(c)) digits += c;
    out.push_back(EntityOut{match.whole.begin, match.whole.end, std::string(kCaseNumberType),
                            unicode::to_utf8(digits)});
  }
  return out;
}

}  // namespace corvanel

namespace corvanel {

std::string EntityExtraction::transformer_heure(const std::string& text) const {
  return corvanel::transformer_heure(text);
}

}  // namespace corvanel
