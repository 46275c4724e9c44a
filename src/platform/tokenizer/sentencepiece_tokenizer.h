#pragma once
// SentencePiece models through the SentencePiece library, which only the
// module libcorvanel_sentencepiece.so links (platform/sentencepiece_shim/).
#include <memory>
#include <string>

#include "platform/tokenizer/sentencepiece_config.h"
#include "platform/tokenizer/tokenizer.h"

namespace corvanel::tokenizer {

// Loads the model file `model_path` under `config`. Throws
// std::runtime_error naming the file when the library cannot load it.
std::shared_ptr<const Tokenizer> load_sentencepiece(const std::string& model_path,
                                                    SentencePieceConfig config,
                                                    std::string config_path);

}  // namespace corvanel::tokenizer
