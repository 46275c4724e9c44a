#include "services/prediction_redaction.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/french/numbers/spoken_text.h"
#include "platform/ner/pipeline.h"
#include "platform/unicode/unicode.h"
#include "services/entities_extraction.h"
#include "services/entities_models.h"
#include "services/redaction_rules.h"
#include "services/values.h"
#include "utils/text.h"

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

namespace {

// The placeholders of `sources` over a text of `size` code points: one
// span per cluster of overlapping spans, typed by its first, in text order.
std::vector<RedactedSpan> placeholder_spans(std::size_t size,
                                            const std::vector<std::vector<RedactedSpan>>& sources) {
  // Each list is already in order: merging them keeps the whole linear, and
  // std::merge keeps the earlier list first at a tie.
  std::vector<RedactedSpan> spans;
  for (const std::vector<RedactedSpan>& source : sources) {
    std::vector<RedactedSpan> clamped;
    clamped.reserve(source.size());
    for (RedactedSpan span : source) {
      span.end = std::min(span.end, size);
      if (span.start < span.end) clamped.push_back(span);
    }
    std::vector<RedactedSpan> merged;
    merged.reserve(spans.size() + clamped.size());
    std::merge(spans.begin(), spans.end(), clamped.begin(), clamped.end(),
               std::back_inserter(merged), comes_before);
    spans = std::move(merged);
  }

  std::vector<RedactedSpan> clusters;
  for (std::size_t i = 0; i < spans.size();) {
    RedactedSpan cluster = spans[i];
    // Every later span that starts inside the cluster joins it.
    for (++i; i < spans.size() && spans[i].start < cluster.end; ++i)
      cluster.end = std::max(cluster.end, spans[i].end);
    clusters.push_back(cluster);
  }
  return clusters;
}

}  // namespace

std::string replace_spans(std::u32string_view text,
                          const std::vector<std::vector<RedactedSpan>>& sources) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (const RedactedSpan& cluster : placeholder_spans(text.size(), sources)) {
    out.append(text.substr(copied, cluster.start - copied));
    out.append(unicode::to_u32(placeholder(cluster.kind)));
    copied = cluster.end;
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

namespace {

// What the readers found in one text, by reader, each list in text order.
struct FoundSpans {
  std::vector<RedactedSpan> values;          // /values, but numbers
  std::vector<RedactedSpan> typed_by_rules;  // the rules' phones, addresses, codes
  std::vector<RedactedSpan> case_numbers;
  std::vector<RedactedSpan> numbers_by_rules;  // the rules' <number>
  std::vector<RedactedSpan> value_numbers;     // /values numbers of 4 digits or more
  std::vector<RedactedSpan> names;
};

// Every list of FoundSpans, in the order ties are won: a reading that names
// what it found before a bare number, a sure reading before a lenient one.
constexpr std::array<std::vector<RedactedSpan> FoundSpans::*, 6> kReaders{
    &FoundSpans::values,           &FoundSpans::typed_by_rules, &FoundSpans::case_numbers,
    &FoundSpans::numbers_by_rules, &FoundSpans::value_numbers,  &FoundSpans::names};

// The lenient readers: the rules and case numbers. `tokens` are those of
// `u32` (spoken::tokenize).
void find_lenient(std::string_view text, std::u32string_view u32, const spoken::Tokens& tokens,
                  const EntityExtraction& extraction, FoundSpans& found) {
  for (const RuleFind& rule_find : find_by_redaction_rules(tokens))
    (rule_find.span.kind == RedactedKind::kNumber ? found.numbers_by_rules : found.typed_by_rules)
        .push_back(rule_find.span);
  for (const EntityOut& number : extraction.detect_case_numbers(std::string(text))) {
    // `text` holds the digits alone, of any script.
    if (unicode::to_u32(number.text).size() < kRedactedMinimumDigits) continue;
    if (auto span = trimmed(u32, number.start, number.end, RedactedKind::kCaseNumber))
      found.case_numbers.push_back(*span);
  }
}

// The lists of `first` in kReaders order, each followed by the same list
// of `also` when given.
std::vector<std::vector<RedactedSpan>> in_tie_order(const FoundSpans& first,
                                                    const FoundSpans* also) {
  std::vector<std::vector<RedactedSpan>> sources;
  for (auto member : kReaders) {
    sources.push_back(first.*member);
    if (also) sources.push_back(also->*member);
  }
  return sources;
}

// `spans` (code points of a text) as spans of its characters `kept`
// (increasing indices into that text, `kept_text` those characters): each
// covers the kept characters that lay inside it, without whitespace at its
// ends, and vanishes when none did.
std::vector<RedactedSpan> onto_kept(const std::vector<RedactedSpan>& spans,
                                    const std::vector<std::size_t>& kept,
                                    std::u32string_view kept_text) {
  std::vector<RedactedSpan> out;
  out.reserve(spans.size());
  for (const RedactedSpan& span : spans) {
    const auto first = std::lower_bound(kept.begin(), kept.end(), span.start);
    const auto last = std::lower_bound(first, kept.end(), span.end);
    if (auto onto = trimmed(kept_text, static_cast<std::size_t>(first - kept.begin()),
                            static_cast<std::size_t>(last - kept.begin()), span.kind))
      out.push_back(*onto);
  }
  return out;
}

// What every reader finds in `text` (its code points `u32`); nothing when
// the pipeline throws.
std::optional<FoundSpans> find_spans(const SpokenValues& values, const EntityExtraction& extraction,
                                     const ner::Pipeline* pipeline, std::string_view text,
                                     std::u32string_view u32) {
  FoundSpans found;
  // One tokenization for the value readers and the rules (the value
  // readers mark the turn's linking fillers in it).
  spoken::Tokens tokens = spoken::tokenize(u32);
  // Numbers apart: a run of written digits that reads both as a number
  // and as a case number is a case number.
  std::vector<ValueType> types;
  for (const ValueKind& entry : kRedactedValueTypes) types.push_back(entry.type);
  for (const SpokenValue& value : values.read(u32, tokens, types)) {
    const auto entry = std::find_if(kRedactedValueTypes.begin(), kRedactedValueTypes.end(),
                                    [&](const ValueKind& e) { return e.type == value.type; });
    if (entry == kRedactedValueTypes.end()) continue;
    if (entry->digits_counted && digit_count(value.value) < kRedactedMinimumDigits) continue;
    if (auto span = trimmed(u32, value.start, value.end, entry->kind))
      (entry->kind == RedactedKind::kNumber ? found.value_numbers : found.values).push_back(*span);
  }

  find_lenient(text, u32, tokens, extraction, found);

  if (pipeline) {
    std::vector<ner::EntitySpan> spans;
    try {
      spans = pipeline->run(text);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    for (const ner::EntitySpan& name : spans)
      if (const auto kind = kind_of_label(name.label))
        if (auto span = trimmed(u32, name.start, name.end, *kind)) found.names.push_back(*span);
  }
  return found;
}

}  // namespace

std::string PredictionRedactor::redact(std::string_view text) const {
  const std::u32string u32 = unicode::to_u32(text);
  const auto found = find_spans(*values_, *extraction_, pipeline_, text, u32);
  if (!found) return std::string(kRedactionFailedText);
  const std::vector<std::vector<RedactedSpan>> sources = in_tie_order(*found, nullptr);
  if (std::all_of(sources.begin(), sources.end(),
                  [](const std::vector<RedactedSpan>& spans) { return spans.empty(); }))
    return std::string(text);
  return replace_spans(u32, sources);
}

std::string PredictionRedactor::redact_normalised(std::string_view said) const {
  const std::u32string u32 = unicode::to_u32(said);
  const auto found = find_spans(*values_, *extraction_, pipeline_, said, u32);
  if (!found) return std::string(kRedactionFailedText);

  // Everything below counts in the characters that normalisation keeps.
  const std::vector<std::size_t> kept = clean_text_kept(u32);
  std::u32string kept_text;
  kept_text.reserve(kept.size());
  for (const std::size_t index : kept) kept_text.push_back(u32[index]);
  FoundSpans in_said;
  for (auto member : kReaders) in_said.*member = onto_kept((*found).*member, kept, kept_text);

  const std::u32string normalised = unicode::to_lower(kept_text);  // clean_text(said)
  // Lower-casing that changes the length (as "İ" does): placeholders among
  // the kept characters, the whole lower-cased after.
  if (normalised.size() != kept_text.size())
    return unicode::to_lower(replace_spans(kept_text, in_tie_order(in_said, nullptr)));
  // Normalisation glues together what the signs it removes kept apart
  // ("12€50" becomes "1250"): the lenient readers read its result too, so
  // that nothing they would find there stays.
  FoundSpans in_normalised;
  find_lenient(unicode::to_utf8(normalised), normalised, spoken::tokenize(normalised), *extraction_,
               in_normalised);
  return replace_spans(normalised, in_tie_order(in_said, &in_normalised));
}

}  // namespace corvanel
