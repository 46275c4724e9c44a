#include "services/context_checked_intents.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <utility>

#include "core/service_metrics.h"
#include "services/intention_prediction.h"
#include "services/sentence_encoder.h"

namespace corvanel {

double round_to_one_decimal(float score) {
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, static_cast<double>(score),
                                     std::chars_format::fixed, 1);
  double rounded = 0.0;
  std::from_chars(text, written.ptr, rounded);
  return rounded;
}

ContextCheckedIntents::ContextCheckedIntents(std::shared_ptr<const Intent_Prediction> classifiers,
                                             std::shared_ptr<const SentenceEncoder> encoder,
                                             ContextCheckOptions options)
    : classifiers_(std::move(classifiers)),
      encoder_(std::move(encoder)),
      options_(std::move(options)) {
  if (!classifiers_) throw std::invalid_argument("intent recognition needs the classifiers");
  if (options_.ofc && !encoder_)
    throw std::invalid_argument("the out-of-context mode needs the sentence encoder");
}

std::optional<ContextCheckedIntent> ContextCheckedIntents::recognise(const std::string& input_text,
                                                                     const std::string& model,
                                                                     Detail detail) const {
  if (options_.ofc) return detect(input_text, model, detail);
  return classify(input_text, model, detail);
}

std::optional<ContextCheckedIntent> ContextCheckedIntents::classify(const std::string& input_text,
                                                                    const std::string& model,
                                                                    Detail detail) const {
  if (detail == Detail::kClassScores) {
    std::optional<ClassScores> scores = classifiers_->class_scores(model, input_text);
    if (!scores) return std::nullopt;
    std::string intent = scores->intent();
    return ContextCheckedIntent{std::move(intent), std::nullopt, std::move(scores)};
  }
  std::optional<std::string> intent = classifiers_->make_prediction(model, input_text);
  if (!intent) return std::nullopt;
  return ContextCheckedIntent{std::move(*intent), std::nullopt, std::nullopt};
}

std::optional<ContextCheckedIntent> ContextCheckedIntents::detect(const std::string& input_text,
                                                                  const std::string& model,
                                                                  Detail detail) const {
  const SimilarityResult similarity = encoder_->calculate_similarity(input_text, model);
  if (similarity.status == SimilarityStatus::kNoTable) return std::nullopt;

  // A failed query counts as similarity 0, with no label.
  const bool found = similarity.status == SimilarityStatus::kFound;
  const float score = found ? similarity.nearest.score : 0.0f;
  const std::optional<std::string>& label = similarity.nearest.label;

  ContextCheckedIntent recognition;
  recognition.similarity = score;
  const std::vector<std::string>& extra = options_.extra_intents;
  if (found && label && std::find(extra.begin(), extra.end(), *label) != extra.end()) {
    recognition.intent = *label;
  } else if (round_to_one_decimal(score) < options_.ofc_threshold) {
    recognition.intent = kOutOfContext;
  } else {
    std::optional<ContextCheckedIntent> classified = classify(input_text, model, detail);
    if (!classified) return std::nullopt;
    recognition.intent = std::move(classified->intent);
    recognition.class_scores = std::move(classified->class_scores);
  }
  service_metrics().count_ofc_decision(recognition.intent == kOutOfContext);
  return recognition;
}

}  // namespace corvanel
