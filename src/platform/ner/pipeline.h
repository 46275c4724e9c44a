#pragma once
// Named-entity pipelines: a directory of components that find entity spans
// in a text. This header includes nothing of libtorch.
//
// A pipeline directory holds:
//   pipeline.json    {"lang": "fr", "components": ["entity_ruler", "ner"]}:
//                    the components in the order they run; either may be
//                    left out, neither may be listed twice; "lang" is an
//                    optional string kept for the operator's information
//   patterns.jsonl   the rules of "entity_ruler" (entity_ruler.h)
//   ner/             the token classifier of "ner": model.pt, vocab.txt,
//                    labels.json, config.json (token_classifier.h)
// Only the files of the listed components are read.
//
// A run gives the spans of every component together, in text order, none
// overlapping another: the ruler's rules are the operator's word, so a
// span of "ner" that overlaps a span of "entity_ruler" is dropped,
// whatever the order of the two in pipeline.json.
//
// Offsets count code points of the text as unicode::to_u32 decodes it;
// `text` of a span is the UTF-8 of the code points [start, end).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ner/entity_span.h"
#include "platform/torch/module.h"

namespace corvanel::ner {

class Pipeline {
 public:
  // Loads the pipeline in `directory`. Throws std::runtime_error whose
  // message names the faulty file and what is wrong with it: a missing
  // directory or file, pipeline.json unreadable, not JSON, without a
  // "components" list of strings, or naming an unknown or repeated
  // component; a pattern line that is not JSON or names no label (the
  // message also gives the line number: "{path}, line 3: no \"label\"");
  // any fault of the ner/ files, labels.json listing another number of
  // labels than the model gives scores included (checked by a trial run).
  // Its model, if any, is loaded with `options` (TokenClassifier::load).
  static Pipeline load(const std::string& directory, const inference::LoadOptions& options = {});

  Pipeline(Pipeline&&) noexcept;
  Pipeline& operator=(Pipeline&&) noexcept;
  ~Pipeline();

  // The entity spans of `text` (UTF-8; ill-formed sequences count as one
  // U+FFFD each, as everywhere in the service) in text order. Throws
  // std::runtime_error when a component fails (a model's forward pass, the
  // regular-expression engine's match limit); callers catch it.
  // Thread-safe: any number of threads may run one pipeline at once.
  std::vector<EntitySpan> run(std::string_view text) const;

  const std::string& directory() const;
  // "lang" of pipeline.json, empty when absent.
  const std::string& lang() const;
  // The components, in the order they run.
  const std::vector<std::string>& components() const;
  // The entity types it can give, each once: the labels of its rules in
  // pattern order, then those of its model (the tags of labels.json
  // without "O" and without their "B-"/"I-" prefix) in tag order.
  std::vector<std::string> entity_types() const;
  // The form its model serves in (TokenClassifier::form), empty without a
  // model.
  std::string model_form() const;

 private:
  struct Impl;
  explicit Pipeline(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The spans of a run from those of its two components, each list in text
// order (ascending start): every span of the ruler, and each span of the
// model that overlaps none of them, in text order (a rule span before a
// model span with the same start). Time linear in the two lists.
std::vector<EntitySpan> merge_spans(std::vector<EntitySpan> ruled,
                                    std::vector<EntitySpan> modelled);

}  // namespace corvanel::ner
