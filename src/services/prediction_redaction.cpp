#include "services/prediction_redaction.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/ner/pipeline.h"
#include "platform/unicode/unicode.h"
#include "services/entities_extraction.h"
#include "services/entities_models.h"
#include "services/values.h"

namespace corvanel {
namespace {

struct KindPlaceholder {
  RedactedKind kind;
  std::string_view text;
};

// In RedactedKind order.
constexpr std::array<KindPlaceholder, 10> kPlaceholders{{
    {RedactedKind::kPhone, "<phone>"},
    {RedactedKind::kEmail, "<email>"},
    {RedactedKind::kAmount, "<amount>"},
    {RedactedKind::kCode, "<code>"},
    {RedactedKind::kPostalCode, "<postal_code>"},
    {RedactedKind::kNumber, "<number>"},
    {RedactedKind::kCaseNumber, "<case>"},
    {RedactedKind::kPerson, "<per>"},
    {RedactedKind::kLocation, "<loc>"},
    {RedactedKind::kOrganisation, "<org>"},
}};

struct ValueKind {
  ValueType type;
  RedactedKind kind;
  bool digits_counted;  // replaced only with kRedactedMinimumDigits digits or more
};

// The /values types that say who a caller is or how to reach them. Ordinals,
// percentages, durations and yes or no are left: they say what the caller
// wants, not who they are.
constexpr std::array<ValueKind, 6> kRedactedValueTypes{{
    {ValueType::kPhone, RedactedKind::kPhone, false},
    {ValueType::kEmail, RedactedKind::kEmail, false},
    {ValueType::kAmount, RedactedKind::kAmount, false},
    {ValueType::kCode, RedactedKind::kCode, false},
    {ValueType::kPostalCode, RedactedKind::kPostalCode, false},
    {ValueType::kNumber, RedactedKind::kNumber, true},
}};

struct LabelKind {
  std::string_view label;
  RedactedKind kind;
};

// Pipeline labels of people, places and organisations, as French and
// English pipelines name them. Other labels (DATE, MISC...) stay.
constexpr std::array<LabelKind, 5> kRedactedLabels{{
    {"PER", RedactedKind::kPerson},
    {"PERSON", RedactedKind::kPerson},
    {"LOC", RedactedKind::kLocation},
    {"GPE", RedactedKind::kLocation},
    {"ORG", RedactedKind::kOrganisation},
}};

std::optional<RedactedKind> kind_of_label(std::string_view label) {
  for (const LabelKind& entry : kRedactedLabels)
    if (entry.label == label) return entry.kind;
  return std::nullopt;
}

std::size_t digit_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

// Spans hold no whitespace at their ends: "dossier 48213 svp" keeps the
// blank after the case number its reader counts in.
std::optional<RedactedSpan> trimmed(std::u32string_view text, std::size_t start, std::size_t end,
                                    RedactedKind kind) {
  end = std::min(end, text.size());
  while (start < end && unicode::is_whitespace(text[start])) ++start;
  while (end > start && unicode::is_whitespace(text[end - 1])) --end;
  if (start >= end) return std::nullopt;
  return RedactedSpan{start, end, kind};
}

// Start first, then the longest: the order the sweep of replace_spans needs.
bool comes_before(const RedactedSpan& a, const RedactedSpan& b) {
  return a.start != b.start ? a.start < b.start : a.end > b.end;
}

std::string loaded_list(const EntitiesModels& models) {
  std::string out;
  for (const std::string& name : models.get_loaded_models()) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out.empty() ? "none" : out;
}

}  // namespace

std::string_view placeholder(RedactedKind kind) {
  return kPlaceholders[static_cast<std::size_t>(kind)].text;
}

std::string replace_spans(std::u32string_view text,
                          const std::vector<std::vector<RedactedSpan>>& sources) {
  // Each list is already in order: merging them keeps the whole linear, and
  // std::merge keeps the earlier list first at a tie.
  std::vector<RedactedSpan> spans;
  for (const std::vector<RedactedSpan>& source : sources) {
    std::vector<RedactedSpan> clamped;
    clamped.reserve(source.size());
    for (RedactedSpan span : source) {
      span.end = std::min(span.end, text.size());
      if (span.start < span.end) clamped.push_back(span);
    }
    std::vector<RedactedSpan> merged;
    merged.reserve(spans.size() + clamped.size());
    std::merge(spans.begin(), spans.end(), clamped.begin(), clamped.end(),
               std::back_inserter(merged), comes_before);
    spans = std::move(merged);
  }

  std::u32string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t i = 0; i < spans.size();) {
    const RedactedSpan& first = spans[i];
    std::size_t end = first.end;
    // Every later span that starts inside the cluster joins it.
    for (++i; i < spans.size() && spans[i].start < end; ++i) end = std::max(end, spans[i].end);
    out.append(text.substr(copied, first.start - copied));
    out.append(unicode::to_u32(placeholder(first.kind)));
    copied = end;
  }
  out.append(text.substr(copied));
  return unicode::to_utf8(out);
}

PredictionRedactor::PredictionRedactor(std::shared_ptr<const SpokenValues> values,
                                       std::shared_ptr<const EntityExtraction> extraction,
                                       std::string entities_model)
    : values_(std::move(values)),
      extraction_(std::move(extraction)),
      entities_model_(std::move(entities_model)) {
  if (!values_ || !extraction_)
    throw std::invalid_argument("the value reader and the entity extractor are needed");
  if (entities_model_.empty()) return;
  pipeline_ = extraction_->models().find(entities_model_);
  if (!pipeline_)
    throw std::invalid_argument("no named-entity pipeline '" + entities_model_ +
                                "' is loaded (loaded: " + loaded_list(extraction_->models()) + ")");
}

std::string PredictionRedactor::redact(std::string_view text) const {
  const std::u32string u32 = unicode::to_u32(text);

  // Numbers apart: a run of written digits that reads both as a number
  // and as a case number is a case number.
  std::vector<RedactedSpan> values;
  std::vector<RedactedSpan> numbers;
  {
    std::vector<ValueType> types;
    for (const ValueKind& entry : kRedactedValueTypes) types.push_back(entry.type);
    for (const SpokenValue& value : values_->read(text, types)) {
      const auto entry = std::find_if(kRedactedValueTypes.begin(), kRedactedValueTypes.end(),
                                      [&](const ValueKind& e) { return e.type == value.type; });
      if (entry == kRedactedValueTypes.end()) continue;
      if (entry->digits_counted && digit_count(value.value) < kRedactedMinimumDigits) continue;
      if (auto span = trimmed(u32, value.start, value.end, entry->kind))
        (entry->kind == RedactedKind::kNumber ? numbers : values).push_back(*span);
    }
  }

  std::vector<RedactedSpan> case_numbers;
  for (const EntityOut& found : extraction_->detect_case_numbers(std::string(text))) {
    // `text` holds the digits alone, of any script.
    if (unicode::to_u32(found.text).size() < kRedactedMinimumDigits) continue;
    if (auto span = trimmed(u32, found.start, found.end, RedactedKind::kCaseNumber))
      case_numbers.push_back(*span);
  }

  std::vector<RedactedSpan> names;
  if (pipeline_) {
    std::vector<ner::EntitySpan> spans;
    try {
      spans = pipeline_->run(text);
    } catch (const std::exception&) {
      return std::string(kRedactionFailedText);
    }
    for (const ner::EntitySpan& found : spans)
      if (const auto kind = kind_of_label(found.label))
        if (auto span = trimmed(u32, found.start, found.end, *kind)) names.push_back(*span);
  }

  if (values.empty() && case_numbers.empty() && numbers.empty() && names.empty())
    return std::string(text);
  return replace_spans(u32, {values, case_numbers, numbers, names});
}

}  // namespace corvanel
