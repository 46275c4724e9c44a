#pragma once
// Loading the sentence encoder: from an encoder directory (model.pt,
// config.json and a tokenizer: docs/sentence_encoder.md), or, when nothing exists
// at the local path, from a .tar.gz of such a directory at the configured
// hub location, used only when its SHA-256 equals the configured one, since
// a TorchScript archive carries code that runs in this process.
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/torch/module.h"
#include "services/sentence_encoder_similarity.h"

namespace corvanel {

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
  // The file whose [params] names the encoder (encoder_model_path,
  // encoder_model_url), for the message of a setting that stops start-up.
  std::string config_file = "conf/config.ini";
  // [params] encoder_precision as written: "float32" or "bfloat16" (then
  // used only when its vectors keep the float32 direction on the trial
  // texts); anything else, or bfloat16 on a processor without it, stops
  // start-up naming the key (SentenceEncoder::load_model).
  std::string precision = "float32";
  // How the engine serves the encoder: the batching and observers
  // start-up gives (its form is set when it is loaded, from `precision`).
  inference::LoadOptions load_options;
};

// The encoder's tokenizer gives ids that its model cannot read (a
// SentencePiece model or id convention that belongs to another encoder): a
// wrong setting rather than a passing failure, so it stops start-up
// (SentenceEncoder::load_model).
class EncoderTokenizerMismatch : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Loads an encoder directory: model.pt, config.json and one tokenizer,
// either vocab.txt (WordPiece, with config.json's options) or
// sentencepiece.bpe.model or spm.model with tokenizer_config.json beside it
// (SentencePiece). Logs the tokenizer, then checks a SentencePiece encoder
// with one pass on the largest id its tokenizer gives, then decides with
// the engine's form check whether the optimised graph serves (`optimize`
// false: the plain graph serves, unchecked) and logs the form. Throws
// EncoderTokenizerMismatch when that pass fails, std::runtime_error naming
// the file on any other failure (both tokenizers present, or none).
// The precision options.precision names. Throws ConfigError naming
// [params] encoder_precision when it names neither float32 nor bfloat16, or
// bfloat16 on a processor without bfloat16 instructions.
inference::Precision encoder_precision(const SentenceEncoderOptions& options);

// In bfloat16 (`precision`), the trial texts' vectors must keep the float32
// direction (engine RowAgreement::kDirection), else float32 serves. The
// model serves with `load_options` (its batching and observers; its form
// is the one the other arguments ask for).
std::shared_ptr<const SentenceEmbedder> load_encoder_directory(
    const std::string& directory, bool optimize = true,
    inference::Precision precision = inference::Precision::kFloat32,
    inference::LoadOptions load_options = {});

// Loads the encoder from the hub location of `options` when nothing exists
// at `model_path`: a verified copy of the archive (fetch_verified_archive)
// is extracted into a fresh directory of the cache, loaded, and the
// directory removed. The encoder directory is the archive's top level or its
// one top-level directory, loaded as load_encoder_directory does in
// `precision` (encoder_precision(options), checked by the caller) with
// options.load_options. Throws std::runtime_error when no location or no
// checksum is configured, and on any failure of the steps.
std::shared_ptr<const SentenceEmbedder> load_encoder_from_hub(const std::string& model_path,
                                                              const SentenceEncoderOptions& options,
                                                              inference::Precision precision);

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
