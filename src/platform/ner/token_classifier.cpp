/*
 * Tags the words of a text with a token-classification model and turns the tags into entity spans.
 * load reads the labels and the vocabulary, then tests the model against them with a trial pass,
 * so that find can use a score column as an index into the tags. find cuts the text into pieces,
 * groups them into words, runs the model window by window, gives each word the tag of its first
 * piece and decodes the tags into spans. Its passes go through Impl::forward, which adds the
 * special tokens and checks the shape of the scores.
 */
#include "platform/ner/token_classifier.h"

#include <boost/json/value.hpp>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "platform/ner/bio_tags.h"
#include "platform/ner/json_file.h"
#include "platform/ner/word_windows.h"
#include "platform/torch/module.h"
#include "platform/wordpiece/model_config.h"
#include "platform/wordpiece/tokenizer.h"

namespace corvanel::ner {

namespace {

// [CLS] and [SEP] around every window.
constexpr std::size_t kSpecialTokens = 2;

// Entry i of names and of the returned tags both belong to score column i, so the order of the
// file is kept and neither list may be sorted or filtered on its own. names is appended to, so the
// caller passes it empty.
std::vector<BioTag> read_labels(const std::string& path, std::vector<std::string>& names) {
  const boost::json::value json = read_json_file(path);
  if (!json.is_array() || json.as_array().empty()) {
    throw std::runtime_error(path + " must hold a non-empty list of labels, not " +
                             json_excerpt(json));
  }
  std::vector<BioTag> tags;
  for (const boost::json::value& entry : json.as_array()) {
    std::optional<BioTag> tag;
    if (entry.is_string()) tag = parse_bio_tag(entry.as_string());
    if (!tag) {
      throw std::runtime_error(path + ": label " + json_excerpt(entry) +
                               " is not \"O\", \"B-{type}\" or \"I-{type}\"");
    }
    names.emplace_back(entry.as_string());
    tags.push_back(std::move(*tag));
  }
  return tags;
}

// The shape {1, 12, 9} reads "[1, 12, 9]", and an empty one "[]".
std::string shape_text(const std::vector<std::int64_t>& shape) {
  std::string out = "[";
  for (std::size_t i = 0; i < shape.size(); ++i)
    out += (i == 0 ? "" : ", ") + std::to_string(shape[i]);
  return out + "]";
}

}  // namespace

// load fills this once and find only reads it. tokenizer is optional because it is built after
// Impl itself, and must be set before forward is called. find holds pointers to elements of tags
// while it runs, so that vector must not change after loading.
struct TokenClassifier::Impl {
  std::unique_ptr<inference::TorchModule> module;
  std::optional<wordpiece::WordPieceTokenizer> tokenizer;
  std::size_t max_length = 0;
  std::vector<std::string> label_names;
  std::vector<BioTag> tags;
  std::string form;  // the form that serves, as decided at load

  // Scores of every position of [CLS] pieces [SEP]; rows = positions.
  inference::Matrix forward(const std::vector<std::int64_t>& pieces) const {
    std::vector<std::int64_t> ids;
    ids.reserve(pieces.size() + kSpecialTokens);
    ids.push_back(tokenizer->cls_id());
    ids.insert(ids.end(), pieces.begin(), pieces.end());
    ids.push_back(tokenizer->sep_id());
    // shape and length are taken while ids is intact; it is moved into the call below, and its
    // size afterwards would no longer tell the input length.
    const std::vector<std::int64_t> shape = {1, static_cast<std::int64_t>(ids.size())};
    // One sequence is sent at a time, without padding, so the mask is all ones.
    std::vector<std::int64_t> mask(ids.size(), 1);
    const std::size_t length = ids.size();
    inference::Matrix out = module->forward(
        {{"input_ids", shape, std::move(ids)}, {"attention_mask", shape, std::move(mask)}});
    // Tested on every pass, because load tries only a few input lengths. find reads rows by piece
    // position and uses the column as an index into tags, so another shape would lead to wrong
    // tags or reads out of range.
    if (out.rows != length || out.cols != tags.size()) {
      throw std::runtime_error(module->path() + " returned scores of shape " +
                               shape_text(out.shape) + " for " + std::to_string(length) +
                               " tokens; expected [1, " + std::to_string(length) + ", " +
                               std::to_string(tags.size()) + "] (one score per label)");
    }
    return out;
  }
};

TokenClassifier::TokenClassifier(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TokenClassifier::~TokenClassifier() = default;

std::unique_ptr<TokenClassifier> TokenClassifier::load(const std::string& directory,
                                                       const inference::LoadOptions& options) {
  namespace fs = std::filesystem;
  const fs::path root(directory);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    throw std::runtime_error("missing directory " + directory +
                             " (model.pt, vocab.txt, labels.json and config.json)");
  }
  auto impl = std::make_unique<Impl>();
  // The last argument is 3: the two special tokens and room for one piece. find subtracts
  // kSpecialTokens from max_length, and that unsigned subtraction would wrap around for a value
  // below 2.
  const wordpiece::ModelInputConfig config =
      wordpiece::read_model_input_config((root / "config.json").string(), kSpecialTokens + 1);
  impl->max_length = config.max_length;
  const std::string labels_path = (root / "labels.json").string();
  impl->tags = read_labels(labels_path, impl->label_names);

  const std::string vocab = (root / "vocab.txt").string();
  if (!fs::is_regular_file(vocab, ec)) throw std::runtime_error("missing file " + vocab);
  try {
    impl->tokenizer.emplace(wordpiece::WordPieceTokenizer::read_vocabulary(vocab),
                            config.tokenizer);
  } catch (const std::invalid_argument& error) {
    throw std::runtime_error(vocab + ": " + error.what());
  }

  const std::string model = (root / "model.pt").string();
  if (!fs::is_regular_file(model, ec)) throw std::runtime_error("missing file " + model);
  impl->module = inference::TorchModule::load(model, options);

  // A trial run on the longest input a pass may give: the model must
  // accept it (a table of positions shorter than max_length would fail
  // every long text) and give one score per label, or every run would fail
  // or misread its columns.
  const std::size_t length = impl->max_length;
  std::vector<std::int64_t> trial_ids(length, impl->tokenizer->unk_id());
  // With a max_length of 6 the trial input is the [CLS] id, four unknown-token ids and the [SEP]
  // id, laid out as forward lays out a full window.
  trial_ids.front() = impl->tokenizer->cls_id();
  trial_ids.back() = impl->tokenizer->sep_id();
  const std::vector<std::int64_t> trial_shape = {1, static_cast<std::int64_t>(length)};
  // A copy, because the trial pass consumes trial_ids and decide_variant needs the same input
  // again further down.
  const std::vector<std::int64_t> trial_input_ids = trial_ids;
  inference::Matrix trial;
  try {
    trial = impl->module->forward(
        {{"input_ids", trial_shape, std::move(trial_ids)},
         {"attention_mask", trial_shape, std::vector<std::int64_t>(length, 1)}});
  } catch (const std::runtime_error& error) {
    throw std::runtime_error("trial run on " + std::to_string(length) +
                             " tokens (\"max_length\" of " + (root / "config.json").string() +
                             ") failed: " + error.what());
  }
  // Rows are tested before columns: a wrong row count concerns the model alone, while a wrong
  // column count may come from either file, so that message names both.
  if (trial.rows != length) {
    throw std::runtime_error(model + " returned scores of shape " + shape_text(trial.shape) +
                             " for " + std::to_string(length) + " tokens; expected [1, " +
                             std::to_string(length) + ", n_labels]");
  }
  if (trial.cols != impl->tags.size()) {
    throw std::runtime_error(labels_path + " lists " + std::to_string(impl->tags.size()) +
                             " labels but " + model + " gives " + std::to_string(trial.cols) +
                             " scores per token");
  }
  // The optimised graph serves only when it gives the plain graph's scores
  // on the longest input and on a short one.
  const std::vector<std::int64_t> short_shape = {1, 3};
  // Comes after the shape checks, so the variants are compared on a model already known to fit its
  // labels. The short input is three tokens: [CLS], one unknown token and [SEP].
  impl->form = inference::describe(impl->module->decide_variant(
      {{{"input_ids", trial_shape, trial_input_ids},
        {"attention_mask", trial_shape, std::vector<std::int64_t>(length, 1)}},
       {{"input_ids", short_shape,
         std::vector<std::int64_t>{impl->tokenizer->cls_id(), impl->tokenizer->unk_id(),
                                   impl->tokenizer->sep_id()}},
        {"attention_mask", short_shape, std::vector<std::int64_t>(3, 1)}}}));
  return std::unique_ptr<TokenClassifier>(new TokenClassifier(std::move(impl)));
}

const std::string& TokenClassifier::form() const { return impl_->form; }

// utf8 and text must be the same text in two encodings: the pieces are cut from utf8, but their
// offsets are used as code-point indices into text.
std::vector<EntitySpan> TokenClassifier::find(std::string_view utf8,
                                              std::u32string_view text) const {
  const Impl& m = *impl_;
  const std::vector<wordpiece::Token> pieces = m.tokenizer->tokenize(utf8);
  // A text that gives no pieces returns here without a model pass.
  if (pieces.empty()) return {};

  // Words: a piece starting with "##" continues the word before it (a
  // word's first piece never does: basic tokenisation splits "#" off).
  std::vector<std::size_t> word_first;  // index of each word's first piece
  // The number of pieces in each word, parallel to word_first. Pieces "ren", "##dez", "vous" give
  // word_first {0, 2} and word_pieces {2, 1}.
  std::vector<std::size_t> word_pieces;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // The test i > 0 keeps back() from being called on an empty vector, whatever the first piece
    // looks like.
    if (i > 0 && pieces[i].text.starts_with("##")) {
      ++word_pieces.back();
    } else {
      word_first.push_back(i);
      word_pieces.push_back(1);
    }
  }

  // The pointers refer to m.tags, which outlives this call, so no tag is copied for a word.
  std::vector<const BioTag*> word_tags(word_first.size(), nullptr);
  std::vector<std::int64_t> ids;
  std::size_t word = 0;  // first word whose first piece is not yet tagged
  // The budget leaves out the two special tokens that forward adds around a window's pieces.
  for (const PieceWindow& window : plan_windows(word_pieces, m.max_length - kSpecialTokens)) {
    ids.clear();
    for (std::size_t i = window.begin; i < window.end; ++i) ids.push_back(pieces[i].id);
    const inference::Matrix scores = m.forward(ids);
    // word never moves back, so a word is tagged once, by the first window that ends after its
    // first piece, even if a later window holds it again. This relies on windows coming in
    // ascending order.
    for (; word < word_first.size() && word_first[word] < window.end; ++word) {
      // Row 0 belongs to [CLS]. In a window that begins at piece 10, a word whose first piece is
      // 12 reads row 3.
      const std::size_t row = 1 + word_first[word] - window.begin;  // after [CLS]
      const auto best = inference::first_max_position(scores.row(row), scores.cols);
      if (!best) {
        throw std::runtime_error(m.module->path() + " gave only NaN scores for the word at " +
                                 std::to_string(pieces[word_first[word]].start));
      }
      word_tags[word] = &m.tags[*best];
    }
  }

  std::vector<EntitySpan> spans;
  for (const TaggedRange& range : decode_bio(word_tags)) {
    // range.end is one past the last word, so the range's last piece is the one before the first
    // piece of that next word, or the last piece of all when no word follows. With word_first {0,
    // 2, 3}, the range of word 0 alone ends at piece 1.
    const std::size_t last_piece =
        range.end < word_first.size() ? word_first[range.end] - 1 : pieces.size() - 1;
    // The span runs from the start of the first piece to the end of the last, so whatever stands
    // between its words stays in its text.
    spans.push_back(
        make_span(text, pieces[word_first[range.first]].start, pieces[last_piece].end, range.type));
  }
  return spans;
}

// These are the full tags, such as "B-DATE", in column order; Pipeline::entity_types strips the
// prefixes.
const std::vector<std::string>& TokenClassifier::labels() const { return impl_->label_names; }
std::size_t TokenClassifier::max_length() const { return impl_->max_length; }

}  // namespace corvanel::ner
