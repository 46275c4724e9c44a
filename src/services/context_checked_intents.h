#pragma once
// The intent classifiers with the out-of-context decision in front of them:
// ContextCheckedIntents answers one normalised utterance under one intent
// model, in either mode.
//  - Out-of-context mode off: the classifier answers.
//  - On: the detector finds the nearest training sentence. A label that is
//    one of the extra intents is the answer; else a similarity that, rounded
//    to one decimal, lies below ofc_threshold gives "ofc"; else the
//    classifier answers.
// Built once at start-up from objects that never change afterwards;
// recognise is const and may be called from any thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/intent_confidence.h"

namespace corvanel::concurrency {
class SpareThreads;
}

namespace corvanel {

class Intent_Prediction;
class SentenceEncoder;

// The answer given when the utterance lies outside the model's training data.
inline constexpr const char* kOutOfContext = "ofc";

struct ContextCheckOptions {
  bool ofc = false;                        // the out-of-context mode
  double ofc_threshold = 0.0;              // compared with the similarity rounded to one decimal
  std::vector<std::string> extra_intents;  // labels the detector answers directly
  // In the out-of-context mode, the classifier's call may begin on one of
  // these threads while the detector's runs on the caller's, when one is
  // idle and fewer model calls are in progress than there are such threads
  // (a core would otherwise idle). The answer is the same; its time is the
  // longer of the two calls instead of their sum. Its result is dropped when
  // the detector answers alone. Null: one call after the other.
  std::shared_ptr<concurrency::SpareThreads> spare_threads;
};

// What a caller wants beside the answer.
enum class Detail {
  kIntent,       // the answer alone
  kClassScores,  // also every class score, when the classifier answers
};

struct ContextCheckedIntent {
  std::string intent;  // a class of the model, an extra intent or "ofc"
  // Similarity with the nearest training sentence in the out-of-context
  // mode (0 when the detector's query failed); absent with the mode off.
  std::optional<float> similarity;
  // With Detail::kClassScores, when the classifier gave the answer; absent
  // when the detector decided alone ("ofc" or an extra intent).
  std::optional<ClassScores> class_scores;
};

class ContextCheckedIntents {
 public:
  // `classifiers` must not be null; `encoder` must not be null when
  // options.ofc is set. Throws std::invalid_argument otherwise.
  ContextCheckedIntents(std::shared_ptr<const Intent_Prediction> classifiers,
                        std::shared_ptr<const SentenceEncoder> encoder,
                        ContextCheckOptions options);

  // The answer for `input_text` (already normalised) under `model`, or
  // nothing when no classifier or training table is loaded under that
  // name. Throws std::runtime_error when the classifier fails.
  // With Detail::kClassScores, the classifier's call gives every class
  // score (Intent_Prediction::class_scores), with the same answer.
  std::optional<ContextCheckedIntent> recognise(const std::string& input_text,
                                                const std::string& model,
                                                Detail detail = Detail::kIntent) const;

 private:
  std::optional<ContextCheckedIntent> detect(const std::string& input_text,
                                             const std::string& model, Detail detail) const;

  std::shared_ptr<const Intent_Prediction> classifiers_;
  std::shared_ptr<const SentenceEncoder> encoder_;
  ContextCheckOptions options_;
};

// The similarity rounded to one decimal, as compared with ofc_threshold:
// the number that its text with one digit after the point denotes. That
// text is the exact single-precision value rounded to the nearest tenth, a
// tie going to the even digit (0.25 -> 0.2, 0.75 -> 0.8, and the float
// nearest to 0.65, just below it, -> 0.6).
double round_to_one_decimal(float score);

}  // namespace corvanel
