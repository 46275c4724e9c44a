/*
 * Reads files whole, parses them as JSON and turns each failure into a std::runtime_error that
 * names the path. read_json_file builds on read_text_file, so a missing file is reported before
 * parsing starts, and json_excerpt bounds the value text that goes into messages.
 */
#include "platform/ner/json_file.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "platform/files/read_whole.h"
#include "platform/unicode/utf8.h"

namespace corvanel::ner {

namespace {

// Longest excerpt of a value shown in a message, in bytes.
constexpr std::size_t kExcerptBytes = 80;

}  // namespace

std::string read_text_file(const std::string& path) {
  files::ReadOutcome read = files::read_whole(path);
  if (read.ok()) return std::move(*read.text);
  switch (read.failure.problem) {
    case files::ReadProblem::kMissing:
      throw std::runtime_error("missing file " + path);
    case files::ReadProblem::kNotRegular:
    case files::ReadProblem::kCannotOpen:
      throw std::runtime_error("cannot read " + path + ": " + read.failure.reason());
    default:
      throw std::runtime_error("cannot read " + path);
  }
}

boost::json::value read_json_file(const std::string& path) {
  const std::string text = read_text_file(path);
  // Given an error code, parse reports bad JSON through it instead of throwing, so the message can
  // carry the path.
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(text, ec);
  if (ec) throw std::runtime_error(path + " is not valid JSON: " + ec.message());
  return value;
}

std::string json_excerpt(const boost::json::value& value) {
  std::string text = boost::json::serialize(value);
  // A text of exactly 80 bytes passes whole; a longer one loses its tail and gains "...", so the
  // result may exceed 80 bytes by three.
  if (text.size() <= kExcerptBytes) return text;
  // Cut at a character boundary, so the excerpt stays valid text.
  return std::string(unicode::utf8_prefix(text, kExcerptBytes)) + "...";
}

}  // namespace corvanel::ner
