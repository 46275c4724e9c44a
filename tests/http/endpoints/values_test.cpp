// /values through the real server: the reply's shape, the 422 list form for
// unknown types, and a text of 1 MiB answered.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "services/values.h"
#include "support/http_client.h"
#include "support/test_server.h"

namespace corvanel::testing {
namespace {

namespace json = boost::json;
const std::vector<std::string> kJson = {"Content-Type: application/json"};

class ValuesEndpointTest : public ::testing::Test {
 protected:
  void SetUp() override { ctx->spoken_values = std::make_shared<const SpokenValues>(); }
  std::unique_ptr<ServiceContext> ctx = make_test_context();
  std::unique_ptr<TestServer> server;

  testing::HttpResult post(const std::string& body, long timeout_seconds = 10) {
    if (!server) server = std::make_unique<TestServer>(*ctx);
    return http_request("POST", server->url("/values"), kJson, body, timeout_seconds);
  }
};

TEST_F(ValuesEndpointTest, ReadsThePhoneOfTheExample) {
  const auto r = post(
      R"({"text":"mon numéro c'est le zéro sept quarante et un vingt-deux treize zéro neuf","types":["phone"]})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(
      r.body,
      R"({"input":"mon numéro c'est le zéro sept quarante et un vingt-deux treize zéro neuf",)"
      R"("values":[{"type":"phone","start":20,"end":72,)"
      R"("text":"zéro sept quarante et un vingt-deux treize zéro neuf","value":"0741221309"}]})");
}

TEST_F(ValuesEndpointTest, EveryTypeWhenNoneIsAsked) {
  const auto r = post(R"({"text":"oui, douze euros trente pour deux heures"})");
  ASSERT_EQ(r.status, 200) << r.body;
  const json::array values = json::parse(r.body).at("values").as_array();
  ASSERT_EQ(values.size(), 3u) << r.body;
  EXPECT_EQ(values[0].at("value"), "yes");
  EXPECT_EQ(values[1].at("value"), "12.30 EUR");
  EXPECT_EQ(values[2].at("value"), "PT2H");
}

TEST_F(ValuesEndpointTest, BadTypesAnd422ListForm) {
  struct Case {
    std::string body;
    json::array loc;
    std::string type;
  } cases[] = {
      {R"({"text":"douze","types":["phone","date"]})", {"body", "types", 1}, "enum"},
      {R"({"text":"douze","types":["Phone"]})", {"body", "types", 0}, "enum"},
      {R"({"text":"douze","types":[3]})", {"body", "types", 0}, "string_type"},
      {R"({"text":"douze","types":"phone"})", {"body", "types"}, "list_type"},
      {R"({"types":["phone"]})", {"body", "text"}, "missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const auto r = post(c.body);
    ASSERT_EQ(r.status, 422) << r.body;
    const json::value problem = json::parse(r.body).at("detail").at(0);
    EXPECT_EQ(problem.at("loc"), c.loc);
    EXPECT_EQ(problem.at("type").as_string(), c.type);
  }
  const auto r = post(R"({"text":"douze","types":["date"]})");
  EXPECT_EQ(json::parse(r.body).at("detail").at(0).at("msg"),
            "Input should be 'phone', 'number', 'ordinal', 'amount', 'percent', 'email', 'code', "
            "'postal_code', 'duration' or 'confirmation'");
}

// 1 MiB of utterance with values all along: answered, and every value read.
// The generous client timeout only guards against a hang.
TEST_F(ValuesEndpointTest, AMebibyteOfTextIsAnswered) {
  const std::string piece = "euh le zéro six douze trente-quatre cinquante-six soixante-dix-huit, ";
  std::string text;
  std::size_t pieces = 0;
  while (text.size() + piece.size() < (1u << 20) - 64) {
    text += piece;
    ++pieces;
  }
  const auto r = post(json::serialize(json::object{{"text", text}}), 60);
  ASSERT_EQ(r.status, 200);
  const json::array values = json::parse(r.body).at("values").as_array();
  ASSERT_EQ(values.size(), pieces);
  EXPECT_EQ(values.back().at("value"), "0612345678");
}

}  // namespace
}  // namespace corvanel::testing
