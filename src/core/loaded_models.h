#pragma once
// What GET /models lists: one record per loaded model, made when its set
// was loaded (at start-up or at a reload) and replaced with that set.
#include <optional>
#include <string>
#include <vector>

namespace corvanel {

// The tokenizer of a model's inputs.
struct ModelTokenizer {
  std::string family;  // "WordPiece" or "SentencePiece"
  // The vocabulary directory or file, or the SentencePiece model, as
  // configured; for an encoder downloaded from its hub location, the
  // file's name in the archive.
  std::string file;
};

struct LoadedModel {
  // "intent_classifier", "sentence_encoder" or "entity_pipeline": the
  // `kind` label of the model metrics.
  std::string kind;
  std::string name;                 // what requests name it by
  std::string file;                 // the weights file read ("" when none is on disk)
  std::string sha256;               // of `file`, 64 lower-case hex digits ("" when no file)
  std::string loaded_at;            // ISO 8601, UTC, to the second: "2025-03-14T09:26:53Z"
  bool batches = false;             // concurrent calls share one forward pass
  std::vector<std::string> labels;  // classes, or entity types
  // Intent classifiers and the sentence encoder; none for pipelines.
  std::optional<ModelTokenizer> tokenizer = std::nullopt;
};

// In listing order: intent classifiers (model file order), the sentence
// encoder, then the named-entity pipelines (load order).
using LoadedModels = std::vector<LoadedModel>;

}  // namespace corvanel
