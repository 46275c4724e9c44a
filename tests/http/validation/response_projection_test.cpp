// Handler results checked against the declared response record: kept whole
// when already in the record's shape, otherwise rebuilt in record order
// with undeclared members dropped and defaults filled; a result that does
// not fit is a failure of the handler.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "http/validation.h"
#include "models/shemas.h"

namespace corvanel::testing {
namespace {
namespace json = boost::json;
using models::FieldSpec;
using models::FieldType;
using models::RecordSpec;

FieldSpec field(std::string name, FieldType type = FieldType::String, bool required = true) {
  FieldSpec f;
  f.name = std::move(name);
  f.type = type;
  f.required = required;
  return f;
}

// {"name": text, "kind": "a" or "b" (default "a"), "items": [{"n": integer}]}
const RecordSpec& item_record() {
  static const RecordSpec record{"Item", {field("n", FieldType::Integer)}};
  return record;
}
const RecordSpec& reply_record() {
  static const RecordSpec record = [] {
    FieldSpec kind = field("kind", FieldType::String, false);
    kind.allowed = {"a", "b"};
    kind.default_value = json::value("a");
    FieldSpec items = field("items", FieldType::Array);
    items.record = &item_record();
    return RecordSpec{"Reply", {field("name"), kind, items}};
  }();
  return record;
}

TEST(ResponseProjection, KeepsDeclaredMembersInRecordOrder) {
  struct Case {
    const char* what;
    const char* result;
    const char* projected;
  } cases[] = {
      {"exact shape: kept as it is", R"({"name":"x","kind":"b","items":[{"n":1}]})",
       R"({"name":"x","kind":"b","items":[{"n":1}]})"},
      {"members in another order: record order", R"({"items":[],"kind":"b","name":"x"})",
       R"({"name":"x","kind":"b","items":[]})"},
      {"undeclared member: dropped", R"({"name":"x","kind":"b","items":[],"extra":1})",
       R"({"name":"x","kind":"b","items":[]})"},
      {"undeclared member in a list item: dropped",
       R"({"name":"x","kind":"b","items":[{"n":1,"m":2}]})",
       R"({"name":"x","kind":"b","items":[{"n":1}]})"},
      {"optional member absent: its default", R"({"name":"x","items":[]})",
       R"({"name":"x","kind":"a","items":[]})"},
  };
  for (const Case& row : cases) {
    const json::object projected = http::project_response(json::parse(row.result), reply_record());
    EXPECT_EQ(json::serialize(projected), row.projected) << row.what;
  }
}

TEST(ResponseProjection, ResultThatDoesNotFitIsRefused) {
  struct Case {
    const char* what;
    const char* result;
  } cases[] = {
      {"same member count, one renamed", R"({"name":"x","kind":"b","item":[]})"},
      {"text outside the enumeration", R"({"name":"x","kind":"c","items":[]})"},
      {"list item of the wrong type", R"({"name":"x","kind":"a","items":[{"n":"1"}]})"},
      {"required member missing", R"({"kind":"a","items":[]})"},
      {"not an object", R"(["x"])"},
  };
  for (const Case& row : cases)
    EXPECT_THROW(http::project_response(json::parse(row.result), reply_record()),
                 std::runtime_error)
        << row.what;
}

// {"when": text or null, "pairs": [[text, text]], "extra": optional list
// without a default}: the members that replies with open bounds, pairs of
// texts and members given only on request use.
const RecordSpec& nullable_record() {
  static const RecordSpec record = [] {
    FieldSpec when = field("when");
    when.nullable = true;
    FieldSpec pairs = field("pairs", FieldType::Array);
    pairs.texts_per_item = 2;
    return RecordSpec{"Nullable", {when, pairs, field("extra", FieldType::Array, false)}};
  }();
  return record;
}

TEST(ResponseProjection, NullsPairsAndMembersGivenOnRequest) {
  struct Case {
    const char* what;
    const char* result;
  } fitting[] = {
      {"null where allowed", R"({"when":null,"pairs":[["a","b"]]})"},
      {"a text there", R"({"when":"x","pairs":[]})"},
      {"the optional member given", R"({"when":"x","pairs":[],"extra":[1]})"},
  };
  for (const Case& row : fitting)
    EXPECT_EQ(json::serialize(http::project_response(json::parse(row.result), nullable_record())),
              row.result)
        << row.what;
  const Case refused[] = {
      {"an item of three texts", R"({"when":"x","pairs":[["a","b","c"]]})"},
      {"an item that is no list", R"({"when":"x","pairs":["a"]})"},
      {"a pair holding a number", R"({"when":"x","pairs":[["a",1]]})"},
      {"null where not allowed", R"({"when":"x","pairs":null})"},
  };
  for (const Case& row : refused)
    EXPECT_THROW(http::project_response(json::parse(row.result), nullable_record()),
                 std::runtime_error)
        << row.what;
}

}  // namespace
}  // namespace corvanel::testing
