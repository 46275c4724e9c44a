// tokenizer_config.json: any bytes, written as the configuration of a tiny
// WordPiece vocabulary directory (loaded whole, as the encoder does) and
// read as the configuration beside a SentencePiece model. Both readers
// document std::runtime_error for a file they refuse; any other exception
// is a fault. A vocabulary that loads must tokenise a fixed text into
// tokens of its own inside that text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "platform/tokenizer/sentencepiece_config.h"
#include "platform/unicode/utf8.h"
#include "platform/wordpiece/tokenizer.h"

namespace {

namespace fs = std::filesystem;

// A directory of its own for the process, holding vocab.txt; removed at exit.
class VocabularyDirectory {
 public:
  VocabularyDirectory()
      : path_(fs::temp_directory_path() /
              ("corvanel_fuzz_tokenizer_" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
    // The special tokens of both BERT and SentencePiece families, so that a
    // configuration naming either loads; a few words and pieces to match.
    std::ofstream(path_ / "vocab.txt", std::ios::binary)
        << "[PAD]\n[UNK]\n[CLS]\n[SEP]\n[MASK]\n<s>\n</s>\n<pad>\n<unk>\nbon\n##jour\njour\n"
           "le\nchat\nété\nete\n,\n!\n";
  }
  ~VocabularyDirectory() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const VocabularyDirectory directory;
  const fs::path config = directory.path() / "tokenizer_config.json";
  std::ofstream(config, std::ios::binary | std::ios::trunc) << corvanel::fuzz::bytes_of(data, size);

  try {
    const auto tokenizer = corvanel::wordpiece::WordPieceTokenizer::load(directory.path().string());
    static constexpr std::string_view kText = "Bonjour, l'ÉTÉ du chat 猫!";
    const std::size_t length = corvanel::unicode::to_u32(kText).size();
    for (const corvanel::wordpiece::Token& token : tokenizer.tokenize(kText))
      if (token.id < 0 || static_cast<std::size_t>(token.id) >= tokenizer.vocab_size() ||
          token.start >= token.end || token.end > length)
        std::abort();
  } catch (const std::runtime_error&) {
  }

  try {
    const auto read = corvanel::tokenizer::read_sentencepiece_config(config.string());
    if (read.id_offset < 0 || read.special.begin < 0 || read.special.end < 0 ||
        read.special.pad < 0 || read.special.unk < 0)
      std::abort();
  } catch (const std::runtime_error&) {
  }
  return 0;
}
