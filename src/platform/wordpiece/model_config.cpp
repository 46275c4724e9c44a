/*
 * Reads a model's JSON settings into a ModelInputConfig and checks each value before storing it.
 * The file is read whole and parsed, then the required max_length and the optional switches are
 * taken from the top-level object. Failures found here are thrown as std::runtime_error with the
 * path in the message, and a wrong value is quoted through excerpt.
 */
#include "platform/wordpiece/model_config.h"

#include <boost/json.hpp>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/files/read_whole.h"
#include "platform/unicode/utf8.h"

namespace corvanel::wordpiece {

namespace {

constexpr std::size_t kExcerptBytes = 80;

// A JSON value for an error message, cut at a character boundary.
std::string excerpt(const boost::json::value& value) {
  // Serialising keeps the quotes of a string, so the message tells "128" from 128.
  std::string text = boost::json::serialize(value);
  if (text.size() <= kExcerptBytes) return text;
  // The dots come on top of the limit, so the result can reach 83 bytes.
  return std::string(unicode::utf8_prefix(text, kExcerptBytes)) + "...";
}

}  // namespace

ModelInputConfig read_model_input_config(const std::string& path, std::size_t min_max_length) {
  const files::ReadOutcome read = files::read_whole(path);
  if (!read.ok()) throw std::runtime_error("cannot read " + path);
  boost::system::error_code ec;
  // With an error code, malformed text is reported through ec instead of an exception, so the
  // message below can name the file.
  const boost::json::value json = boost::json::parse(*read.text, ec);
  if (ec) throw std::runtime_error(path + " is not valid JSON: " + ec.message());
  if (!json.is_object()) throw std::runtime_error(path + " does not hold a JSON object");
  const boost::json::object& object = json.as_object();

  ModelInputConfig config;
  const boost::json::value* max_length = object.if_contains("max_length");
  if (max_length == nullptr) throw std::runtime_error(path + " has no \"max_length\"");
  // A number written as 512.0 is parsed as a double and does not count as whole.
  const bool whole = max_length->is_int64() || max_length->is_uint64();
  // Boost.JSON holds a parsed integer as int64 when it fits and as uint64 above that, so both
  // kinds are read. The sign is tested before the cast, which would turn -1 into a huge length.
  const std::uint64_t length = max_length->is_uint64() ? max_length->as_uint64()
                               : max_length->is_int64() && max_length->as_int64() >= 0
                                   ? static_cast<std::uint64_t>(max_length->as_int64())
                                   : 0;
  // A string or a fraction leaves length at 0, so whole is tested by itself instead of relying on
  // the minimum.
  if (!whole || length < min_max_length) {
    throw std::runtime_error(path + ": \"max_length\" must be a whole number of at least " +
                             std::to_string(min_max_length) + ", not " + excerpt(*max_length));
  }
  config.max_length = static_cast<std::size_t>(length);

  // Without the key, the setting keeps the value config was constructed with; 1 or "true" is
  // refused, not converted.
  if (const boost::json::value* lower = object.if_contains("do_lower_case")) {
    if (!lower->is_bool()) {
      throw std::runtime_error(path + ": \"do_lower_case\" must be true or false, not " +
                               excerpt(*lower));
    }
    config.tokenizer.do_lower_case = lower->as_bool();
  }
  if (const boost::json::value* strip = object.if_contains("strip_accents")) {
    if (strip->is_bool()) {
      config.tokenizer.strip_accents = strip->as_bool();
    } else if (!strip->is_null()) {
      throw std::runtime_error(path + ": \"strip_accents\" must be true, false or null, not " +
                               excerpt(*strip));
    }
  }
  return config;
}

}  // namespace corvanel::wordpiece
