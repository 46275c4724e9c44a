#include "platform/ner/json_file.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvanel::ner {

namespace {

// Longest excerpt of a value shown in a message, in bytes.
constexpr std::size_t kExcerptBytes = 80;

}  // namespace

std::string read_text_file(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw std::runtime_error("missing file " + path);
  if (!std::filesystem::is_regular_file(path, ec))
    throw std::runtime_error("cannot read " + path + ": not a regular file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return text.str();
}

boost::json::value read_json_file(const std::string& path) {
  const std::string text = read_text_file(path);
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(text, ec);
  if (ec) throw std::runtime_error(path + " is not valid JSON: " + ec.message());
  return value;
}

std::string json_excerpt(const boost::json::value& value) {
  std::string text = boost::json::serialize(value);
  if (text.size() <= kExcerptBytes) return text;
  std::size_t cut = kExcerptBytes;
  // Back to the start of a UTF-8 sequence, so the excerpt stays valid text.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "...";
}

}  // namespace corvanel::ner
