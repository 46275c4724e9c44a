#include "services/context_checked_intents.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <future>
#include <stdexcept>
#include <utility>

#include "core/service_metrics.h"
#include "platform/concurrency/spare_threads.h"
#include "platform/metrics/model_time.h"
#include "platform/torch/module.h"
#include "services/intention_prediction.h"
#include "services/sentence_encoder.h"

namespace corvanel {

namespace {

// The classifier's answer, with its class scores when asked; nullopt for a
// model it has not loaded.
std::optional<ContextCheckedIntent> classify(const Intent_Prediction& classifiers,
                                             const std::string& input_text,
                                             const std::string& model, Detail detail) {
  if (detail == Detail::kClassScores) {
    std::optional<ClassScores> scores = classifiers.class_scores(model, input_text);
    if (!scores) return std::nullopt;
    std::string intent = scores->intent();
    return ContextCheckedIntent{std::move(intent), std::nullopt, std::move(scores)};
  }
  std::optional<std::string> intent = classifiers.make_prediction(model, input_text);
  if (!intent) return std::nullopt;
  return ContextCheckedIntent{std::move(*intent), std::nullopt, std::nullopt};
}

// Begins the classifier's call on a spare thread when one is idle and a
// core is free; an invalid future otherwise. The task holds what it reads,
// so a caller that drops the future (the detector answered alone) may
// return at once.
std::future<std::optional<ContextCheckedIntent>> classify_beside(
    concurrency::SpareThreads* spare, std::shared_ptr<const Intent_Prediction> classifiers,
    const std::string& input_text, const std::string& model, Detail detail) {
  if (!spare || inference::calls_in_progress() >= spare->threads()) return {};
  auto promise = std::make_shared<std::promise<std::optional<ContextCheckedIntent>>>();
  std::future<std::optional<ContextCheckedIntent>> future = promise->get_future();
  const bool taken = spare->try_run(
      [promise, classifiers = std::move(classifiers), input_text, model, detail]() noexcept {
        try {
          promise->set_value(classify(*classifiers, input_text, model, detail));
        } catch (...) {
          promise->set_exception(std::current_exception());
        }
      });
  if (!taken) return {};
  return future;
}

}  // namespace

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
  return classify(*classifiers_, input_text, model, detail);
}

std::optional<ContextCheckedIntent> ContextCheckedIntents::detect(const std::string& input_text,
                                                                  const std::string& model,
                                                                  Detail detail) const {
  std::future<std::optional<ContextCheckedIntent>> beside =
      classify_beside(options_.spare_threads.get(), classifiers_, input_text, model, detail);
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
    std::optional<ContextCheckedIntent> classified;
    if (beside.valid()) {
      // The request's model time: what it waited for the call, as for a
      // gathered pass, so that overlapping calls are not counted twice.
      const metrics::ModelCallTimer waited;
      classified = beside.get();  // rethrows the classifier's error
    } else {
      classified = classify(*classifiers_, input_text, model, detail);
    }
    if (!classified) return std::nullopt;
    recognition.intent = std::move(classified->intent);
    recognition.class_scores = std::move(classified->class_scores);
  }
  service_metrics().count_ofc_decision(recognition.intent == kOutOfContext);
  return recognition;
}

}  // namespace corvanel
