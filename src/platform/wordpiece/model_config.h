#pragma once
// config.json of a model directory whose inputs come from the WordPiece
// tokenizer (the sentence encoder, a pipeline's token classifier):
//   {"max_length": 128, "do_lower_case": false, "strip_accents": null}
// `max_length` is required; `do_lower_case` (true or false) and
// `strip_accents` (true, false or null) are optional and keep the
// tokenizer's defaults when absent.
#include <cstddef>
#include <string>

#include "platform/wordpiece/tokenizer.h"

namespace corvanel::wordpiece {

struct ModelInputConfig {
  std::size_t max_length = 0;  // >= the minimum the caller asked for
  TokenizerOptions tokenizer;
};

// Reads `path`. Throws std::runtime_error naming the path: unreadable file,
// invalid JSON, not an object, no max_length, max_length not a whole number
// of at least `min_max_length`, or an option of the wrong type (the message
// quotes the value, cut to a readable length).
ModelInputConfig read_model_input_config(const std::string& path, std::size_t min_max_length);

}  // namespace corvanel::wordpiece
