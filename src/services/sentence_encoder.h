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
// Encoder format (docs/sentence_encoder.md): a directory with model.pt
// (TorchScript, forward(input_ids int64 [N,L], attention_mask int64 [N,L])
// -> float32 [N,D]), vocab.txt and config.json ({"max_length",
// "do_lower_case"}). When nothing exists at the local path, a .tar.gz of
// such a directory is fetched from the configured hub location; it is
// used only when its SHA-256 equals the configured one, since a TorchScript
// archive carries code that runs in this process.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/intent_models_config.h"

namespace corvanel {

// N vectors of one dimension, one contiguous row-major block.
// Invariant: values.size() == rows * dim.
struct EmbeddingMatrix {
  std::size_t rows = 0;
  std::size_t dim = 0;
  std::vector<float> values;

  const float* row(std::size_t i) const { return values.data() + i * dim; }
};

// The encoder behind the detector: maps N texts (N >= 1) to N single-
// precision vectors of one length. Implementations are thread-safe.
class SentenceEmbedder {
 public:
  virtual ~SentenceEmbedder() = default;
  // One row per text, in order. Throws std::runtime_error on failure.
  virtual EmbeddingMatrix embed(const std::vector<std::string>& texts) const = 0;
};

// Where and how the encoder is fetched when nothing exists locally.
struct SentenceEncoderOptions {
  // Hub location of a .tar.gz of an encoder directory (http or https).
  // Empty: nothing is downloaded.
  std::string model_url;
  // SHA-256 of that archive, 64 hex digits (any case). Empty: nothing is
  // downloaded, whatever model_url says.
  std::string model_sha256;
  // Directory for downloaded archives (kept, named by their checksum) and
  // their temporary extraction; it must belong to this user and be writable
  // by nobody else. Empty: "<system temp dir>/corvanel_encoder_<uid>".
  std::string cache_dir;
  // Operator threads of each encoder call (inference::set_intra_op_threads,
  // a process-wide setting), applied by load_model when >= 1.
  long long inference_threads = 1;
};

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
  // nothing exists there. On any failure logs "Error loading the model:
  // {error}" and returns null; never throws.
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
  std::shared_ptr<const SentenceEmbedder> load_from_hub() const;

  std::string model_path_;
  IntentModelsConfig models_conf_;
  SentenceEncoderOptions options_;
  std::shared_ptr<const SentenceEmbedder> model_;
  std::vector<std::pair<std::string, ModelData>> models_;  // in the order of loading
  std::unordered_map<std::string, std::size_t> index_;     // name -> position in models_
};

// ---- Similarity kernel -------------------------------------------------

// out[i] = inner product of row i of `matrix` with `query` (matrix.dim
// values), for every row: one matrix-vector product. The sum of each row
// runs in a fixed order, so equal rows give equal results.
void inner_products(const EmbeddingMatrix& matrix, const float* query, float* out);

// Position of the largest of values[0..n), the first on ties
// (inference::first_max_position): a NaN similarity never wins; nullopt
// when every value is NaN (or n == 0).
std::optional<std::size_t> first_max_position(const float* values, std::size_t n);

// ---- Encoder files ------------------------------------------------------

// Loads an encoder directory (model.pt, vocab.txt, config.json). Throws
// std::runtime_error naming the file on any failure.
std::shared_ptr<const SentenceEmbedder> load_encoder_directory(const std::string& directory);

// ---- Hub archive ----------------------------------------------------------

// SHA-256 of a file as 64 lower-case hex digits. Throws std::runtime_error.
std::string sha256_file_hex(const std::string& path);

// Returns the path of a verified copy of the archive at `url` in
// `cache_dir`: a copy already there ("<sha256>.tar.gz") is used when its
// checksum matches, else the archive is downloaded and kept only when its
// SHA-256 equals `expected_sha256`. Throws std::runtime_error (bad
// checksum text, transfer error, HTTP status >= 400, checksum mismatch).
std::string fetch_verified_archive(const std::string& url, const std::string& expected_sha256,
                                   const std::string& cache_dir);

// Extracts a .tar.gz into the directory `destination` (which must exist).
// Only directories and regular files are written; entries with absolute
// names, ".." components, or that are links or special files are refused,
// and nothing is written through a symbolic link. Throws
// std::runtime_error naming the entry.
void extract_archive(const std::string& archive, const std::string& destination);

}  // namespace corvanel
