#pragma once
// The schema language of request and response bodies: a record is an
// ordered list of typed members. Validation checks bodies against records
// (http/validation.h) and the API document describes them
// (http/openapi.h); the records themselves are declared by the service.
#include <boost/json/value.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::regex {
class Regex;
}

namespace corvanel::http {

enum class FieldType { String, Integer, Number, Boolean, Array, Object, Any };

// A regular expression (PCRE2, Unicode) that a whole text must match,
// compiled once when it is given: records are declared before the service
// listens, so no request compiles one. Empty: any text. Written with both
// anchors ("^password$"), so that it means the same in the API document,
// whose readers search with it. Immutable once built; thread-safe.
class TextPattern {
 public:
  TextPattern() = default;
  // Implicit, so that a record declares a pattern as its text. Throws
  // std::invalid_argument naming the pattern when it does not compile.
  TextPattern(std::string text);
  TextPattern(const char* text) : TextPattern(std::string(text)) {}

  bool empty() const { return text_.empty(); }
  const std::string& text() const { return text_; }
  // Whether the whole of `utf8` matches; true for the empty pattern.
  bool matches(std::string_view utf8) const;

 private:
  std::string text_;
  std::shared_ptr<const regex::Regex> compiled_;  // null for the empty pattern
};

struct RecordSpec;

// One member of a record.
struct FieldSpec {
  std::string name;
  FieldType type = FieldType::String;
  bool required = true;
  std::optional<boost::json::value> default_value = {};  // filled in when absent
  std::vector<std::string> allowed = {};                 // enumeration of texts, empty: any
  const RecordSpec* record = nullptr;                    // Object fields, or items of Array fields
  std::string description = {};
  TextPattern pattern = {};  // texts only
  bool nullable = false;     // null is a value of the member too
  // Array fields without a record: each item is an array of exactly this
  // many texts (pairs: 2); 0 leaves the items free.
  std::size_t texts_per_item = 0;
  // Array fields without a record or texts_per_item: the type every item
  // must have (String only is checked; Any leaves the items free).
  FieldType items = FieldType::Any;
  // Integer fields: the bounds of the value, both included.
  std::optional<std::int64_t> minimum = {};
  std::optional<std::int64_t> maximum = {};
  // Array fields: the bounds of the number of items, both included.
  std::optional<std::size_t> min_items = {};
  std::optional<std::size_t> max_items = {};
  // A value shown in the API document for this member (JSON Schema
  // "examples"); not checked against the member.
  std::optional<boost::json::value> example = {};
};

// A record: an ordered list of members. Members not declared are ignored.
struct RecordSpec {
  std::string name;
  std::vector<FieldSpec> fields;
  // A member holding the empty text counts as absent: a required one is
  // missing, an optional one takes its default. Form clients send every
  // field of their form, the unused ones empty.
  bool empty_text_is_absent = false;
  // Groups of members of which exactly one must be given (each declared
  // optional, without default). None given: the group's first member is
  // reported missing ("Field required"), as a required member would be;
  // several given: each given after the first, in the group's order, is
  // reported ("value_error").
  std::vector<std::vector<std::string>> exactly_one_of = {};
};

}  // namespace corvanel::http
