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
  FieldSpec with_default = text_field("mode", false);
  with_default.default_value = json::value("basic");
  return RecordSpec{
      "Form",
      {text_field("name", true), text_field("grant", false, "^(password|code)$"), with_default},
      empty_text_is_absent};
}

std::string validate(const std::string& body, bool empty_text_is_absent) {
  const json::value value = json::parse(body);
  const http::ValidationResult result =
      http::validate_record(&value, form_record(empty_text_is_absent));
  return result.ok() ? json::serialize(result.value) : json::serialize(result.problems);
}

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
    json::object body{{"name", "a"}, {"grant", c.grant}};
    const std::string out = validate(json::serialize(body), false);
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

}  // namespace
}  // namespace corvanel::testing
