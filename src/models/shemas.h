#pragma once
// The file name "shemas" is kept as spelt on purpose: operators and callers know it.
// Request and response records of the HTTP API, declared once as data. The
// HTTP layer validates bodies against them and describes them in the OpenAPI
// document; handlers then read the validated members.
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvanel::models {

enum class FieldType { String, Integer, Number, Boolean, Array, Object, Any };

struct RecordSpec;

// One member of a record.
struct FieldSpec {
  std::string name;
  FieldType type = FieldType::String;
  bool required = true;
  std::optional<boost::json::value> default_value;  // filled in when absent
  std::vector<std::string> allowed;  // enumeration of texts, empty: any
  const RecordSpec* record = nullptr;  // Object fields, or items of Array fields
  std::string description;
  // Texts: a regular expression (PCRE2, Unicode) that the whole text must
  // match; empty: any text. Written with both anchors ("^password$"), so that
  // it means the same in /openapi.json, whose readers search with it.
  std::string pattern;
};

// A record: an ordered list of members. Members not declared are ignored.
struct RecordSpec {
  std::string name;
  std::vector<FieldSpec> fields;
  // A member holding the empty text counts as absent: a required one is
  // missing, an optional one takes its default. Form clients send every
  // field of their form, the unused ones empty.
  bool empty_text_is_absent = false;
};

// Request records.
const RecordSpec& Coord();
const RecordSpec& TextList();
const RecordSpec& UserRequestIn();
const RecordSpec& DialogueRequest();
const RecordSpec& WorkingHour();
const RecordSpec& OutDates();
const RecordSpec& WorkingHoursRequest();
// "Propmt" is kept as spelt on purpose: callers see the name in the API document.
const RecordSpec& PropmtRequestIn();
// The form fields of an OAuth2 password request (/token).
const RecordSpec& TokenForm();

// Declared responses.
const RecordSpec& EntityOut();
const RecordSpec& EntitiesOut();
const RecordSpec& DatesOut();
// {"status"} of the health probes.
const RecordSpec& HealthOut();

// Every record above, for the OpenAPI components.
std::vector<const RecordSpec*> all_records();

}  // namespace corvanel::models
