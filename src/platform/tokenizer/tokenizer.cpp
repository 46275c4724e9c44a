/*
 * Picks the tokenizer family from the suffix of a path and returns one immutable object behind the
 * Tokenizer interface. A path ending in ".model" needs a tokenizer_config.json in the same
 * directory, and both go to load_sentencepiece. Other paths go to the WordPiece loader, whose
 * result an adapter wraps, forwarding encode() and the vocabulary size and keeping its own copy of
 * the special ids and of the source path.
 */
#include "platform/tokenizer/tokenizer.h"

#include <fmt/format.h>

#include <filesystem>
#include <stdexcept>
#include <utility>

#include "platform/tokenizer/sentencepiece_config.h"
#include "platform/tokenizer/sentencepiece_tokenizer.h"
#include "platform/wordpiece/tokenizer.h"

namespace corvanel::tokenizer {

namespace {

namespace fs = std::filesystem;

const char* on_off(bool value) { return value ? "on" : "off"; }

class WordPieceAdapter final : public Tokenizer {
 public:
  WordPieceAdapter(std::shared_ptr<const wordpiece::WordPieceTokenizer> wordpiece,
                   std::string source)
      : wordpiece_(std::move(wordpiece)), source_(std::move(source)) {
    // Positional: the values must follow the field order of SpecialIds (begin, end, pad, unk).
    // They are read through the member because the parameter has already been moved from.
    special_ = SpecialIds{wordpiece_->cls_id(), wordpiece_->sep_id(), wordpiece_->pad_id(),
                          wordpiece_->unk_id()};
  }

  std::vector<std::int64_t> encode(std::string_view text) const override {
    return wordpiece_->encode(text);
  }
  Family family() const override { return Family::kWordPiece; }
  const SpecialIds& special_ids() const override { return special_; }
  std::size_t vocab_size() const override { return wordpiece_->vocab_size(); }
  const std::string& source() const override { return source_; }

  std::string describe() const override {
    const std::string origin = wordpiece_->config_path().empty()
                                   ? std::string("defaults: no tokenizer_config.json read")
                                   : "from " + wordpiece_->config_path();
    return fmt::format(
        "WordPiece vocabulary {} ({} entries, lower-casing {}, accent stripping {}; {})", source_,
        wordpiece_->vocab_size(), on_off(wordpiece_->lower_cases()),
        on_off(wordpiece_->strips_accents()), origin);
  }

 private:
  // Must not be null, as the constructor already reads the special ids through it.
  std::shared_ptr<const wordpiece::WordPieceTokenizer> wordpiece_;
  std::string source_;
  SpecialIds special_;
};

}  // namespace

const char* family_name(Family family) {
  return family == Family::kSentencePiece ? "SentencePiece" : "WordPiece";
}

std::shared_ptr<const Tokenizer> wordpiece_tokenizer(
    std::shared_ptr<const wordpiece::WordPieceTokenizer> wordpiece, std::string source) {
  return std::make_shared<const WordPieceAdapter>(std::move(wordpiece), std::move(source));
}

// Looks at the text alone and is case-sensitive: "sp.MODEL" counts as a WordPiece path, and
// nothing here checks that a file exists.
bool is_sentencepiece_model(std::string_view path) { return path.ends_with(".model"); }

std::shared_ptr<const Tokenizer> load_tokenizer(const std::string& path) {
  if (!is_sentencepiece_model(path)) {
    return wordpiece_tokenizer(std::make_shared<const wordpiece::WordPieceTokenizer>(
                                   wordpiece::WordPieceTokenizer::load(path)),
                               path);
  }
  // With an error code the check does not throw on a file system error; such a path counts as no
  // regular file and gets the message below.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec))
    throw std::runtime_error("No SentencePiece model at '" + path + "'");
  // "m/sp.model" gives "m/tokenizer_config.json"; a bare "sp.model" has an empty parent, so the
  // config is looked for in the working directory.
  const fs::path config_path = fs::path(path).parent_path() / "tokenizer_config.json";
  if (!fs::is_regular_file(config_path, ec))
    throw std::runtime_error(fmt::format(
        "No tokenizer_config.json beside the SentencePiece model '{}' (looked for '{}')", path,
        config_path.string()));
  return load_sentencepiece(path, read_sentencepiece_config(config_path.string()),
                            config_path.string());
}

}  // namespace corvanel::tokenizer
