#pragma once
// BERT WordPiece tokenizer: basic tokenisation (basic_tokenizer.h) followed
// by greedy longest-match-first word pieces ("##" marks a piece that
// continues a word). Gives the token ids of the standard BERT tokenisation of
// its vocabulary, and each token's span in the input.
//
// A vocabulary is a directory holding vocab.txt (one token per line, the id
// is the line number from 0) and optionally tokenizer_config.json, or a
// vocab.txt file given directly.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvanel::wordpiece {

struct TokenizerOptions {
  bool do_lower_case = true;
  // Unset: accents are stripped exactly when do_lower_case is true.
  std::optional<bool> strip_accents;
  bool tokenize_chinese_chars = true;
  std::string unk_token = "[UNK]";
  std::string cls_token = "[CLS]";
  std::string sep_token = "[SEP]";
  std::string pad_token = "[PAD]";
  // Longer words (in code points, after normalisation) become unk_token.
  std::size_t max_input_chars_per_word = 100;
};

// One token of the output. [start, end) is the span of input code points
// that produced it (for a word piece, the characters it covers; for an
// unknown word, the whole word).
struct Token {
  std::string text;  // the vocabulary entry, e.g. "##rais" or "[UNK]"
  std::int64_t id = 0;
  std::size_t start = 0;
  std::size_t end = 0;
};

class WordPieceTokenizer {
 public:
  // Builds from the vocabulary entries (entry i has id i; a later duplicate
  // wins) and options. Throws std::invalid_argument when one of the four
  // special tokens is not in the vocabulary.
  WordPieceTokenizer(std::vector<std::string> vocabulary, TokenizerOptions options);

  // Loads a vocabulary directory (vocab.txt + optional tokenizer_config.json)
  // or a vocab.txt file given alone (no configuration read). Without
  // tokenizer_config.json, do_lower_case is BERT's default (true), except for
  // a vocabulary whose directory name ends in "cased" but not "uncased". Throws std::runtime_error
  // naming the file on any read or format error.
  static WordPieceTokenizer load(const std::string& path);
  // Reads tokenizer_config.json into options (missing keys keep `base`).
  static TokenizerOptions read_config(const std::string& config_path, TokenizerOptions base);
  // Reads vocab.txt (lines split at \n, \r\n or \r; a leading BOM dropped).
  static std::vector<std::string> read_vocabulary(const std::string& vocab_path);

  // Tokens of `text` (UTF-8) without special tokens. Thread-safe.
  std::vector<Token> tokenize(std::string_view text) const;
  // Only the ids.
  std::vector<std::int64_t> encode(std::string_view text) const;

  std::int64_t unk_id() const { return unk_id_; }
  std::int64_t cls_id() const { return cls_id_; }
  std::int64_t sep_id() const { return sep_id_; }
  std::int64_t pad_id() const { return pad_id_; }
  std::size_t vocab_size() const { return entries_.size(); }
  // Whether the text is lower-cased (do_lower_case of the options).
  bool lower_cases() const { return options_.do_lower_case; }
  // Whether accents are stripped (strip_accents of the options resolved).
  bool strips_accents() const { return strip_accents_; }
  // The tokenizer_config.json that load() read the options from; empty when
  // none was read (the options are the defaults described at load()).
  const std::string& config_path() const { return config_path_; }

 private:
  std::int64_t require_id(const std::string& token, const char* role) const;

  std::vector<std::string> entries_;
  std::unordered_map<std::string, std::int64_t> ids_;
  TokenizerOptions options_;
  bool strip_accents_ = true;      // options_.strip_accents resolved
  std::string config_path_;        // set by load() when it read a configuration
  std::size_t longest_entry_ = 0;  // in code points, "##" not counted
  std::int64_t unk_id_ = 0, cls_id_ = 0, sep_id_ = 0, pad_id_ = 0;
};

}  // namespace corvanel::wordpiece
