// Member rules declared in a record: a text pattern that the whole text must
// match, and empty texts counting as absent in records that say so.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "http/validation.h"
#include "models/shemas.h"

namespace corvanel::testing {
namespace {
namespace json = boost::json;
using models::FieldSpec;
using models::RecordSpec;

// Leaves the type at its default, which these tests use as text; bounded_record overrides it for
// the integer and the list. An empty pattern sets no rule.
FieldSpec text_field(std::string name, bool required, std::string pattern = {}) {
  FieldSpec f;
  f.name = std::move(name);
  f.required = required;
  f.pattern = std::move(pattern);
  return f;
}

// A small form-like record: one required text, one optional text with a
// pattern, one optional text with a default.
RecordSpec form_record(bool empty_text_is_absent) {
  // Of the two optional members only this one has a default. When absent, "mode" appears in the
  // result as "basic", while "grant" is left out.
  FieldSpec with_default = text_field("mode", false);
  with_default.default_value = json::value("basic");
  return RecordSpec{
      "Form",
      {text_field("name", true), text_field("grant", false, "^(password|code)$"), with_default},
      empty_text_is_absent};
}

// Gives the checked record as JSON text, or the list of problems if there are any. The first
// starts with a brace and the second with a bracket, so one comparison covers both the outcome and
// its content. The body must be well-formed JSON, since parse throws otherwise.
std::string validate(const std::string& body, bool empty_text_is_absent) {
  const json::value value = json::parse(body);
  const http::ValidationResult result =
      http::validate_record(&value, form_record(empty_text_is_absent));
  return result.ok() ? json::serialize(result.value) : json::serialize(result.problems);
}

// The message quotes the pattern as declared, anchors included, so changing it in form_record
// means changing it here and in the last row of the empty-text test.
const std::string kMismatch =
    R"([{"loc":["body","grant"],"msg":"String should match pattern '^(password|code)$'",)"
    R"("type":"string_pattern_mismatch"}])";

TEST(RecordRulesTest, PatternMustMatchTheWholeText) {
  struct Case {
    const char* what;
    std::string grant;
    bool accepted;
  } cases[] = {
      {"first alternative", "password", true},
      {"second alternative", "code", true},
      {"letter case differs", "Password", false},
      {"trailing line break", "password\n", false},
      {"leading blank", " password", false},
      {"longer text holding a match", "passwordx", false},
      {"prefix of a match", "pass", false},
      {"accented letter", "passwörd", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Building the body as an object lets the serializer escape the line break in "password\n";
    // pasted raw into a JSON text it would not parse.
    json::object body{{"name", "a"}, {"grant", c.grant}};
    const std::string out = validate(json::serialize(body), false);
    // An accepted row also gains "mode", which the body never sends, from its default.
    if (c.accepted)
      EXPECT_EQ(
          out, json::serialize(json::object{{"name", "a"}, {"grant", c.grant}, {"mode", "basic"}}));
    else
      EXPECT_EQ(out, kMismatch);
  }
}

TEST(RecordRulesTest, EmptyTextsCountAsAbsentOnlyWhereTheRecordSaysSo) {
  const std::string missing_name =
      R"([{"loc":["body","name"],"msg":"Field required","type":"missing"}])";
  struct Case {
    const char* what;
    std::string body;
    // With true, an empty "name" is reported as missing, an empty "grant" is dropped before its
    // pattern is tried, and an empty "mode" becomes "basic". With false, an empty text counts as
    // given: it satisfies a required member, keeps the default out and has to match the pattern.
    bool empty_text_is_absent;
    std::string expected;
  } cases[] = {
      {"empty required text is missing", R"({"name":"","grant":"code"})", true, missing_name},
      {"empty optional text is not checked against its pattern", R"({"name":"a","grant":""})", true,
       R"({"name":"a","mode":"basic"})"},
      {"empty optional text takes its default", R"({"name":"a","mode":""})", true,
       R"({"name":"a","mode":"basic"})"},
      {"a blank is not empty", R"({"name":" "})", true, R"({"name":" ","mode":"basic"})"},
      {"without the rule an empty text is a text", R"({"name":"","mode":""})", false,
       R"({"name":"","mode":""})"},
      {"without the rule an empty text meets the pattern", R"({"name":"a","grant":""})", false,
       R"([{"loc":["body","grant"],"msg":"String should match pattern '^(password|code)$'",)"
       R"("type":"string_pattern_mismatch"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(validate(c.body, c.empty_text_is_absent), c.expected);
  }
}

// Integer bounds, list sizes and item types, and a group of which exactly
// one member must be given, on a record of the test's own.
RecordSpec bounded_record() {
  FieldSpec k = text_field("k", false);
  k.type = http::FieldType::Integer;
  // Both bounds are inclusive: -2 and 3 pass, -3 and 4 are refused.
  k.minimum = -2;
  k.maximum = 3;
  FieldSpec items = text_field("items", false);
  items.type = http::FieldType::Array;
  // Each item is checked too, and a problem with one carries its index after the member's name, as
  // in "items", 0 for a null in first place.
  items.items = http::FieldType::String;
  items.min_items = 1;
  items.max_items = 2;
  // The group's members are declared with others between them, so the group rule cannot lean on
  // their being neighbours.
  RecordSpec r{"Bounded",
               {text_field("a", false), k, text_field("b", false), items, text_field("c", false)}};
  // The order inside the group decides what is reported. With none given, the first, "a", is
  // missing. With several, the earliest in this order is accepted and each later one reported: for
  // c and b sent in that order, b stands and c is the problem, although c came first in the body.
  r.exactly_one_of = {{"a", "b", "c"}};
  return r;
}

TEST(RecordRulesTest, BoundsListSizesAndExactlyOneOf) {
  struct Case {
    const char* what;
    std::string body;
    std::string problems;  // "[]": accepted
  } cases[] = {
      {"lowest and highest bounds", R"({"a":"x","k":-2})", "[]"},
      {"highest bound", R"({"a":"x","k":3})", "[]"},
      {"below", R"({"a":"x","k":-3})",
       R"([{"loc":["body","k"],"msg":"Input should be greater than or equal to -2",)"
       R"("type":"greater_than_equal"}])"},
      {"above", R"({"a":"x","k":4})",
       R"([{"loc":["body","k"],"msg":"Input should be less than or equal to 3",)"
       R"("type":"less_than_equal"}])"},
      {"above int64", R"({"a":"x","k":18446744073709551615})",
       R"([{"loc":["body","k"],"msg":"Input should be less than or equal to 3",)"
       R"("type":"less_than_equal"}])"},
      {"one and two items", R"({"a":"x","items":["p","q"]})", "[]"},
      {"no item", R"({"a":"x","items":[]})",
       R"([{"loc":["body","items"],"msg":"List should have at least 1 item after validation, )"
       R"(not 0","type":"too_short"}])"},
      {"three items", R"({"a":"x","items":["p","q","r"]})",
       R"([{"loc":["body","items"],"msg":"List should have at most 2 items after validation, )"
       R"(not 3","type":"too_long"}])"},
      {"an item that is no text", R"({"a":"x","items":[null]})",
       R"([{"loc":["body","items",0],"msg":"Input should be a valid string",)"
       R"("type":"string_type"}])"},
      {"the group's last member alone", R"({"c":"x"})", "[]"},
      {"none of the group: its first is missing", R"({"k":1})",
       R"([{"loc":["body","a"],"msg":"Field required","type":"missing"}])"},
      {"two of the group: the later in the group's order is reported", R"({"c":"x","b":"y"})",
       R"([{"loc":["body","c"],"msg":"Give only one of 'a', 'b' or 'c'","type":"value_error"}])"},
      {"all three", R"({"a":"x","b":"y","c":"z"})",
       R"([{"loc":["body","b"],"msg":"Give only one of 'a', 'b' or 'c'","type":"value_error"},)"
       R"({"loc":["body","c"],"msg":"Give only one of 'a', 'b' or 'c'","type":"value_error"}])"},
  };
  const RecordSpec record = bounded_record();
  for (const Case& c : cases) {
    // The row above int64 holds 2^64 - 1, which Boost.JSON parses as an unsigned number. Converted
    // carelessly to int64 it would become -1, which lies within -2 to 3 and would pass; the row
    // demands the upper-bound problem instead.
    const json::value value = json::parse(c.body);
    // Only the problems are compared, so an accepted row expects an empty list and says nothing
    // about the resulting value.
    EXPECT_EQ(json::serialize(http::validate_record(&value, record).problems), c.problems)
        << c.what;
  }
  // A reply in this shape passes as it is only when it gives one of the group.
  EXPECT_NO_THROW(http::project_response(json::parse(R"({"a":"x","k":1})"), record));
  // The same group rule that gives a request a list of problems makes a reply throw: here both "a"
  // and "b" are given.
  EXPECT_THROW(http::project_response(json::parse(R"({"a":"x","b":"y"})"), record),
               std::runtime_error);
  // The group is satisfied by "a" alone, so only the 9, above the maximum of 3, can cause this
  // throw.
  EXPECT_THROW(http::project_response(json::parse(R"({"a":"x","k":9})"), record),
               std::runtime_error);
}

}  // namespace
}  // namespace corvanel::testing
