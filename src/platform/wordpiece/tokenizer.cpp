#include "platform/wordpiece/tokenizer.h"

#include <boost/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "platform/files/read_whole.h"

#include "platform/unicode/utf8.h"
#include "platform/wordpiece/basic_tokenizer.h"

namespace corvanel::wordpiece {

namespace fs = std::filesystem;

namespace {

std::string read_file(const std::string& path) {
  files::ReadOutcome read = files::read_whole(path);
  if (read.ok()) return std::move(*read.text);
  const files::ReadProblem problem = read.failure.problem;
  if (problem == files::ReadProblem::kMissing || problem == files::ReadProblem::kCannotOpen)
    throw std::runtime_error("Cannot open '" + path + "'");
  throw std::runtime_error("Cannot read '" + path + "'");
}

std::size_t code_points(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

// A special token in tokenizer_config.json: a string, or an object whose
// "content" is the string.
std::optional<std::string> special_token(const boost::json::object& config, const char* key,
                                         const std::string& path) {
  const boost::json::value* value = config.if_contains(key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (value->is_string()) return std::string(value->get_string());
  if (value->is_object()) {
    const boost::json::value* content = value->get_object().if_contains("content");
    if (content != nullptr && content->is_string()) return std::string(content->get_string());
  }
  throw std::runtime_error("'" + path + "': \"" + key +
                           "\" must be a string or an object with \"content\"");
}

bool ends_with_cased(const std::string& name) {
  auto ends_with = [&](std::string_view suffix) {
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return ends_with("cased") && !ends_with("uncased");
}

}  // namespace

WordPieceTokenizer::WordPieceTokenizer(std::vector<std::string> vocabulary,
                                       TokenizerOptions options)
    : entries_(std::move(vocabulary)), options_(std::move(options)) {
  strip_accents_ = options_.strip_accents.value_or(options_.do_lower_case);
  ids_.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    ids_[entries_[i]] = static_cast<std::int64_t>(i);
    std::string_view entry = entries_[i];
    if (entry.starts_with("##")) entry.remove_prefix(2);
    longest_entry_ = std::max(longest_entry_, code_points(entry));
  }
  unk_id_ = require_id(options_.unk_token, "unknown");
  cls_id_ = require_id(options_.cls_token, "classification");
  sep_id_ = require_id(options_.sep_token, "separator");
  pad_id_ = require_id(options_.pad_token, "padding");
}

std::int64_t WordPieceTokenizer::require_id(const std::string& token, const char* role) const {
  const auto found = ids_.find(token);
  if (found == ids_.end())
    throw std::invalid_argument(std::string("The vocabulary has no ") + role + " token '" + token +
                                "'");
  return found->second;
}

std::vector<std::string> WordPieceTokenizer::read_vocabulary(const std::string& vocab_path) {
  std::string text = read_file(vocab_path);
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  if (!unicode::is_valid_utf8(text))
    throw std::runtime_error("'" + vocab_path + "' is not UTF-8 text");
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      entries.push_back(text.substr(start));
      break;
    }
    entries.push_back(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  if (entries.empty()) throw std::runtime_error("'" + vocab_path + "' is empty");
  return entries;
}

TokenizerOptions WordPieceTokenizer::read_config(const std::string& config_path,
                                                 TokenizerOptions base) {
  boost::json::value parsed;
  try {
    parsed = boost::json::parse(read_file(config_path));
  } catch (const std::runtime_error& error) {
    throw std::runtime_error("'" + config_path + "' is not valid JSON: " + error.what());
  }
  if (!parsed.is_object())
    throw std::runtime_error("'" + config_path + "' must hold a JSON object");
  const boost::json::object& config = parsed.get_object();
  auto read_bool = [&](const char* key) -> std::optional<bool> {
    const boost::json::value* value = config.if_contains(key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    if (!value->is_bool())
      throw std::runtime_error("'" + config_path + "': \"" + key +
                               "\" must be true, false or null");
    return value->get_bool();
  };
  if (auto v = read_bool("do_lower_case")) base.do_lower_case = *v;
  if (config.contains("strip_accents")) base.strip_accents = read_bool("strip_accents");
  if (auto v = read_bool("tokenize_chinese_chars")) base.tokenize_chinese_chars = *v;
  if (auto v = special_token(config, "unk_token", config_path)) base.unk_token = *v;
  if (auto v = special_token(config, "cls_token", config_path)) base.cls_token = *v;
  if (auto v = special_token(config, "sep_token", config_path)) base.sep_token = *v;
  if (auto v = special_token(config, "pad_token", config_path)) base.pad_token = *v;
  return base;
}

WordPieceTokenizer WordPieceTokenizer::load(const std::string& path) {
  std::error_code ec;
  const fs::path location(path);
  fs::path vocab_file;
  fs::path directory;
  if (fs::is_directory(location, ec)) {
    directory = location;
    vocab_file = location / "vocab.txt";
  } else if (fs::is_regular_file(location, ec)) {
    directory = location.parent_path();
    vocab_file = location;
  } else {
    throw std::runtime_error("No vocabulary at '" + path + "'");
  }
  if (!fs::is_regular_file(vocab_file, ec))
    throw std::runtime_error("No vocab.txt in vocabulary directory '" + path + "'");

  TokenizerOptions options;
  std::string config_read;
  const fs::path config_file = directory / "tokenizer_config.json";
  if (vocab_file != location && fs::is_regular_file(config_file, ec)) {
    config_read = config_file.string();
    options = read_config(config_read, options);
  } else {
    fs::path named = directory.empty() ? fs::current_path(ec) : directory;
    if (!named.has_filename()) named = named.parent_path();
    options.do_lower_case = !ends_with_cased(named.filename().string());
  }
  try {
    WordPieceTokenizer tokenizer(read_vocabulary(vocab_file.string()), std::move(options));
    tokenizer.config_path_ = std::move(config_read);
    return tokenizer;
  } catch (const std::invalid_argument& error) {
    throw std::runtime_error("'" + vocab_file.string() + "': " + error.what());
  }
}

std::vector<Token> WordPieceTokenizer::tokenize(std::string_view text) const {
  const BasicOptions basic{options_.do_lower_case, strip_accents_, options_.tokenize_chinese_chars};
  const std::vector<BasicWord> words = basic_tokenize(unicode::to_u32(text), basic);

  std::vector<Token> tokens;
  std::string word_utf8;
  std::vector<std::size_t> offsets;  // byte offset of each character, plus end
  std::string key;
  for (const BasicWord& word : words) {
    const std::size_t n = word.text.size();
    const std::size_t word_start = word.origin.front();
    const std::size_t word_end = word.origin_end.back();
    if (n > options_.max_input_chars_per_word) {
      tokens.push_back({options_.unk_token, unk_id_, word_start, word_end});
      continue;
    }
    word_utf8.clear();
    offsets.clear();
    for (char32_t c : word.text) {
      offsets.push_back(word_utf8.size());
      unicode::append_utf8(word_utf8, c);
    }
    offsets.push_back(word_utf8.size());

    const std::size_t first_piece = tokens.size();
    bool known = true;
    for (std::size_t start = 0; start < n;) {
      std::size_t end = std::min(n, start + longest_entry_);
      bool found = false;
      for (; end > start; --end) {
        key.assign(start > 0 ? "##" : "");
        key.append(word_utf8, offsets[start], offsets[end] - offsets[start]);
        const auto hit = ids_.find(key);
        if (hit != ids_.end()) {
          tokens.push_back({key, hit->second, word.origin[start], word.origin_end[end - 1]});
          found = true;
          break;
        }
      }
      if (!found) {
        known = false;
        break;
      }
      start = end;
    }
    if (!known) {
      tokens.resize(first_piece);
      tokens.push_back({options_.unk_token, unk_id_, word_start, word_end});
    }
  }
  return tokens;
}

std::vector<std::int64_t> WordPieceTokenizer::encode(std::string_view text) const {
  std::vector<std::int64_t> ids;
  for (const Token& token : tokenize(text)) ids.push_back(token.id);
  return ids;
}

}  // namespace corvanel::wordpiece
