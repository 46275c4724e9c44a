#pragma once
// The tokenizer of a model's inputs, whichever family it comes from:
//  - WordPiece (BERT): a vocabulary directory (vocab.txt, optional
//    tokenizer_config.json) or a vocab.txt file, read by
//    platform/wordpiece/tokenizer.h;
//  - SentencePiece (CamemBERT, XLM-R, ...): a `.model` file with a
//    tokenizer_config.json beside it that gives the family's id convention
//    (sentencepiece_config.h).
// Both turn a text into the ids of its pieces and give the special ids an
// input builder puts around them ([CLS]/<s>, [SEP]/</s>) and after them
// (padding). The SentencePiece library stays behind this interface.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::wordpiece {
class WordPieceTokenizer;
}

namespace corvanel::tokenizer {

enum class Family { kWordPiece, kSentencePiece };

// "WordPiece" or "SentencePiece".
const char* family_name(Family family);

// The special ids of a family's input: begin (WordPiece [CLS], SentencePiece
// <s>), end ([SEP], </s>), pad and unk.
struct SpecialIds {
  std::int64_t begin = 0;
  std::int64_t end = 0;
  std::int64_t pad = 0;
  std::int64_t unk = 0;
};

class Tokenizer {
 public:
  virtual ~Tokenizer() = default;

  // The ids of the pieces of `text` (UTF-8; each ill-formed sequence reads
  // as U+FFFD), without special ids. Thread-safe.
  virtual std::vector<std::int64_t> encode(std::string_view text) const = 0;

  virtual Family family() const = 0;
  virtual const SpecialIds& special_ids() const = 0;
  // One more than the largest id that encode() or special_ids() can give:
  // a model whose embedding holds fewer rows cannot read every input.
  virtual std::size_t vocab_size() const = 0;
  // The file or directory it was loaded from, as given.
  virtual const std::string& source() const = 0;
  // One line for the start-up log: family, source, options in force and
  // where they come from.
  virtual std::string describe() const = 0;
};

// The WordPiece tokenizer `wordpiece` behind this interface; `source` is
// where it was loaded from.
std::shared_ptr<const Tokenizer> wordpiece_tokenizer(
    std::shared_ptr<const wordpiece::WordPieceTokenizer> wordpiece, std::string source);

// Whether `path` names a SentencePiece model (a file whose name ends in
// ".model").
bool is_sentencepiece_model(std::string_view path);

// Loads the tokenizer at `path`: a SentencePiece `.model` file (with
// tokenizer_config.json beside it), else a WordPiece vocabulary directory
// or vocab.txt file. Throws std::runtime_error naming the file on any read
// or format error.
std::shared_ptr<const Tokenizer> load_tokenizer(const std::string& path);

}  // namespace corvanel::tokenizer
