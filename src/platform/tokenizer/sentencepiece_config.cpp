/*
 * Reads the JSON settings beside a tokenizer model into a SentencePieceConfig, checking each value
 * before it is stored. Every problem goes through fail(), so callers see one exception type whose
 * text starts with the path. The two options fall back to defaults when absent, while the four
 * special tokens are read by special(), which insists on an id for each.
 */
#include "platform/tokenizer/sentencepiece_config.h"

#include <boost/json.hpp>

#include <stdexcept>

#include "platform/files/read_whole.h"

namespace corvanel::tokenizer {

namespace {

// Being [[noreturn]], it lets callers use a pointer right after its null check and lets
// whole_at_least_zero end without a return.
[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw std::runtime_error("'" + path + "': " + what);
}

// A whole number >= 0 (a JSON integer, or a double with no fraction).
std::int64_t whole_at_least_zero(const boost::json::value& value, const std::string& path,
                                 const std::string& key) {
  if (value.is_int64() && value.get_int64() >= 0) return value.get_int64();
  // The bound keeps the cast from turning 9223372036854775808 into a negative number.
  if (value.is_uint64() && value.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(value.get_uint64());
  fail(path, "\"" + key + "\" must be a whole number >= 0, not " + boost::json::serialize(value));
}

struct SpecialEntry {
  std::int64_t id = 0;
  std::string token;
};

SpecialEntry special(const boost::json::object& specials, const char* name,
                     const std::string& path) {
  // The dotted key serves messages alone, as in "special_tokens.bos.id"; the lookup uses the bare
  // name.
  const std::string key = std::string("special_tokens.") + name;
  const boost::json::value* entry = specials.if_contains(name);
  if (entry == nullptr) fail(path, "\"" + key + "\" is missing");
  if (!entry->is_object()) fail(path, "\"" + key + "\" must be an object {\"token\", \"id\"}");
  const boost::json::object& fields = entry->get_object();
  const boost::json::value* id = fields.if_contains("id");
  if (id == nullptr) fail(path, "\"" + key + ".id\" is missing");
  SpecialEntry out;
  out.id = whole_at_least_zero(*id, path, key + ".id");
  // The text is optional and stays "" when absent, but a value of another type is still an error.
  if (const boost::json::value* token = fields.if_contains("token")) {
    if (!token->is_string()) fail(path, "\"" + key + ".token\" must be a string");
    out.token = std::string(token->get_string());
  }
  return out;
}

}  // namespace

SentencePieceConfig read_sentencepiece_config(const std::string& path) {
  // Files over 1048576 bytes are not accepted.
  const files::ReadOutcome read = files::read_whole(path, 1 << 20);
  if (!read.ok()) fail(path, "cannot read the tokenizer configuration: " + read.failure.reason());
  boost::json::value parsed;
  try {
    // Parser errors are caught here so that the message gains the path.
    parsed = boost::json::parse(*read.text);
  } catch (const std::exception& error) {
    fail(path, std::string("not valid JSON: ") + error.what());
  }
  if (!parsed.is_object()) fail(path, "must hold a JSON object");
  // A reference into `parsed`, which must therefore live until the last value has been copied out.
  const boost::json::object& config = parsed.get_object();

  SentencePieceConfig out;
  if (const boost::json::value* lower = config.if_contains("do_lower_case")) {
    if (!lower->is_bool()) fail(path, "\"do_lower_case\" must be true or false");
    out.do_lower_case = lower->get_bool();
  }
  if (const boost::json::value* offset = config.if_contains("id_offset"))
    out.id_offset = whole_at_least_zero(*offset, path, "id_offset");
  const boost::json::value* specials = config.if_contains("special_tokens");
  if (specials == nullptr) fail(path, "\"special_tokens\" is missing");
  if (!specials->is_object()) fail(path, "\"special_tokens\" must be an object");
  // Read one after another, so the first faulty entry in this order is the one reported.
  const SpecialEntry bos = special(specials->get_object(), "bos", path);
  const SpecialEntry eos = special(specials->get_object(), "eos", path);
  const SpecialEntry pad = special(specials->get_object(), "pad", path);
  const SpecialEntry unk = special(specials->get_object(), "unk", path);
  // Filled by position: the order here must follow the declaration of SpecialIds.
  out.special = SpecialIds{bos.id, eos.id, pad.id, unk.id};
  out.bos_token = bos.token;
  out.eos_token = eos.token;
  out.pad_token = pad.token;
  out.unk_token = unk.token;
  return out;
}

}  // namespace corvanel::tokenizer
