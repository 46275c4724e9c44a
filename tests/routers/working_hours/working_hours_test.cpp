/*
 * Checks the handler that turns opening hours and closing dates into French sentences, calling it
 * directly with bodies written as JSON text. The fixture sets the time locale, parses each body
 * and passes it on. Successful replies are compared by their sentences, while refusals are turned
 * into text so that a table of cases can compare them as strings.
 */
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
  // setlocale returns null when the system lacks the locale. The check sits in SetUp because
  // ASSERT needs a function returning void, and a fatal failure there skips the test body instead
  // of letting it fail on wrongly worded dates.
  void SetUp() override { ASSERT_NE(std::setlocale(LC_TIME, "fr_FR.UTF-8"), nullptr); }

  boost::json::value call(const std::string& body_json) {
    boost::json::object body = boost::json::parse(body_json).as_object();
    http::HandlerCall handler_call{ctx_, body, user_};
    return get_working_hours(handler_call);
  }

  // The problem list of the validation error the handler ends with, as JSON.
  std::string problems(const std::string& body_json) {
    // Every outcome becomes a distinct string, so a case that ends in the wrong way shows what
    // happened in the mismatch. The validation error is caught first so that its problem list is
    // used even if the type is also an HttpError.
    try {
      call(body_json);
    } catch (const http::RequestValidationError& e) {
      return boost::json::serialize(e.problems());
    } catch (const http::HttpError& e) {
      return "HttpError " + std::to_string(e.status()) + " " + e.detail();
    }
    return "no error";
  }

  ServiceContext ctx_;
  std::string user_ = "anonymous";
};

TEST_F(WorkingHoursHandler, RepliesWorkingThenOfdays) {
  // The two weekday entries name the same days, so their hours are joined in one sentence with "et
  // de", and the run of five days is shortened to "lundi au vendredi". Saturday's single range
  // ends at 12:00 and is worded as morning only. The closing days' User and Reason do not appear
  // in the reply.
  boost::json::value reply = call(R"({
    "TimeZone": "Europe/Paris",
    "WorkingHours": [
      {"WorkingDays": "Lundi, Mardi, Mercredi, Jeudi, Vendredi", "StartTime": "09:00", "EndTime": "12:00"},
      {"WorkingDays": "Lundi, Mardi, Mercredi, Jeudi, Vendredi", "StartTime": "14:00", "EndTime": "18:00"},
      {"WorkingDays": "Samedi", "StartTime": "09:00", "EndTime": "12:00"}],
    "OutOfOfficeDates": [
      {"Date": "2025-12-25", "User": "alice", "Reason": "Noël"},
      {"Date": "2025-12-26", "User": "alice", "Reason": "Noël"}]})");
  EXPECT_EQ(
      boost::json::serialize(reply),
      R"({"working":"Nous sommes ouverts lundi au vendredi de 9h00 à 12h00 et de 14h00 à 18h00. )"
      R"(Le samedi seulement le matin de 9h00 à 12h00.",)"
      R"("ofdays":"Jours de fermeture : Le jeudi 25 décembre, Le vendredi 26 décembre."})");
}

TEST_F(WorkingHoursHandler, NoClosingDays) {
  // Two neighbouring days are joined with "et", not with "au" as a longer run is. An empty time
  // zone is accepted, and an empty list of closing days gives a fixed sentence, not an empty one.
  boost::json::value reply = call(R"({"TimeZone": "", "OutOfOfficeDates": [],
    "WorkingHours": [{"WorkingDays": "Samedi, Dimanche", "StartTime": "10:00", "EndTime": "16:00"}]})");
  EXPECT_EQ(reply.at("working").as_string(),
            "Nous sommes ouverts samedi et dimanche de 10h00 à 16h00.");
  EXPECT_EQ(reply.at("ofdays").as_string(), "Il n'y a pas de jours de fermeture prévus.");
}

TEST_F(WorkingHoursHandler, BlanksAroundTimesAreNotPartOfThem) {
  // One blank leads and the other trails, so both ends are covered; the sentence is the same as
  // for "09:00" and "18:00".
  boost::json::value reply = call(R"({"TimeZone": "", "OutOfOfficeDates": [],
    "WorkingHours": [{"WorkingDays": "Lundi", "StartTime": " 09:00", "EndTime": "18:00 "}]})");
  EXPECT_EQ(reply.at("working").as_string(), "Nous sommes ouverts lundi de 9h00 à 18h00.");
}

// Contents the sentences cannot be made from end the request as a failed
// validation does: one {loc, msg, type} problem whose loc points at the
// member and whose msg names the value.
TEST_F(WorkingHoursHandler, CallerMistakesAreValidationProblemsAtTheMember) {
  struct Case {
    std::string what, body, problems;
  };
  // Indexes in loc count from 0, so the second entry is 1. When no day is recognised the problem
  // points at the whole list, since no single entry is to blame. "Lundi,Mardi" counts as no day
  // because the blank after the comma is missing. The last case has mistakes in both lists, yet
  // just the one about opening hours is reported.
  const Case cases[] = {
      {"start time with seconds",
       R"({"TimeZone": "", "OutOfOfficeDates": [],
           "WorkingHours": [{"WorkingDays": "Lundi", "StartTime": "08:00:00", "EndTime": "12:00"}]})",
       R"([{"loc":["body","WorkingHours",0,"StartTime"],)"
       R"("msg":"StartTime '08:00:00' is not a time of the form H:M","type":"value_error"}])"},
      {"end time of the second entry",
       R"({"TimeZone": "", "OutOfOfficeDates": [],
           "WorkingHours": [{"WorkingDays": "Lundi", "StartTime": "08:00", "EndTime": "12:00"},
                            {"WorkingDays": "Mardi", "StartTime": "08:00", "EndTime": "8h"}]})",
       R"([{"loc":["body","WorkingHours",1,"EndTime"],)"
       R"("msg":"EndTime '8h' is not a time of the form H:M","type":"value_error"}])"},
      {"empty opening hours", R"({"TimeZone": "", "OutOfOfficeDates": [], "WorkingHours": []})",
       R"([{"loc":["body","WorkingHours"],)"
       R"("msg":"WorkingHours names no day of the week","type":"value_error"}])"},
      {"no French day",
       R"({"TimeZone": "", "OutOfOfficeDates": [],
           "WorkingHours": [{"WorkingDays": "Lundi,Mardi", "StartTime": "08:00", "EndTime": "12:00"},
                            {"WorkingDays": "Monday", "StartTime": "08:00", "EndTime": "12:00"}]})",
       R"([{"loc":["body","WorkingHours"],)"
       R"("msg":"WorkingHours names no day of the week","type":"value_error"}])"},
      {"unreadable closing day",
       R"({"TimeZone": "",
           "WorkingHours": [{"WorkingDays": "Lundi", "StartTime": "08:00", "EndTime": "12:00"}],
           "OutOfOfficeDates": [{"Date": "2025-12-25", "User": "", "Reason": ""},
                                {"Date": "hello", "User": "", "Reason": ""}]})",
       R"([{"loc":["body","OutOfOfficeDates",1,"Date"],)"
       R"("msg":"OutOfOfficeDates Date 'hello' is not a readable date","type":"value_error"}])"},
      {"the opening hours are read first",
       R"({"TimeZone": "", "WorkingHours": [],
           "OutOfOfficeDates": [{"Date": "hello", "User": "", "Reason": ""}]})",
       R"([{"loc":["body","WorkingHours"],)"
       R"("msg":"WorkingHours names no day of the week","type":"value_error"}])"},
  };
  // The problem list is compared as serialized text, so the order of loc, msg and type counts as
  // well as their values.
  for (const Case& c : cases) EXPECT_EQ(problems(c.body), c.problems) << c.what;
}

}  // namespace
}  // namespace corvanel::routers::working_hours
