#include "services/sentence_encoder.h"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "core/config_loader.h"
#include "core/logging_config.h"
#include "core/service_metrics.h"
#include "platform/csv/csv.h"
#include "platform/torch/cpu_isa.h"
#include "platform/torch/tensors.h"

namespace corvanel {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const std::shared_ptr<spdlog::logger> channel =
      logging::get_logger("services.sentence_encoder");
  return channel;
}

// A training table read with one field separator, with its "text" column.
struct TrainingTable {
  csv::Table table;
  std::size_t text_column = 0;
};

// Throws when the file cannot be read as CSV or has no column "text".
TrainingTable read_training_table(const std::string& path, char delimiter) {
  csv::Table table = csv::read_table(path, delimiter);
  const std::optional<std::size_t> text = table.column("text");
  if (!text) throw std::runtime_error("no column named 'text' in " + path);
  return TrainingTable{std::move(table), *text};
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
                                 IntentModelsConfig models_conf, SentenceEncoderOptions options)
    : model_path_(std::move(sentence_encoder_model_path)),
      models_conf_(std::move(models_conf)),
      options_(std::move(options)) {}

inference::Precision encoder_precision(const SentenceEncoderOptions& options) {
  const std::string& precision = options.precision;
  if (precision == "float32") return inference::Precision::kFloat32;
  if (precision != "bfloat16")
    throw setting_error(options.config_file, "params", "encoder_precision", precision,
                        "ParamsConfig", "neither float32 nor bfloat16");
  const std::string refusal = inference::bfloat16_refusal();
  if (!refusal.empty())
    throw setting_error(
        options.config_file, "params", "encoder_precision", precision, "ParamsConfig",
        "bfloat16 cannot be used: " + refusal + "; set encoder_precision = float32");
  return inference::Precision::kBFloat16;
}

std::shared_ptr<const SentenceEmbedder> SentenceEncoder::load_model() {
  // A precision setting that cannot serve is a wrong setting: start-up stops.
  const inference::Precision precision = encoder_precision(options_);
  try {
    std::error_code ignored;
    std::shared_ptr<const SentenceEmbedder> loaded;
    if (!std::filesystem::exists(model_path_, ignored)) {
      logger()->warn("Universal Sentence Encoder Model Path does not exist, loading from URL...");
      loaded = load_encoder_from_hub(model_path_, options_, precision);
    } else {
      logger()->info("Loading Universal Sentence Encoder Model from local path {} ...",
                     model_path_);
      loaded = load_encoder_directory(model_path_, true, precision, options_.load_options);
    }
    model_ = std::move(loaded);
    return model_;
  } catch (const EncoderTokenizerMismatch& error) {
    std::error_code ignored;
    const bool local = std::filesystem::exists(model_path_, ignored);
    throw setting_error(options_.config_file, "params",
                        local ? "encoder_model_path" : "encoder_model_url",
                        local ? model_path_ : options_.model_url, "ParamsConfig", error.what());
  } catch (const std::exception& error) {
    logger()->error("Error loading the model: {}", error.what());
    return nullptr;
  }
}

void SentenceEncoder::load_datas() {
  for (const IntentModelRecord& model : models_conf_.models) {
    const std::string& train_data = model.train_data.get();
    if (model.activation.get()) _load_data_for_section(model.name, train_data);
  }
}

void SentenceEncoder::load_specific_data(const std::string& specific_model) {
  const IntentModelRecord& model = models_conf_.require(specific_model);
  const std::string& train_data = model.train_data.get();
  logger()->info("Loading data for specific model: {} ...", specific_model);
  _load_data_for_section(specific_model, train_data);
}

void SentenceEncoder::_load_data_for_section(const std::string& section,
                                             const std::string& train_data_path) {
  ModelData data;
  std::optional<TrainingTable> read;
  try {
    read = read_training_table(train_data_path, ';');
  } catch (const std::exception& first) {
    logger()->warn("Failed to load data with ';' as separator for {} from {}: {}", section,
                   train_data_path, first.what());
    try {
      read = read_training_table(train_data_path, ',');
    } catch (const std::exception& second) {
      logger()->error("Error loading data for {} from {}: {}", section, train_data_path,
                      second.what());
    }
  }
  // Every query reads the label: a table without that column can answer
  // none, so it is refused here, once, like a table that cannot be read.
  const std::optional<std::size_t> label_column = read ? read->table.column("label") : std::nullopt;
  if (read && !label_column) {
    logger()->error("Error loading data for {} from {}: no column named 'label' in {}", section,
                    train_data_path, train_data_path);
  }
  if (read && label_column) {
    const csv::Table& table = read->table;
    // The label of a sentence is that of its first row.
    std::unordered_map<std::string_view, std::size_t> first_row;
    data.sentences.reserve(table.rows.size());
    data.labels.reserve(table.rows.size());
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
      const csv::Row& row = table.rows[i];
      const std::string& text = row[read->text_column];
      const std::size_t first = first_row.try_emplace(text, i).first->second;
      const std::string& label = table.rows[first][*label_column];
      data.sentences.push_back(text);
      data.labels.push_back(label.empty() ? std::nullopt : std::optional<std::string>(label));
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
  if (data == nullptr) return SimilarityResult{SimilarityStatus::kNoTable, {}};
  if (!data->embeddings) {
    logger()->error("Embeddings for model {} not found!", model_name);
    return SimilarityResult{SimilarityStatus::kFailed, {}};
  }
  try {
    if (!model_) throw std::runtime_error("the sentence encoder is not loaded");
    const EmbeddingMatrix& matrix = *data->embeddings;
    const EmbeddingMatrix query = [&] {
      // One encoder, whichever training table the query is compared with.
      metrics::ScopedTimer timer(
          service_metrics().inference_seconds(ModelKind::SentenceEncoder, "sentence_encoder"));
      return model_->embed({input_text});
    }();
    check_shape(query, 1);
    if (query.dim != matrix.dim) {
      throw std::runtime_error("the utterance's embedding has " + std::to_string(query.dim) +
                               " values, the training embeddings " + std::to_string(matrix.dim));
    }
    std::vector<float> similarities(matrix.rows);
    inner_products(matrix, query.row(0), similarities.data());
    const std::optional<std::size_t> best =
        inference::first_max_position(similarities.data(), similarities.size());
    if (!best) throw std::runtime_error("every similarity is NaN");
    const std::size_t nearest = *best;
    return SimilarityResult{
        SimilarityStatus::kFound,
        NearestSentence{data->sentences[nearest], similarities[nearest], data->labels[nearest]}};
  } catch (const std::exception& error) {
    logger()->error("Error calculating similarity for model {}: {}", model_name, error.what());
    return SimilarityResult{SimilarityStatus::kFailed, {}};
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

}  // namespace corvanel
