// The encoder directory: a TorchScript model run by the inference engine
// over the word pieces of its own vocabulary.

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "platform/torch/engine.h"
#include "platform/wordpiece/model_config.h"
#include "platform/wordpiece/tokenizer.h"
#include "services/sentence_encoder_loading.h"

namespace corvanel {

namespace {

// Texts per forward pass: bounds the memory of one pass (attention grows
// with rows x length^2) while the caller still makes one call per table.
constexpr std::size_t kBatchRows = 64;

class TorchSentenceEmbedder : public SentenceEmbedder {
 public:
  TorchSentenceEmbedder(std::unique_ptr<inference::TorchModule> module,
                        wordpiece::WordPieceTokenizer tokenizer, std::size_t max_length)
      : module_(std::move(module)), tokenizer_(std::move(tokenizer)), max_length_(max_length) {}

  EmbeddingMatrix embed(const std::vector<std::string>& texts) const override {
    if (texts.empty()) throw std::invalid_argument("no text to embed");
    EmbeddingMatrix result;
    result.rows = texts.size();
    for (std::size_t first = 0; first < texts.size(); first += kBatchRows) {
      const std::size_t count = std::min(kBatchRows, texts.size() - first);
      const inference::Matrix out = forward(texts, first, count);
      if (out.shape.size() != 2 || out.rows != count || out.cols == 0 ||
          (result.dim != 0 && out.cols != result.dim)) {
        std::string shape;
        for (std::int64_t d : out.shape) shape += (shape.empty() ? "" : ", ") + std::to_string(d);
        throw std::runtime_error(module_->path() + " returned a tensor of shape [" + shape +
                                 "] for " + std::to_string(count) +
                                 " texts; expected one vector per text");
      }
      if (result.dim == 0) {
        result.dim = out.cols;
        result.values.reserve(texts.size() * result.dim);
      }
      // The engine holds the float32 output exactly in double precision.
      std::transform(out.values.begin(), out.values.end(), std::back_inserter(result.values),
                     [](double value) { return static_cast<float>(value); });
    }
    return result;
  }

 private:
  // One forward pass over texts[first, first + count): [CLS], the word
  // pieces cut to max_length - 2, [SEP], padded to the longest row.
  inference::Matrix forward(const std::vector<std::string>& texts, std::size_t first,
                            std::size_t count) const {
    std::vector<std::vector<std::int64_t>> rows;
    rows.reserve(count);
    std::size_t length = 0;
    for (std::size_t i = first; i < first + count; ++i) {
      std::vector<std::int64_t> pieces = tokenizer_.encode(texts[i]);
      if (pieces.size() > max_length_ - 2) pieces.resize(max_length_ - 2);
      std::vector<std::int64_t> ids;
      ids.reserve(pieces.size() + 2);
      ids.push_back(tokenizer_.cls_id());
      ids.insert(ids.end(), pieces.begin(), pieces.end());
      ids.push_back(tokenizer_.sep_id());
      length = std::max(length, ids.size());
      rows.push_back(std::move(ids));
    }
    std::vector<std::int64_t> input_ids(count * length, tokenizer_.pad_id());
    std::vector<std::int64_t> attention_mask(count * length, 0);
    for (std::size_t r = 0; r < count; ++r) {
      std::copy(rows[r].begin(), rows[r].end(), input_ids.begin() + r * length);
      std::fill_n(attention_mask.begin() + r * length, rows[r].size(), 1);
    }
    const std::vector<std::int64_t> shape = {static_cast<std::int64_t>(count),
                                             static_cast<std::int64_t>(length)};
    return module_->forward({{"input_ids", shape, std::move(input_ids)},
                             {"attention_mask", shape, std::move(attention_mask)}});
  }

  std::unique_ptr<inference::TorchModule> module_;
  wordpiece::WordPieceTokenizer tokenizer_;
  std::size_t max_length_;
};

}  // namespace

std::shared_ptr<const SentenceEmbedder> load_encoder_directory(const std::string& directory) {
  namespace fs = std::filesystem;
  const fs::path root(directory);
  if (!fs::is_directory(root)) {
    throw std::runtime_error(directory +
                             " is not a directory (expected model.pt, vocab.txt and "
                             "config.json in it)");
  }
  const wordpiece::ModelInputConfig config =
      wordpiece::read_model_input_config((root / "config.json").string(), 2);
  const std::string vocab = (root / "vocab.txt").string();
  if (!fs::is_regular_file(vocab)) throw std::runtime_error("cannot read " + vocab);
  std::optional<wordpiece::WordPieceTokenizer> tokenizer;
  try {
    tokenizer.emplace(wordpiece::WordPieceTokenizer::read_vocabulary(vocab), config.tokenizer);
  } catch (const std::invalid_argument& error) {
    throw std::runtime_error(vocab + ": " + error.what());
  }
  std::unique_ptr<inference::TorchModule> module =
      inference::TorchModule::load((root / "model.pt").string());
  return std::make_shared<TorchSentenceEmbedder>(std::move(module), std::move(*tokenizer),
                                                 config.max_length);
}

}  // namespace corvanel
