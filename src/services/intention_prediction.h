#pragma once
// The intent classifier registry: from the records of the model file
// (core/intent_models_config.h), loads every active classifier or only the
// chosen one, and turns a normalised utterance into the name of one class of
// the requested classifier. Logs on "services.intention_prediction".
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/intent_models_config.h"
#include "platform/torch/module.h"
#include "services/intent_confidence.h"

namespace corvanel {

namespace tokenizer {
class Tokenizer;
}

// How far a classifier's input is padded with [PAD] (mask 0):
//  - kMaxLength: always to max_length, the format every classifier takes;
//  - kUtterance: to the utterance's own length ([CLS] pieces [SEP]) rounded
//    up to a multiple of kPaddingStep, never beyond max_length. Only for a
//    model that gives the same scores whatever its padding (it reads the
//    masked positions only): the forward pass then costs what the
//    utterance needs, not what the longest one would. The rounding keeps
//    the shapes few, so that concurrent calls often share one.
enum class InputPadding { kMaxLength, kUtterance };
inline constexpr std::size_t kPaddingStep = 8;

// Classifier input: the two tensors "input_ids" and "attention_mask", each
// 1 x length float64. Invariant: both vectors hold `length` values.
struct ClassifierInput {
  std::size_t length = 0;
  std::vector<double> input_ids;       // token ids as floating point
  std::vector<double> attention_mask;  // 1.0 for a token, 0.0 for padding

  // The two named inputs for the engine.
  std::vector<inference::NamedInput> named_inputs() const;
};

// A classifier's tokenizer and the input its family expects: the shared
// WordPiece vocabulary of the settings, or a model's own tokenizer (the
// `tokenizer` key of its section; platform/tokenizer/tokenizer.h).
class BertTokenizerWrapper {
 public:
  // `bert_model`: a vocabulary directory, a vocab.txt file, or a vocabulary
  // name looked up in the vocabulary cache (platform/wordpiece/
  // vocabulary_cache.h). Logs one line with the options in force
  // (lower-casing, accent stripping) and where they come from. Throws
  // std::runtime_error when it cannot be loaded.
  explicit BertTokenizerWrapper(const std::string& bert_model);
  // Any tokenizer, already loaded.
  explicit BertTokenizerWrapper(std::shared_ptr<const tokenizer::Tokenizer> tokenizer);

  // The begin id ([CLS] or <s>), the ids of `input_text`'s pieces (cut to
  // max_length - 2), the end id ([SEP] or </s>), then the pad id as
  // `padding` says (up to max_length by default). Throws
  // std::invalid_argument when max_length < 2. Thread-safe.
  ClassifierInput prepare_data(std::string_view input_text, std::size_t max_length,
                               InputPadding padding = InputPadding::kMaxLength) const;
  // The same input with `pieces` in place of the text's.
  ClassifierInput prepare_ids(const std::vector<std::int64_t>& pieces, std::size_t max_length,
                              InputPadding padding = InputPadding::kMaxLength) const;

  const tokenizer::Tokenizer& tokenizer() const { return *tokenizer_; }

 private:
  std::shared_ptr<const tokenizer::Tokenizer> tokenizer_;
};

// A loaded classifier.
struct LoadedClassifier {
  std::shared_ptr<const inference::TorchModule> model;
  std::vector<std::string> classes;  // in the order of the output units
  std::size_t max_length = 0;        // >= 2
  // kUtterance when the model gave the same scores on a trial at both
  // paddings (see load_classifier), else kMaxLength.
  InputPadding padding = InputPadding::kMaxLength;
  // What its scores are, from its output on the empty utterance
  // (scale_of), and its temperature (read_calibration): how class_scores'
  // confidences are computed.
  ScoreScale scale = ScoreScale::kLogits;
  Calibration calibration;
  // Its inputs' tokenizer: its own (`tokenizer` key) or the shared one.
  std::shared_ptr<const BertTokenizerWrapper> tokenizer;
};

class Intent_Prediction {
 public:
  // Loads `specific_model` alone when it is given and not empty, else every
  // active model of `models`, tokenising with `tokenizer_wrapper`. Throws on
  // any failure: ConfigError for the model file (a key the loading needs,
  // "Model '{model}' not found in the configuration file.", max_length),
  // std::runtime_error for a classifier that loads neither as
  // `path`/model.pt nor as `path` itself (with the reasons of both) or that
  // cannot classify, CalibrationError for a calibration file beside a
  // classifier that exists but cannot serve. Every classifier is loaded
  // with `load_options` (the batching and observers start-up gives), its
  // precision set from its section.
  Intent_Prediction(IntentModelsConfig models, BertTokenizerWrapper tokenizer_wrapper,
                    std::optional<std::string> specific_model = std::nullopt,
                    inference::LoadOptions load_options = {});

  // Describes every section of the model file, loaded or not, in file
  // order. Each section needs classes and a valid activation (ConfigError).
  ModelsInfo get_models_info() const;

  // The class of `text` (a normalised utterance) under `model_name`, or
  // nullopt when no such model is loaded. The scores are compared as the
  // model's own output type holds them; ties go to the first class and a
  // NaN score never wins. Throws std::runtime_error when the model fails,
  // when every score is NaN, or when its highest score lies beyond its class
  // list. Thread-safe.
  std::optional<std::string> make_prediction(const std::string& model_name,
                                             std::string_view text) const;

  // Every class score of `text` under `model_name`, with the answer that
  // make_prediction gives (ClassScores::best, same ties, same NaN rule),
  // the classifier's score scale and temperature; nullopt when no such
  // model is loaded. One forward pass, as make_prediction. Throws as
  // make_prediction does. Thread-safe.
  std::optional<ClassScores> class_scores(const std::string& model_name,
                                          std::string_view text) const;

  const std::map<std::string, LoadedClassifier>& models() const { return models_; }
  const BertTokenizerWrapper& tokenizer_wrapper() const { return tokenizer_wrapper_; }

 private:
  // Every active model. Every section, active or not, must have path,
  // classes, max_length and a valid activation: each section's keys are
  // read before its activation decides, and before the next section.
  void load_models_from_config();
  // The one named model, active or not (its activation is not read).
  void load_specific_model(const std::string& specific_model);
  // Loads one classifier and runs it on the empty utterance, at max_length
  // and padded to its own length: equal scores (same shape, each within a
  // relative 1e-5) let its calls use InputPadding::kUtterance; a model
  // that fails at the shorter length or answers differently keeps
  // max_length.
  void load_classifier(const IntentModelRecord& model);
  // The scores of `text` under a loaded classifier: one forward pass.
  inference::Matrix forward(const std::string& model_name, const LoadedClassifier& classifier,
                            std::string_view text) const;
  // The answer's position in `scores` (first row): the first of the
  // highest, a NaN never. Throws as make_prediction says.
  static std::size_t answer_position(const std::string& model_name,
                                     const LoadedClassifier& classifier,
                                     const inference::Matrix& scores);
  // The padding for a loaded model, whose scores at max_length on the empty
  // utterance are `full_scores`; logs the choice and why.
  InputPadding padding_for(const std::string& name, const inference::TorchModule& module,
                           const BertTokenizerWrapper& tokenizer, std::size_t max_length,
                           const inference::Matrix& full_scores) const;
  // A model's own tokenizer (its `tokenizer` key), or the shared one.
  // Throws ConfigError naming the key when it cannot be loaded.
  std::shared_ptr<const BertTokenizerWrapper> tokenizer_for(const IntentModelRecord& model) const;
  // For a model's own tokenizer: a trial pass whose one piece is the
  // largest id the tokenizer can give. A model whose embedding has fewer
  // rows fails it; throws ConfigError naming the key and the file.
  void probe_vocabulary(const IntentModelRecord& model, const inference::TorchModule& module,
                        const BertTokenizerWrapper& tokenizer, std::size_t max_length) const;
  // Whether a loaded model's concurrent calls share one pass: a trial pass
  // of two utterances at `padding` (the empty one and a sentence of common
  // words) against their own passes. Logs the decision once, with the
  // model's path, and sets the model's batching gauge.
  void decide_batching(const std::string& name, const inference::TorchModule& module,
                       const BertTokenizerWrapper& tokenizer, std::size_t max_length,
                       InputPadding padding) const;

  IntentModelsConfig config_;
  BertTokenizerWrapper tokenizer_wrapper_;
  inference::LoadOptions load_options_;
  std::map<std::string, LoadedClassifier> models_;  // fixed after construction
};

}  // namespace corvanel
