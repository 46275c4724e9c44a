#pragma once
// The intent model file (conf/intent_models.ini), read once at start-up into
// one record per section. The classifier registry, the out-of-context
// detector and the /infos listing all work from these records.
//
// Each section names one model (matched exactly, case included) and gives
//   path        where the classifier is (directory with model.pt, or a
//               TorchScript file)
//   classes     class names separated by ",", each kept exactly as written
//   max_length  the classifier's input length in tokens, a whole number >= 2
//   activation  strict boolean (1, yes, true, on / 0, no, false, off, any
//               case): load it when no single model is chosen
//   train_data  path of the model's training table (out-of-context mode)
//   tokenizer   optional: the classifier's own tokenizer, a WordPiece
//               vocabulary directory (or vocab.txt) or a SentencePiece
//               `.model` file with tokenizer_config.json beside it; absent,
//               the shared vocabulary of the settings
//   precision   optional: "float32" (the default) or "bfloat16"
// Keys of DEFAULT count for every section; a missing file reads as a file
// without sections.
//
// Which keys must be present depends on who reads them and when: loading
// all active classifiers needs path, classes, max_length and activation in
// every section, the chosen classifier only its own path, classes and
// max_length; the listing needs classes and activation everywhere; the
// detector needs train_data (and activation when it loads all models). So a
// key that is missing or unreadable is not an error of the reading: the
// record keeps the error, and the operation that needs the key throws it
// (ModelKey::get), at the point of start-up where that operation runs.
//
// Errors are ConfigError, their message as the INI reader words it:
//   conf/intent_models.ini: [banque] path: required key is missing
//   conf/intent_models.ini:7: [banque] activation: not a boolean (use 1, yes, true, on or 0, no,
//   false, off): "peut-etre"
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config_loader.h"

namespace corvanel {

// One key of a model section: its value, or the configuration error that
// needing it gives (key missing, value not a boolean, bad "%" reference).
template <typename T>
class ModelKey {
 public:
  static ModelKey of(T value) {
    ModelKey key;
    key.value_ = std::move(value);
    return key;
  }
  static ModelKey fault(ConfigError error) {
    ModelKey key;
    key.error_ = std::move(error);
    return key;
  }

  // The value. Throws the ConfigError when the key could not be read.
  const T& get() const {
    if (error_) throw *error_;
    return *value_;
  }

 private:
  ModelKey() = default;
  std::optional<T> value_;  // exactly one of value_ and error_ is set
  std::optional<ConfigError> error_;
};

// One section of the model file.
struct IntentModelRecord {
  std::string name;  // the section name: the model name of requests
  ModelKey<std::string> path;
  ModelKey<std::vector<std::string>> classes;  // split_classes of the value
  // As written: it is converted (max_length_of) only when the classifier
  // has been loaded, so a bad value stops start-up after that load.
  ModelKey<std::string> max_length;
  ModelKey<bool> activation;
  ModelKey<std::string> train_data;
  // nullopt when the section has no tokenizer key.
  ModelKey<std::optional<std::string>> tokenizer =
      ModelKey<std::optional<std::string>>::of(std::nullopt);
  // As written; "float32" when absent.
  ModelKey<std::string> precision = ModelKey<std::string>::of("float32");
};

// The model file as read. Immutable once read; safe to read from any thread.
struct IntentModelsConfig {
  std::string file;                       // path as given, for messages
  std::vector<IntentModelRecord> models;  // in the order of the sections

  // The section named exactly `model`, or nullptr.
  const IntentModelRecord* find(std::string_view model) const;
  // The section named exactly `model`. Throws ConfigError "Model '{model}'
  // not found in the configuration file." (file and section set) otherwise.
  const IntentModelRecord& require(const std::string& model) const;
};

// One section of the model file as the listing of models (/infos) shows
// it, loaded or not.
struct ModelDescription {
  std::string model_name;
  bool activation = false;
  std::vector<std::string> classes;
};

// Model name -> description, in the order of the sections in the file.
using ModelsInfo = std::vector<std::pair<std::string, ModelDescription>>;

// Reads the model file at `file`. Throws ConfigError when the file breaks
// the INI reading rules (a line that is no section, key or comment, a
// section or key given twice, text that is not UTF-8); faults of single
// keys are kept in the records (see above).
IntentModelsConfig read_intent_models(const std::string& file);

// `max_length` of `model` as a whole number (parse_whole_number: optional
// sign, decimal digits). Throws ConfigError when the key is missing, is not
// a whole number, or is below 2 (no room for [CLS] and [SEP]).
std::size_t max_length_of(const IntentModelRecord& model, const std::string& file);

// Splits a `classes` value at every ",", keeping each piece as written
// ("a, b" gives "a" and " b"; "" gives one empty name).
std::vector<std::string> split_classes(std::string_view text);

}  // namespace corvanel
