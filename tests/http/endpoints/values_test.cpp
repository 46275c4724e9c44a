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
  // Today pinned: Wednesday 12 March 2025.
  void SetUp() override {
    ctx->spoken_values = std::make_shared<const SpokenValues>([] {
      return dateparse::french::LocalDateTime{{2025, 3, 12}, 10, 0, 0};
    });
  }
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
      {R"({"text":"douze","types":["phone","datetime"]})", {"body", "types", 1}, "enum"},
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
  const auto r = post(R"({"text":"douze","types":["datetime"]})");
  EXPECT_EQ(json::parse(r.body).at("detail").at(0).at("msg"),
            "Input should be 'phone', 'number', 'ordinal', 'amount', 'percent', 'email', 'code', "
            "'postal_code', 'duration', 'confirmation', 'digits', 'date' or 'time'");
}

// Each family of caller forms through HTTP, every type asked: the values
// of the turn as "type=value[words]".
TEST_F(ValuesEndpointTest, CallerTurnsOfEveryFamily) {
  struct Row {
    std::string family;
    std::string turn;
    std::vector<std::string> values;
  } rows[] = {
      {"fillers inside a value",
       "zéro sept, euh, donc, vingt-huit quarante et un treize zéro neuf",
       {"phone=0728411309[zéro sept, euh, donc, vingt-huit quarante et un treize zéro neuf]"}},
      {"a restart: the second, whole value",
       "zéro sept vingt-huit euh zéro sept vingt-huit quinze quarante-quatre trente",
       {"phone=0728154430[zéro sept vingt-huit quinze quarante-quatre trente]"}},
      {"a correction replaces the value",
       "quarante-trois euros non pardon trente-quatre euros",
       {"amount=34 EUR[trente-quatre euros]"}},
      {"a correction of the last group, spanning the value kept",
       "zéro six douze trente-quatre non pardon trente-cinq cinquante-six soixante-dix-huit",
       {"phone=0612355678[zéro six douze trente-quatre non pardon trente-cinq cinquante-six "
        "soixante-dix-huit]"}},
      {"pas X mais Y",
       "c'est pas quarante mais cinquante euros",
       {"amount=50 EUR[cinquante euros]"}},
      {"one answer, one confirmation",
       "non non certainement pas",
       {"confirmation=no[non non certainement pas]"}},
      {"digits", "la carte finit par huit trois trois un", {"digits=8331[huit trois trois un]"}},
      {"a postal code before a town",
       "vingt-neuf deux cents brest",
       {"postal_code=29200[vingt-neuf deux cents]"}},
      {"an e-mail of words joined, a number in digits",
       "c'est j dupont tiret cinquante arobase orange point fr",
       {"email=jdupont-50@orange.fr[j dupont tiret cinquante arobase orange point fr]"}},
      {"colloquial amounts",
       "cinquante balles et quarante K euros",
       {"amount=50 EUR[cinquante balles]", "amount=40000 EUR[quarante K euros]"}},
      {"a quantity with a half", "trois litres et demi", {"number=3.5[trois litres et demi]"}},
      {"double V", "double V X trois deux", {"code=WX32[double V X trois deux]"}},
      {"set phrases hold no value", "attendez une seconde, mille mercis", {}},
      {"a date and a clock time are no numbers",
       "le douze avril à neuf heures",
       {"date=2025-04-12[le douze avril]", "time=09:00[neuf heures]"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.family);
    const auto r = post(json::serialize(json::object{{"text", row.turn}}));
    ASSERT_EQ(r.status, 200) << r.body;
    std::vector<std::string> got;
    const json::value reply = json::parse(r.body);
    for (const json::value& v : reply.at("values").as_array())
      got.push_back(std::string(v.at("type").as_string()) + "=" +
                    std::string(v.at("value").as_string()) + "[" +
                    std::string(v.at("text").as_string()) + "]");
    EXPECT_EQ(got, row.values) << row.turn;
  }
}

// Dates and clock times are read only when asked, or when no type is.
TEST_F(ValuesEndpointTest, DatesAndTimesOnlyWhenAsked) {
  const auto r = post(R"({"text":"demain à dix heures","types":["number"]})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(json::parse(r.body).at("values").as_array().size(), 1u) << r.body;  // number 10
  const auto asked = post(R"({"text":"demain à dix heures","types":["date","time"]})");
  EXPECT_EQ(asked.body,
            R"({"input":"demain à dix heures","values":[)"
            R"({"type":"date","start":0,"end":6,"text":"demain","value":"2025-03-13"},)"
            R"({"type":"time","start":9,"end":19,"text":"dix heures","value":"10:00"}]})");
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
