#pragma once
// tokenizer_config.json beside a SentencePiece model: the id convention of
// the model family, which the `.model` file alone does not give.
//
//   {
//     "do_lower_case": false,
//     "id_offset": 1,
//     "special_tokens": {
//       "bos": {"token": "<s>", "id": 0},
//       "pad": {"token": "<pad>", "id": 1},
//       "eos": {"token": "</s>", "id": 2},
//       "unk": {"token": "<unk>", "id": 3}
//     }
//   }
//
// A piece the model knows gets its SentencePiece id plus `id_offset`; the
// model's unknown piece gets the `unk` id. `special_tokens` needs all four
// entries, each with a whole `id` >= 0 (`token` is the text the family
// writes for it, kept for messages; optional). `id_offset` (whole, >= 0)
// defaults to 0 and `do_lower_case` (full Unicode lower-casing before
// encoding) to false. Other keys are ignored.
#include <cstdint>
#include <string>

#include "platform/tokenizer/tokenizer.h"

namespace corvanel::tokenizer {

struct SentencePieceConfig {
  bool do_lower_case = false;
  std::int64_t id_offset = 0;
  SpecialIds special;
  // The texts of the special tokens, for messages ("" when not given).
  std::string bos_token, eos_token, pad_token, unk_token;
};

// Reads `path`. Throws std::runtime_error naming the file and the key:
// unreadable, not JSON, not an object, a missing special token, an id or
// offset that is not a whole number >= 0, an option of the wrong type.
SentencePieceConfig read_sentencepiece_config(const std::string& path);

}  // namespace corvanel::tokenizer
