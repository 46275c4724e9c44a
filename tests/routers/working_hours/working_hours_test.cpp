#include "routers/working_hours.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <clocale>
#include <string>

#include "core/service_context.h"

namespace corvanel::routers::working_hours {
namespace {

// The handler reads nothing from the context; the time locale is start-up's.
class WorkingHoursHandler : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(std::setlocale(LC_TIME, "fr_FR.UTF-8"), nullptr); }

  boost::json::value call(const std::string& body_json) {
    boost::json::object body = boost::json::parse(body_json).as_object();
    http::HandlerCall handler_call{ctx_, body, user_};
    return get_working_hours(handler_call);
  }

  // The status and detail of the HttpError the handler ends with.
  std::pair<int, std::string> failure(const std::string& body_json) {
    try {
      call(body_json);
    } catch (const http::HttpError& e) {
      return {e.status(), e.detail()};
    }
    return {200, ""};
  }

  ServiceContext ctx_;
  std::string user_ = "anonymous";
};

TEST_F(WorkingHoursHandler, RepliesWorkingThenOfdays) {
  boost::json::value reply = call(R"({
    "TimeZone": "Europe/Paris",
    "WorkingHours": [
      {"WorkingDays": "Lundi, Mardi, Mercredi, Jeudi, Vendredi", "StartTime": "09:00", "EndTime": "12:00"},
      {"WorkingDays": "Lundi, Mardi, Mercredi, Jeudi, Vendredi", "StartTime": "14:00", "EndTime": "18:00"},
      {"WorkingDays": "Samedi", "StartTime": "09:00", "EndTime": "12:00"}],
    "OutOfOfficeDates": [
      {"Date": "2025-12-25", "User": "alice", "Reason": "Noël"},
      {"Date": "2025-12-26", "User": "alice", "Reason": "Noël"}]})");
  EXPECT_EQ(boost::json::serialize(reply),
            R"({"working":"Nous sommes ouverts lundi au vendredi de 9h00 à 12h00 et de 14h00 à 18h00. )"
            R"(Le samedi seulement le matin de 9h00 à 12h00.",)"
            R"("ofdays":"Jours de fermeture : Le jeudi 25 décembre, Le vendredi 26 décembre."})");
}

TEST_F(WorkingHoursHandler, NoClosingDays) {
  boost::json::value reply = call(R"({"TimeZone": "", "OutOfOfficeDates": [],
    "WorkingHours": [{"WorkingDays": "Samedi, Dimanche", "StartTime": "10:00", "EndTime": "16:00"}]})");
  EXPECT_EQ(reply.at("working").as_string(), "Nous sommes ouverts samedi et dimanche de 10h00 à 16h00.");
  EXPECT_EQ(reply.at("ofdays").as_string(), "Il n'y a pas de jours de fermeture prévus.");
}

TEST_F(WorkingHoursHandler, CallerMistakesAnswer422NamingTheMember) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"TimeZone": "", "OutOfOfficeDates": [],
           "WorkingHours": [{"WorkingDays": "Lundi", "StartTime": "08:00:00", "EndTime": "12:00"}]})",
       "StartTime '08:00:00' is not a time of the form H:M"},
      {R"({"TimeZone": "", "OutOfOfficeDates": [],
           "WorkingHours": [{"WorkingDays": "Lundi", "StartTime": "08:00", "EndTime": "8h"}]})",
       "EndTime '8h' is not a time of the form H:M"},
      {R"({"TimeZone": "", "OutOfOfficeDates": [], "WorkingHours": []})",
       "WorkingHours names no day of the week"},
      {R"({"TimeZone": "", "OutOfOfficeDates": [],
           "WorkingHours": [{"WorkingDays": "Lundi,Mardi", "StartTime": "08:00", "EndTime": "12:00"},
                            {"WorkingDays": "Monday", "StartTime": "08:00", "EndTime": "12:00"}]})",
       "WorkingHours names no day of the week"},
      {R"({"TimeZone": "",
           "WorkingHours": [{"WorkingDays": "Lundi", "StartTime": "08:00", "EndTime": "12:00"}],
           "OutOfOfficeDates": [{"Date": "hello", "User": "", "Reason": ""}]})",
       "OutOfOfficeDates Date 'hello' is not a readable date"},
      // the opening hours are read first
      {R"({"TimeZone": "", "WorkingHours": [],
           "OutOfOfficeDates": [{"Date": "hello", "User": "", "Reason": ""}]})",
       "WorkingHours names no day of the week"},
  };
  for (const auto& [body, detail] : cases) {
    auto [status, text] = failure(body);
    EXPECT_EQ(status, 422) << body;
    EXPECT_EQ(text, detail);
  }
}

}  // namespace
}  // namespace corvanel::routers::working_hours
