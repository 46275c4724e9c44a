#pragma once
// SentenceEncoder: the out-of-context detector. For every loaded intent
// model it keeps the model's training sentences, their labels and their
// sentence embeddings (computed once at start-up); a query embeds one
// normalised utterance and returns the nearest training sentence, its
// similarity (inner product) and its label.
//
// Start-up calls, in this order: the constructor, load_model, then
// load_specific_data (one chosen model) or load_datas (all active models),
// then embeddings. Afterwards nothing changes: calculate_similarity is
// const and may be called from any thread.
//
// Logs on "services.sentence_encoder".
//
// The encoder itself is loaded by services/sentence_encoder_loading.h (an
// encoder directory, or the hub archive); its embeddings and the
// similarity kernel are services/sentence_encoder_similarity.h. Its
// operator threads are the inference engine's, set once at start-up.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/intent_models_config.h"
#include "services/sentence_encoder_loading.h"
#include "services/sentence_encoder_similarity.h"

namespace corvanel {

// The training sentence nearest to an utterance.
struct NearestSentence {
  std::string sentence;
  float score = 0.0f;  // inner product of the two embeddings
  // The "label" cell of the first row whose "text" is `sentence`; nullopt
  // when that cell is empty (a missing value).
  std::optional<std::string> label;
};

// What a similarity query gives.
enum class SimilarityStatus {
  kFound,    // `nearest` holds the answer
  kNoTable,  // start-up loaded no training table under that model name
  kFailed,   // the model has no embeddings, or the query failed (logged)
};

struct SimilarityResult {
  SimilarityStatus status = SimilarityStatus::kFailed;
  NearestSentence nearest;  // meaningful only when status is kFound
};

class SentenceEncoder {
 public:
  // Keeps the encoder's path, the model file's records and the options; no
  // model, no tables.
  SentenceEncoder(std::string sentence_encoder_model_path, IntentModelsConfig models,
                  SentenceEncoderOptions options = {});

  // Loads the encoder from the local path, or from the hub location when
  // nothing exists there. On a failure logs "Error loading the model:
  // {error}" and returns null; but a tokenizer that gives ids the model
  // cannot read (EncoderTokenizerMismatch) is a wrong setting: throws
  // ConfigError naming encoder_model_path (or encoder_model_url) of
  // [params], the tokenizer file and the model.
  std::shared_ptr<const SentenceEmbedder> load_model();

  // Loads the training table of every active section of the model file.
  // Each section, active or not, needs train_data and a valid activation
  // (ConfigError), read in that order, section by section.
  void load_datas();
  // Loads the table of the one named section, active or not. Throws
  // ConfigError "Model '{model}' not found in the configuration file." when
  // no section bears that name, or when it has no train_data.
  void load_specific_data(const std::string& specific_model);
  // Reads one table (";" first, then ","). When neither gives a table with a
  // "text" column, or the table has no "label" column, logs the error and
  // stores an empty table under `section`: the model then has no
  // embeddings. Never throws.
  void _load_data_for_section(const std::string& section, const std::string& train_data_path);

  // Embeds each loaded table in one encoder call. Failures are logged and
  // leave that model (or, without a model, every model) without embeddings.
  void embeddings();

  // The nearest training sentence of `model_name` for `input_text`; ties go
  // to the earlier sentence, a sentence whose similarity is NaN is never the
  // nearest, and a query whose every similarity is NaN is a failed query.
  // Never throws; failures are logged. Thread-safe.
  SimilarityResult calculate_similarity(const std::string& input_text,
                                        const std::string& model_name) const;

  // Uses an encoder that is already loaded instead of load_model (tests,
  // benchmarks). Call before embeddings.
  void set_model(std::shared_ptr<const SentenceEmbedder> model);

  const std::shared_ptr<const SentenceEmbedder>& model() const { return model_; }
  // Training sentences of a model (nullptr when no table was loaded for it).
  const std::vector<std::string>* data_for_training(const std::string& model_name) const;
  // Embeddings of a model (nullptr when it has none).
  const EmbeddingMatrix* data_embeddings(const std::string& model_name) const;
  // Model names with a table entry, in the order of loading.
  std::vector<std::string> loaded_models() const;

 private:
  // One model's training table. Invariant: labels.size() ==
  // sentences.size(); both empty for a table that could not be used.
  struct ModelData {
    std::vector<std::string> sentences;  // column "text", table order
    // labels[i]: the "label" cell of the first row whose text is
    // sentences[i] (nullopt for an empty cell), found once at loading.
    std::vector<std::optional<std::string>> labels;
    std::optional<EmbeddingMatrix> embeddings;  // row i embeds sentences[i]
  };

  const ModelData* find(const std::string& model_name) const;

  std::string model_path_;
  IntentModelsConfig models_conf_;
  SentenceEncoderOptions options_;
  std::shared_ptr<const SentenceEmbedder> model_;
  std::vector<std::pair<std::string, ModelData>> models_;  // in the order of loading
  std::unordered_map<std::string, std::size_t> index_;     // name -> position in models_
};

}  // namespace corvanel
