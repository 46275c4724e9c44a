// What /openapi.json says about the request records' member rules.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <string>
#include <vector>

#include "support/http_client.h"
#include "support/test_server.h"

namespace corvanel::testing {
namespace {
namespace json = boost::json;

// /openapi.json as a test server serves it.
json::value served_document() {
  auto ctx = make_test_context();
  TestServer server(*ctx);
  auto r = http_request("GET", server.url("/openapi.json"));
  EXPECT_EQ(r.status, 200);
  return json::parse(r.body);
}

TEST(OpenApiSchemaTest, TokenFormShowsTheGrantTypePattern) {
  const json::value doc = served_document();
  const json::object& form =
      doc.at("components").at("schemas").at("Body_login_for_access_token_token_post").as_object();
  const json::object& properties = form.at("properties").as_object();
  EXPECT_EQ(properties.at("grant_type").at("pattern"), "^password$");
  EXPECT_EQ(properties.at("grant_type").at("type"), "string");
  // Only members with a rule carry a pattern.
  for (const char* name : {"username", "password", "scope", "client_id", "client_secret"})
    EXPECT_FALSE(properties.at(name).as_object().contains("pattern")) << name;
  EXPECT_EQ(form.at("required"), (json::array{"username", "password"}));
}

// /entities: the opt-in flag, the reply's periods with null for an open
// bound, and dates and times as pairs of texts.
TEST(OpenApiSchemaTest, EntitiesDescribePeriodsAndPairs) {
  const json::value doc = served_document();
  const json::value& schemas = doc.at("components").at("schemas");
  const json::value& flag = schemas.at("UserRequestIn").at("properties").at("periods");
  EXPECT_EQ(flag.at("type"), "boolean");
  EXPECT_EQ(flag.at("default"), false);
  EXPECT_EQ(schemas.at("UserRequestIn").at("required"), json::array{"text"});

  const json::value& reply = schemas.at("EntitiesOut");
  const json::object& members = reply.at("properties").as_object();
  std::vector<std::string> order;
  for (const auto& member : members) order.emplace_back(member.key());
  EXPECT_EQ(order, (std::vector<std::string>{"Input", "entities", "parsed_datetime", "parsed_time",
                                             "parsed_periods", "anonymized_text"}));
  // Given only when asked: not required.
  EXPECT_EQ(reply.at("required"), (json::array{"Input", "entities", "parsed_datetime",
                                               "parsed_time", "anonymized_text"}));
  EXPECT_EQ(members.at("parsed_periods").at("items").at("$ref"), "#/components/schemas/PeriodOut");
  const json::object pair{{"type", "array"},
                          {"items", json::object{{"type", "string"}}},
                          {"minItems", 2},
                          {"maxItems", 2}};
  for (const char* name : {"parsed_datetime", "parsed_time"})
    EXPECT_EQ(members.at(name).at("items"), pair) << name;

  const json::value& period = schemas.at("PeriodOut");
  EXPECT_EQ(period.at("required"), (json::array{"text", "start", "end"}));
  for (const char* bound : {"start", "end"})
    EXPECT_EQ(period.at("properties").at(bound).at("type"), (json::array{"string", "null"}))
        << bound;
}

// The intent routes: the opt-in ranking with its bounds, the texts list as
// the alternative to text_list, and the ranked reply members, each with a
// French example.
TEST(OpenApiSchemaTest, IntentsDescribeRankingAndTexts) {
  const json::value doc = served_document();
  const json::value& schemas = doc.at("components").at("schemas");
  for (const char* record : {"Coord", "TextList"}) {
    const json::value& ranking = schemas.at(record).at("properties").at("ranking");
    EXPECT_EQ(ranking.at("type"), "integer") << record;
    EXPECT_EQ(ranking.at("minimum"), 1) << record;
    EXPECT_EQ(ranking.at("maximum"), 20) << record;
    EXPECT_EQ(ranking.at("examples"), json::array{3}) << record;
  }
  EXPECT_EQ(schemas.at("Coord").at("required"), (json::array{"text", "model", "client", "regex"}));

  const json::value& list = schemas.at("TextList");
  EXPECT_EQ(list.at("required"), json::array{"model"});
  EXPECT_EQ(list.at("oneOf"), (json::array{json::object{{"required", json::array{"text_list"}}},
                                           json::object{{"required", json::array{"texts"}}}}));
  const json::value& texts = list.at("properties").at("texts");
  EXPECT_EQ(texts.at("items"), (json::object{{"type", "string"}}));
  EXPECT_EQ(texts.at("minItems"), 1);
  EXPECT_EQ(texts.at("maxItems"), 100);
  EXPECT_EQ(texts.at("examples").at(0).at(0), "Bonjour, je voudrais payer ma facture");

  const json::value& reply = schemas.at("IntentOut");
  EXPECT_EQ(reply.at("required"), (json::array{"input", "result"}));
  const json::value& members = reply.at("properties");
  EXPECT_EQ(members.at("ranking").at("items").at("$ref"), "#/components/schemas/RankedIntentOut");
  EXPECT_EQ(members.at("ranking").at("examples").at(0).at(0).at("intent"), "paiement");
  EXPECT_EQ(members.at("ambiguous").at("type"), "boolean");
  EXPECT_EQ(members.at("similarity").at("type"), "number");
  EXPECT_EQ(schemas.at("RankedIntentOut").at("required"), (json::array{"intent", "confidence"}));
  EXPECT_EQ(doc.at("paths")
                .at("/intents/")
                .at("post")
                .at("responses")
                .at("200")
                .at("content")
                .at("application/json")
                .at("schema")
                .at("$ref"),
            "#/components/schemas/IntentsOut");
}

// Replies beyond 200 and 422 that a route gives by design, and a token
// requirement that a setting may lift, are in the document.
TEST(OpenApiSchemaTest, ReadinessFailureAndSettingOpenedRoutesAreDescribed) {
  const json::value doc = served_document();
  const json::value& not_ready =
      doc.at("paths").at("/health/ready").at("get").at("responses").at("503");
  EXPECT_EQ(not_ready.at("content").at("application/json").at("schema").at("$ref"),
            "#/components/schemas/HTTPError");
  EXPECT_EQ(doc.at("components").at("schemas").at("HTTPError").at("required"),
            json::array{"detail"});

  const json::array token_or_none{json::object{{"OAuth2PasswordBearer", json::array{}}},
                                  json::object{}};
  EXPECT_EQ(doc.at("paths").at("/metrics").at("get").at("security"), token_or_none);
  const json::array token_only{json::object{{"OAuth2PasswordBearer", json::array{}}}};
  EXPECT_EQ(doc.at("paths").at("/intent/").at("post").at("security"), token_only);
}

// A path template's segment is a required path parameter; the model
// routes ask for a token.
TEST(OpenApiSchemaTest, ModelRoutesAndTheirPathParameterAreDescribed) {
  const json::value doc = served_document();
  const json::value& ready = doc.at("paths").at("/models/{name}/ready").at("get");
  EXPECT_EQ(ready.at("parameters"),
            (json::array{json::object{{"name", "name"},
                                      {"in", "path"},
                                      {"required", true},
                                      {"schema", json::object{{"type", "string"}}}}}));
  EXPECT_TRUE(ready.at("responses").as_object().contains("404"));
  const json::array token_only{json::object{{"OAuth2PasswordBearer", json::array{}}}};
  EXPECT_EQ(ready.at("security"), token_only);
  const json::value& list = doc.at("paths").at("/models").at("get");
  EXPECT_FALSE(list.as_object().contains("parameters"));
  EXPECT_EQ(
      list.at("responses").at("200").at("content").at("application/json").at("schema").at("$ref"),
      "#/components/schemas/ModelsOut");
}

}  // namespace
}  // namespace corvanel::testing
