#pragma once
// The statistical component of a pipeline: a TorchScript token classifier
// over WordPiece tokens, read from a directory (the pipeline's ner/):
//
//   model.pt     forward(input_ids int64 [1, L], attention_mask int64 [1, L])
//                -> scores [1, L, n_labels] (any floating type)
//   vocab.txt    the WordPiece vocabulary (one entry a line, id = line)
//   labels.json  the BIO tags of the n_labels score columns, in order:
//                ["O", "B-DATE", "I-DATE", "B-TIME", "I-TIME"] (bio_tags.h)
//   config.json  {"max_length": 128, "do_lower_case": true}: the longest
//                input in pieces, [CLS] and [SEP] included (at least 3), and
//                the tokenizer's lower-casing (true when absent; accents
//                are stripped with it unless "strip_accents" says
//                otherwise)
//
// Running: the text is cut into word pieces; a word's tag is the label of
// the highest score of its first piece (the first on ties; a NaN never
// wins); the tags are decoded into entities of whole words (bio_tags.h).
// A text of more than max_length - 2 pieces is run in several windows
// (word_windows.h) and the tags of all its words decoded together, so an
// entity may run across a window boundary. Spans run from the start of an
// entity's first word to the end of its last word, in code points of the
// text.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ner/entity_span.h"
#include "platform/torch/module.h"

namespace corvanel::ner {

class TokenClassifier {
 public:
  // Loads the four files of `directory` and runs the model once on an
  // input of max_length tokens, to check that it accepts that length and
  // gives one score per label. Throws
  // std::runtime_error naming the faulty file: missing or unreadable file,
  // invalid JSON, a config value of the wrong kind, a label that is no BIO
  // tag, a vocabulary without [UNK]/[CLS]/[SEP]/[PAD], a model that fails
  // to load or to run on max_length tokens, or labels.json listing another number of labels than
  // the model gives scores. The model is loaded with `options` (its
  // batching and observers; the optimised graph is tried, as by default).
  static std::unique_ptr<TokenClassifier> load(const std::string& directory,
                                               const inference::LoadOptions& options = {});
  ~TokenClassifier();
  TokenClassifier(const TokenClassifier&) = delete;
  TokenClassifier& operator=(const TokenClassifier&) = delete;

  // The entities of `utf8`, whose code points are `text` (= to_u32(utf8)),
  // in text order. Throws std::runtime_error naming the model when a
  // forward pass fails or gives an output of the wrong shape, or every
  // score of a word is NaN. Thread-safe.
  std::vector<EntitySpan> find(std::string_view utf8, std::u32string_view text) const;

  const std::vector<std::string>& labels() const;
  std::size_t max_length() const;
  // The form of the model that serves, as the engine's check at load
  // decided (inference::describe of its VariantDecision): the optimised
  // graph when it gave the plain graph's scores on the trial inputs, else
  // the plain graph and why.
  const std::string& form() const;

 private:
  struct Impl;
  explicit TokenClassifier(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvanel::ner
