// /prompt and /working-hours through the real server.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "services/date_converter.h"
#include "services/prompts.h"
#include "support/http_client.h"
#include "support/test_server.h"

namespace corvanel::testing {
namespace {

namespace json = boost::json;
const std::vector<std::string> kJson = {"Content-Type: application/json"};

class EndpointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx->promptconverter = std::make_shared<NumberToWordsConverter>();
    ctx->dateconverter = std::make_shared<DateConverter>([] {
      return DateConverter::Ymd{2024, 5, 17};
    });
  }
  std::unique_ptr<ServiceContext> ctx = make_test_context();
  std::unique_ptr<TestServer> server;

  testing::HttpResult post(const std::string& path, const std::string& body) {
    if (!server) server = std::make_unique<TestServer>(*ctx);
    return http_request("POST", server->url(path), kJson, body);
  }
};

TEST_F(EndpointsTest, PromptRenderings) {
  struct Case {
    std::string text, type;
    long status;
    std::string body;
  } cases[] = {
      {"0612345678", "phone", 200,
       R"({"input":"0612345678","type":"phone","result":"zéro six douze trente-quatre cinquante-six soixante-dix-huit"})"},
      {"12.50 €", "amont", 200,
       R"({"input":"12.50 €","type":"amont","result":"douze euros et cinquante centimes"})"},
      {"5,50 €", "amont", 200,
       R"({"input":"5,50 €","type":"amont","result":"the monetary amount is not correct."})"},
      {"-0.50 €", "amont", 200,
       R"({"input":"-0.50 €","type":"amont","result":"moins zéro euros et cinquante centimes"})"},
      {"2024-05-18T14:30:00", "datetime_d", 200,
       R"({"input":"2024-05-18T14:30:00","type":"datetime_d","result":"demain à quatorze heures trente"})"},
      {"1", "fax", 404,
       R"({"detail":"The requested type 'fax' does not exist. Availabe params: date_m, date_y, date_d, date_s"})"},
      {"1", "Phone", 404,
       R"({"detail":"The requested type 'Phone' does not exist. Availabe params: date_m, date_y, date_d, date_s"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + c.text);
    json::object body{{"text", c.text}, {"type", c.type}};
    auto r = post("/prompt", json::serialize(body));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
  }
}

TEST_F(EndpointsTest, PromptWithoutTypeIs422) {
  auto r = post("/prompt", R"({"text":"0612345678"})");
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(json::parse(r.body).at("detail").at(0).at("loc"), (json::array{"body", "type"}));
}

TEST_F(EndpointsTest, WorkingHoursSentences) {
  const std::string body = R"({"TimeZone":"Europe/Paris",
    "WorkingHours":[
      {"WorkingDays":"Lundi, Mardi, Mercredi, Jeudi, Vendredi","StartTime":"09:00","EndTime":"12:00"},
      {"WorkingDays":"Lundi, Mardi, Mercredi, Jeudi, Vendredi","StartTime":"14:00","EndTime":"18:00"},
      {"WorkingDays":"Samedi","StartTime":"09:00","EndTime":"12:00"}],
    "OutOfOfficeDates":[{"Date":"2025-12-25","User":"u","Reason":"Noël"},
                        {"Date":"2025-12-26","User":"u","Reason":""}]})";
  auto r = post("/working-hours", body);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(
      r.body,
      R"({"working":"Nous sommes ouverts lundi au vendredi de 9h00 à 12h00 et de 14h00 à 18h00. )"
      R"(Le samedi seulement le matin de 9h00 à 12h00.","ofdays":"Jours de fermeture : )"
      R"(Le jeudi 25 décembre, Le vendredi 26 décembre."})");
}

// Every 422 of /working-hours has the one shape of a failed validation: a
// list of {loc, msg, type}, whether record validation or the sentences found
// the fault.
TEST_F(EndpointsTest, WorkingHoursCallerMistakes) {
  struct Case {
    std::string what, working_hours, out_dates;
    long status;
    std::string body;  // checked when not empty
  } cases[] = {
      {"two runs",
       R"([{"WorkingDays":"Lundi, Mardi, Jeudi","StartTime":"09:00","EndTime":"17:00"}])", "[]",
       200, ""},
      {"blanks around times",
       R"([{"WorkingDays":"Lundi","StartTime":"09:00 ","EndTime":" 18:00"}])", "[]", 200,
       R"({"working":"Nous sommes ouverts lundi de 9h00 à 18h00.",)"
       R"("ofdays":"Il n'y a pas de jours de fermeture prévus."})"},
      {"start time with seconds",
       R"([{"WorkingDays":"Lundi","StartTime":"08:00:00","EndTime":"17:00"}])", "[]", 422,
       R"({"detail":[{"loc":["body","WorkingHours",0,"StartTime"],)"
       R"("msg":"StartTime '08:00:00' is not a time of the form H:M","type":"value_error"}]})"},
      {"no French day", R"([{"WorkingDays":"Monday","StartTime":"08:00","EndTime":"17:00"}])", "[]",
       422,
       R"({"detail":[{"loc":["body","WorkingHours"],)"
       R"("msg":"WorkingHours names no day of the week","type":"value_error"}]})"},
      {"empty opening hours", "[]", "[]", 422, ""},
      {"unreadable closing day",
       R"([{"WorkingDays":"Lundi","StartTime":"08:00","EndTime":"17:00"}])",
       R"([{"Date":"hello","User":"u","Reason":"r"}])", 422,
       R"({"detail":[{"loc":["body","OutOfOfficeDates",0,"Date"],)"
       R"("msg":"OutOfOfficeDates Date 'hello' is not a readable date","type":"value_error"}]})"},
      {"EndTime missing", R"([{"WorkingDays":"Lundi","StartTime":"08:00"}])", "[]", 422,
       R"({"detail":[{"loc":["body","WorkingHours",0,"EndTime"],"msg":"Field required",)"
       R"("type":"missing"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = post("/working-hours", R"({"TimeZone":"x","WorkingHours":)" + c.working_hours +
                                        R"(,"OutOfOfficeDates":)" + c.out_dates + "}");
    EXPECT_EQ(r.status, c.status) << r.body;
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body);
    }
  }
}

}  // namespace
}  // namespace corvanel::testing
