// The encoder directory: a TorchScript model run by the inference engine
// over the pieces of its own tokenizer (a WordPiece vocabulary or a
// SentencePiece model).

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iterator>
#include <stdexcept>

#include "core/logging_config.h"
#include "platform/tokenizer/tokenizer.h"
#include "platform/torch/module.h"
#include "platform/wordpiece/model_config.h"
#include "platform/wordpiece/tokenizer.h"
#include "services/sentence_encoder_loading.h"

namespace corvanel {

namespace {

namespace fs = std::filesystem;

std::shared_ptr<spdlog::logger> logger() {
  static const std::shared_ptr<spdlog::logger> channel =
      logging::get_logger("services.sentence_encoder");
  return channel;
}

// Texts per forward pass: bounds the memory of one pass (attention grows
// with rows x length^2) while the caller still makes one call per table.
constexpr std::size_t kBatchRows = 64;

// The names a SentencePiece model may have in an encoder directory, in the
// order they are looked for (the first is what CamemBERT and XLM-R ship).
constexpr std::array<const char*, 2> kSentencePieceFiles = {"sentencepiece.bpe.model", "spm.model"};

// What the form check at load runs: the empty text, a short sentence, and
// two rows of different lengths in one pass (so that padding is tried).
const std::vector<std::vector<std::string>> kTrialTexts = {
    {""},
    {"je voudrais payer ma facture"},
    {"bonjour", "je voudrais parler à un conseiller demain matin"},
};

class TorchSentenceEmbedder : public SentenceEmbedder {
 public:
  TorchSentenceEmbedder(std::unique_ptr<inference::TorchModule> module,
                        std::shared_ptr<const tokenizer::Tokenizer> tokenizer,
                        std::size_t max_length)
      : module_(std::move(module)), tokenizer_(std::move(tokenizer)), max_length_(max_length) {}

  EmbeddingMatrix embed(const std::vector<std::string>& texts) const override {
    if (texts.empty()) throw std::invalid_argument("no text to embed");
    EmbeddingMatrix result;
    result.rows = texts.size();
    for (std::size_t first = 0; first < texts.size(); first += kBatchRows) {
      const std::size_t count = std::min(kBatchRows, texts.size() - first);
      const inference::Matrix out = module_->forward(inputs(texts, first, count));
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

  const tokenizer::Tokenizer* tokenizer() const override { return tokenizer_.get(); }

  // The inputs of one forward pass over texts[first, first + count): each
  // row is begin ([CLS] or <s>), the text's pieces cut to max_length - 2,
  // end ([SEP] or </s>), padded with the pad id to the longest row.
  std::vector<inference::NamedInput> inputs(const std::vector<std::string>& texts,
                                            std::size_t first, std::size_t count) const {
    std::vector<std::vector<std::int64_t>> rows;
    rows.reserve(count);
    for (std::size_t i = first; i < first + count; ++i) {
      std::vector<std::int64_t> pieces = tokenizer_->encode(texts[i]);
      if (pieces.size() > max_length_ - 2) pieces.resize(max_length_ - 2);
      rows.push_back(std::move(pieces));
    }
    return framed(rows);
  }

  // Rows of piece ids framed and padded as inputs() frames a text's pieces.
  std::vector<inference::NamedInput> framed(
      const std::vector<std::vector<std::int64_t>>& pieces) const {
    const tokenizer::SpecialIds& special = tokenizer_->special_ids();
    const std::size_t count = pieces.size();
    std::size_t length = 0;
    for (const auto& row : pieces) length = std::max(length, row.size() + 2);
    std::vector<std::int64_t> input_ids(count * length, special.pad);
    std::vector<std::int64_t> attention_mask(count * length, 0);
    for (std::size_t r = 0; r < count; ++r) {
      const auto row = input_ids.begin() + static_cast<std::ptrdiff_t>(r * length);
      row[0] = special.begin;
      std::copy(pieces[r].begin(), pieces[r].end(), row + 1);
      row[static_cast<std::ptrdiff_t>(pieces[r].size() + 1)] = special.end;
      std::fill_n(attention_mask.begin() + static_cast<std::ptrdiff_t>(r * length),
                  pieces[r].size() + 2, 1);
    }
    const std::vector<std::int64_t> shape = {static_cast<std::int64_t>(count),
                                             static_cast<std::int64_t>(length)};
    return {{"input_ids", shape, std::move(input_ids)},
            {"attention_mask", shape, std::move(attention_mask)}};
  }

  const inference::TorchModule& module() const { return *module_; }

 private:
  std::unique_ptr<inference::TorchModule> module_;
  std::shared_ptr<const tokenizer::Tokenizer> tokenizer_;
  std::size_t max_length_;
};

bool is_file(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);
}

std::string names_of_tokenizer_files() {
  return fmt::format(
      "vocab.txt (WordPiece), or {} or {} with tokenizer_config.json beside it "
      "(SentencePiece)",
      kSentencePieceFiles[0], kSentencePieceFiles[1]);
}

// The tokenizer of the encoder directory `root`: exactly one of vocab.txt
// and the SentencePiece model names must be there.
std::shared_ptr<const tokenizer::Tokenizer> directory_tokenizer(
    const fs::path& root, const wordpiece::ModelInputConfig& config) {
  const fs::path vocab = root / "vocab.txt";
  std::vector<fs::path> found;
  if (fs::exists(vocab)) found.push_back(vocab);
  for (const char* name : kSentencePieceFiles)
    if (fs::exists(root / name)) found.push_back(root / name);
  if (found.empty())
    throw std::runtime_error(fmt::format("{} holds no tokenizer: expected {}", root.string(),
                                         names_of_tokenizer_files()));
  if (found.size() > 1) {
    std::vector<std::string> names;
    for (const fs::path& path : found) names.push_back(path.filename().string());
    throw std::runtime_error(fmt::format("{} holds more than one tokenizer ({}): keep one of {}",
                                         root.string(), fmt::join(names, ", "),
                                         names_of_tokenizer_files()));
  }
  const std::string path = found.front().string();
  if (!is_file(path)) throw std::runtime_error("cannot read " + path);
  if (found.front() != vocab) return tokenizer::load_tokenizer(path);
  // The WordPiece options are config.json's, not a tokenizer_config.json's.
  try {
    return tokenizer::wordpiece_tokenizer(
        std::make_shared<const wordpiece::WordPieceTokenizer>(
            wordpiece::WordPieceTokenizer::read_vocabulary(path), config.tokenizer),
        path);
  } catch (const std::invalid_argument& error) {
    throw std::runtime_error(path + ": " + error.what());
  }
}

// One pass whose one piece is the largest id the tokenizer gives: a model
// whose embedding has fewer rows fails it here rather than on the first
// text that holds that piece.
void probe_vocabulary(const TorchSentenceEmbedder& embedder) {
  const tokenizer::Tokenizer& pieces = *embedder.tokenizer();
  const std::size_t vocab_size = pieces.vocab_size();
  const std::int64_t largest = static_cast<std::int64_t>(vocab_size) - 1;
  try {
    embedder.module().forward(embedder.framed({{largest}}));
  } catch (const std::exception& error) {
    throw EncoderTokenizerMismatch(fmt::format(
        "the tokenizer {} gives ids up to {} ({} ids), beyond what the encoder {} reads: a trial "
        "pass with id {} failed: {}",
        pieces.source(), largest, vocab_size, embedder.module().path(), largest, error.what()));
  }
}

}  // namespace

std::shared_ptr<const SentenceEmbedder> load_encoder_directory(const std::string& directory,
                                                               bool optimize,
                                                               inference::Precision precision,
                                                               inference::LoadOptions options) {
  const fs::path root(directory);
  if (!fs::is_directory(root)) {
    throw std::runtime_error(directory +
                             " is not a directory (expected model.pt, config.json and a "
                             "tokenizer in it: " +
                             names_of_tokenizer_files() + ")");
  }
  const wordpiece::ModelInputConfig config =
      wordpiece::read_model_input_config((root / "config.json").string(), 2);
  std::shared_ptr<const tokenizer::Tokenizer> pieces = directory_tokenizer(root, config);
  // A WordPiece vocabulary here takes its options from config.json, which
  // the vocabulary's own description does not know of.
  const bool wordpiece = pieces->family() == tokenizer::Family::kWordPiece;
  logger()->info("Sentence encoder {}: {} tokenizer: {}{}", directory,
                 tokenizer::family_name(pieces->family()), pieces->describe(),
                 wordpiece ? "; its options are those of " + (root / "config.json").string() : "");

  options.optimize = optimize;
  options.precision = precision;
  options.agreement = inference::RowAgreement::kDirection;
  auto embedder = std::make_shared<TorchSentenceEmbedder>(
      inference::TorchModule::load((root / "model.pt").string(), options), pieces,
      config.max_length);
  // A WordPiece vocabulary is the one the encoder was trained with, as it
  // always was here; a SentencePiece model and its id convention are
  // brought separately, and checked.
  if (!wordpiece) probe_vocabulary(*embedder);

  // The optimised graph serves only when it gives the plain graph's vectors
  // on the trial texts; bfloat16, when asked, only when every trial vector
  // keeps its float32 direction.
  std::vector<std::vector<inference::NamedInput>> trials;
  for (const std::vector<std::string>& texts : kTrialTexts)
    trials.push_back(embedder->inputs(texts, 0, texts.size()));
  const inference::VariantDecision variant = embedder->module().decide_variant(trials);
  logger()->log(variant.detail.empty() ? spdlog::level::info : spdlog::level::warn,
                "Sentence encoder ({}): {}", embedder->module().path(),
                inference::describe(variant));
  return embedder;
}

}  // namespace corvanel
