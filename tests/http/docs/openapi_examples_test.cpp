// Example request bodies in /openapi.json: every route with a body shows one,
// and each one passes the route's own validation, so that "Try it out" in
// /docs starts from a request the service accepts.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <stdexcept>
#include <string>

#include "app/route_table.h"
#include "http/openapi.h"
#include "http/validation.h"
#include "models/shemas.h"
#include "platform/ini/ini_file.h"
#include "platform/unicode/ascii.h"
#include "support/http_client.h"
#include "support/test_server.h"

namespace corvanel::testing {
namespace {
namespace json = boost::json;
using http::BodyKind;
using http::Route;

const char* media_type(const Route& route) {
  return route.body == BodyKind::Form ? "application/x-www-form-urlencoded" : "application/json";
}

TEST(OpenApiExamplesTest, EveryRouteWithABodyHasAnExampleThatPassesItsValidation) {
  const auto ctx = make_test_context();
  for (const Route& route : app::route_table(*ctx)) {
    SCOPED_TRACE(route.method + " " + route.path);
    if (!route.request) {
      EXPECT_TRUE(route.request_example.empty()) << "an example for a route without a body";
      continue;
    }
    ASSERT_FALSE(route.request_example.empty());
    const json::value example = json::parse(route.request_example);
    ASSERT_TRUE(example.is_object());
    const http::ValidationResult result = http::validate_record(&example, *route.request);
    EXPECT_TRUE(result.ok()) << json::serialize(result.problems);
    // Every member shown is a member of the record: validation drops
    // undeclared members silently, so a misspelt one would go unnoticed.
    for (const auto& member : example.as_object())
      EXPECT_TRUE(result.value.contains(member.key())) << "undeclared member " << member.key();
  }
}

// The served document carries each example where the interactive page reads
// it: requestBody.content.<media type>.example, next to the schema.
TEST(OpenApiExamplesTest, ServedDocumentShowsEachExampleUnderItsMediaType) {
  auto ctx = make_test_context();
  TestServer server(*ctx);
  auto r = http_request("GET", server.url("/openapi.json"));
  ASSERT_EQ(r.status, 200);
  const json::value doc = json::parse(r.body);
  for (const Route& route : app::route_table(*ctx)) {
    SCOPED_TRACE(route.method + " " + route.path);
    const json::object& op =
        doc.at("paths").at(route.path).at(unicode::ascii_lower(route.method)).as_object();
    if (!route.request) {
      EXPECT_FALSE(op.contains("requestBody"));
      continue;
    }
    const json::object& media =
        op.at("requestBody").at("content").at(media_type(route)).as_object();
    EXPECT_TRUE(media.contains("schema"));
    EXPECT_EQ(media.at("example"), json::parse(route.request_example));
  }
}

// The intent examples name a model the demo configuration loads.
TEST(OpenApiExamplesTest, IntentExamplesNameADemoModel) {
  const ini::IniFile models =
      ini::IniFile::read(std::string(CORVANEL_SOURCE_DIR) + "/conf/intent_models.ini");
  int checked = 0;
  const auto ctx = make_test_context();
  for (const Route& route : app::route_table(*ctx)) {
    if (route.path != "/intent/" && route.path != "/intents/") continue;
    SCOPED_TRACE(route.path);
    const json::value example = json::parse(route.request_example);
    EXPECT_TRUE(models.has_section(example.at("model").as_string())) << example.at("model");
    ++checked;
  }
  EXPECT_EQ(checked, 2) << "both intent routes are in the table";
}

TEST(OpenApiExamplesTest, ExampleThatIsNotJsonIsAFaultOfTheTable) {
  Route route{.method = "POST",
              .path = "/essai",
              .name = "essai",
              .handler = nullptr,
              .body = BodyKind::Json,
              .request = &models::TextList(),
              .tag = "essai",
              .summary = "essai",
              .request_example = "{\"text_list\":"};
  EXPECT_THROW(http::openapi_document({route}, app::api_records()), std::logic_error);
}

}  // namespace
}  // namespace corvanel::testing
