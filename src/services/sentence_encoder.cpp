#include "services/sentence_encoder.h"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/logging_config.h"
#include "platform/ini/ini_file.h"
#include "platform/torch/engine.h"
#include "services/intention_prediction.h"

namespace corvanel {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const std::shared_ptr<spdlog::logger> channel =
      logging::get_logger("services.sentence_encoder");
  return channel;
}

// Reads a training table with one field separator. Throws when the file
// cannot be read as CSV or has no column "text".
std::pair<std::vector<std::string>, csv::Table> read_training_table(const std::string& path,
                                                                    char delimiter) {
  csv::Table table = csv::read_table(path, delimiter);
  const std::optional<std::size_t> text = table.column("text");
  if (!text) throw std::runtime_error("no column named 'text' in " + path);
  std::vector<std::string> sentences;
  sentences.reserve(table.rows.size());
  for (const csv::Row& row : table.rows) sentences.push_back(row[*text]);
  return {std::move(sentences), std::move(table)};
}

// Throws when `matrix` is not `rows` vectors of one non-zero dimension.
void check_shape(const EmbeddingMatrix& matrix, std::size_t rows) {
  if (matrix.rows != rows || matrix.dim == 0 || matrix.values.size() != rows * matrix.dim) {
    throw std::runtime_error("the encoder returned " + std::to_string(matrix.rows) + " x " +
                             std::to_string(matrix.dim) + " values for " + std::to_string(rows) +
                             " texts");
  }
}

}  // namespace

SentenceEncoder::SentenceEncoder(std::string sentence_encoder_model_path,
                                 std::string models_conf, SentenceEncoderOptions options)
    : model_path_(std::move(sentence_encoder_model_path)),
      models_conf_(std::move(models_conf)),
      options_(std::move(options)) {}

std::shared_ptr<const SentenceEmbedder> SentenceEncoder::load_model() {
  try {
    if (options_.inference_threads >= 1) {
      inference::set_intra_op_threads(static_cast<int>(options_.inference_threads));
    }
    std::error_code ignored;
    std::shared_ptr<const SentenceEmbedder> loaded;
    if (!std::filesystem::exists(model_path_, ignored)) {
      logger()->warn("Universal Sentence Encoder Model Path does not exist, loading from URL...");
      loaded = load_from_hub();
    } else {
      logger()->info("Loading Universal Sentence Encoder Model from local path {} ...", model_path_);
      loaded = load_encoder_directory(model_path_);
    }
    model_ = std::move(loaded);
    return model_;
  } catch (const std::exception& error) {
    logger()->error("Error loading the model: {}", error.what());
    return nullptr;
  }
}

void SentenceEncoder::load_datas() {
  const ini::IniFile file = ini::IniFile::read(models_conf_);
  for (const std::string& section : file.sections()) {
    const std::string train_data = file.require(section, "train_data");
    const bool active = file.require_bool(section, "activation");
    if (active) _load_data_for_section(section, train_data);
  }
}

void SentenceEncoder::load_specific_data(const std::string& specific_model) {
  const ini::IniFile file = ini::IniFile::read(models_conf_);
  if (!file.has_section(specific_model)) {
    throw std::runtime_error("Model '" + specific_model + "' not found in the configuration file.");
  }
  const std::string train_data = file.require(specific_model, "train_data");
  logger()->info("Loading data for specific model: {} ...", specific_model);
  _load_data_for_section(specific_model, train_data);
}

void SentenceEncoder::_load_data_for_section(const std::string& section,
                                             const std::string& train_data_path) {
  ModelData data;
  try {
    std::tie(data.sentences, data.dataset) = read_training_table(train_data_path, ';');
  } catch (const std::exception& first) {
    logger()->warn("Failed to load data with ';' as separator for {} from {}: {}", section,
                   train_data_path, first.what());
    try {
      std::tie(data.sentences, data.dataset) = read_training_table(train_data_path, ',');
    } catch (const std::exception& second) {
      logger()->error("Error loading data for {} from {}: {}", section, train_data_path,
                      second.what());
      data = ModelData{};
    }
  }
  const auto [it, inserted] = index_.emplace(section, models_.size());
  if (inserted) {
    models_.emplace_back(section, std::move(data));
  } else {
    models_[it->second].second = std::move(data);
  }
}

void SentenceEncoder::embeddings() {
  if (!model_) {
    logger()->error("Model is not loaded!");
    return;
  }
  for (auto& [name, data] : models_) {
    if (data.sentences.empty()) {
      logger()->warn("No training data available for {}", name);
      continue;
    }
    try {
      // An empty cell is a missing value, not a text: it cannot be embedded.
      for (std::size_t i = 0; i < data.sentences.size(); ++i) {
        if (data.sentences[i].empty()) {
          throw std::runtime_error("the \"text\" cell of data row " + std::to_string(i + 1) +
                                   " is empty");
        }
      }
      EmbeddingMatrix matrix = model_->embed(data.sentences);
      check_shape(matrix, data.sentences.size());
      data.embeddings = std::move(matrix);
      logger()->info("Embeddings for {} calculated successfully.", name);
    } catch (const std::exception& error) {
      logger()->error("Error calculating embeddings for {}: {}", name, error.what());
    }
  }
}

SimilarityResult SentenceEncoder::calculate_similarity(const std::string& input_text,
                                                       const std::string& model_name) const {
  const ModelData* data = find(model_name);
  if (data == nullptr) return SimilarityResult{std::string(kModelNotExist), 0.0f, std::nullopt};
  if (!data->embeddings) {
    logger()->error("Embeddings for model {} not found!", model_name);
    return SimilarityResult{};
  }
  try {
    if (!model_) throw std::runtime_error("the sentence encoder is not loaded");
    const EmbeddingMatrix& matrix = *data->embeddings;
    const EmbeddingMatrix query = model_->embed({input_text});
    check_shape(query, 1);
    if (query.dim != matrix.dim) {
      throw std::runtime_error("the utterance's embedding has " + std::to_string(query.dim) +
                               " values, the training embeddings " + std::to_string(matrix.dim));
    }
    std::vector<float> similarities(matrix.rows);
    inner_products(matrix, query.row(0), similarities.data());
    const std::optional<std::size_t> best =
        first_max_position(similarities.data(), similarities.size());
    if (!best) throw std::runtime_error("every similarity is NaN");
    const std::size_t nearest = *best;
    const std::string& sentence = data->sentences[nearest];

    const csv::Table& table = data->dataset;
    const std::optional<std::size_t> label_column = table.column("label");
    if (!label_column) throw std::runtime_error("the training table has no column named 'label'");
    const std::size_t text_column = *table.column("text");
    std::optional<std::string> label = std::string();
    for (const csv::Row& row : table.rows) {
      if (row[text_column] == sentence) {
        const std::string& cell = row[*label_column];
        label = cell.empty() ? std::nullopt : std::optional<std::string>(cell);
        break;
      }
    }
    return SimilarityResult{sentence, similarities[nearest], std::move(label)};
  } catch (const std::exception& error) {
    logger()->error("Error calculating similarity for model {}: {}", model_name, error.what());
    return SimilarityResult{};
  }
}

void SentenceEncoder::set_model(std::shared_ptr<const SentenceEmbedder> model) {
  model_ = std::move(model);
}

const std::vector<std::string>* SentenceEncoder::data_for_training(
    const std::string& model_name) const {
  const ModelData* data = find(model_name);
  return data == nullptr ? nullptr : &data->sentences;
}

const EmbeddingMatrix* SentenceEncoder::data_embeddings(const std::string& model_name) const {
  const ModelData* data = find(model_name);
  return data == nullptr || !data->embeddings ? nullptr : &*data->embeddings;
}

std::vector<std::string> SentenceEncoder::loaded_models() const {
  std::vector<std::string> names;
  names.reserve(models_.size());
  for (const auto& entry : models_) names.push_back(entry.first);
  return names;
}

const SentenceEncoder::ModelData* SentenceEncoder::find(const std::string& model_name) const {
  const auto it = index_.find(model_name);
  return it == index_.end() ? nullptr : &models_[it->second].second;
}

std::shared_ptr<const SentenceEmbedder> SentenceEncoder::load_from_hub() const {
  if (options_.model_url.empty()) {
    throw std::runtime_error("nothing exists at '" + model_path_ +
                             "' and no encoder_model_url is configured");
  }
  if (options_.model_sha256.empty()) {
    throw std::runtime_error("encoder_model_url is set but encoder_model_sha256 is not: "
                             "an archive that cannot be checked is not downloaded");
  }
  namespace fs = std::filesystem;
  const fs::path cache = options_.cache_dir.empty()
                             ? fs::temp_directory_path() /
                                   ("corvanel_encoder_" + std::to_string(::geteuid()))
                             : fs::path(options_.cache_dir);
  const std::string archive =
      fetch_verified_archive(options_.model_url, options_.model_sha256, cache.string());

  // A fresh directory of our own for this extraction, removed once the
  // encoder is in memory.
  std::string pattern = (fs::canonical(cache) / "extract_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(),
                            "cannot create an extraction directory in " + cache.string());
  }
  const fs::path destination = pattern;
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{destination};

  extract_archive(archive, destination.string());
  // The encoder directory is the archive's top level or its one top-level
  // directory.
  fs::path root = destination;
  if (!fs::exists(root / "model.pt")) {
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(destination)) {
      entries.push_back(entry.path());
    }
    if (entries.size() != 1 || !fs::is_directory(entries[0]) ||
        !fs::exists(entries[0] / "model.pt")) {
      throw std::runtime_error("the archive from " + options_.model_url +
                               " holds no model.pt at its top level or in its one top-level "
                               "directory");
    }
    root = entries[0];
  }
  return load_encoder_directory(root.string());
}

}  // namespace corvanel
