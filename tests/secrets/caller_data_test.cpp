// What callers send stays out of the log: with the log at debug level, a
// distinctive marker in every field of every route (successes, refusals,
// validation failures, a remote failure, a prediction log that cannot be
// written) reaches no log line, standard output or standard error. The
// prediction log, where utterances belong, is the only file allowed to hold
// them.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "support/http_client.h"
#include "support/http_stub.h"
#include "support/service_process.h"
#include "support/service_setup.h"
#include "support/text_file.h"

namespace corvanel::testing {
namespace {
namespace fs = std::filesystem;

const std::string kUser = "agence-sud";
const std::string kPassword = "Vent.Marin-73";

// One marker per field: letters and digits that no normalisation changes,
// found nowhere else.
std::string marker(const std::string& field) { return "qzv" + field + "mk7"; }

// One service process runs the whole session: refused logins, a real login, a table of calls, four
// GET routes, then a prediction that cannot be saved. Its output and log files are searched for
// markers only after it has exited, so lines written during shutdown count too.
TEST(CallerData, NoLogLineHoldsAFieldOfAnyRequest) {
  // Plays the completion service: the first request gets a summary that is itself a marker, each
  // later one a 500 that quotes the request body back. Both texts come from the remote side, so a
  // log line that repeats a remote reply or error as received would be caught as well.
  HttpStub stub([](const StubRequest& request) {
    // The completion service answers with the dialogue it was sent, and then fails.
    static int calls = 0;
    if (calls++ == 0)
      return StubReply{200, R"({"choices":[{"text":")" + marker("summary") + R"("}]})"};
    return StubReply{500, "failed on: " + request.body, "text/plain"};
  });
  const int port = free_port();
  auto config = base_config(port);
  // Authentication makes the token steps below necessary, and save_data makes /intent/ write the
  // rows that the end of the test reads.
  set_setting(config, "args", "authentification", "true");
  set_setting(config, "args", "save_data", "true");
  set_setting(config, "params", "gpt_api_key", "sk-test-key");
  set_setting(config, "params", "gpt_api_base", stub.url("/v1"));
  set_setting(config, "params", "gpt_timeout_seconds", "5");
  set_setting(config, "logging", "logs_level", "debug");
  ServiceProcess service(config);
  service.write("conf/intent_models.ini", fixture_intent_models());
  service.write("conf/clients.ini", client_section("sud", kUser, kPassword, "30"));
  service.start();
  ASSERT_TRUE(wait_started(service)) << service.output();

  const auto send = [&](const std::string& method, const std::string& path,
                        const std::vector<std::string>& headers, const std::string& body) {
    return http_request(method, local_url(port, path), headers, body, 30);
  };
  const std::vector<std::string> form = {"Content-Type: application/x-www-form-urlencoded"};
  // Logins refused, with a marker in every form field.
  EXPECT_EQ(send("POST", "/token", form,
                 "username=" + marker("username") + "&password=" + marker("password") +
                     "&grant_type=password&scope=" + marker("scope") + "&client_id=" +
                     marker("clientid") + "&client_secret=" + marker("clientsecret"))
                .status,
            401);
  // An empty user name is refused as invalid (422), not as a failed login (401), so this password
  // marker goes through the validation path.
  EXPECT_EQ(send("POST", "/token", form, "username=&password=" + marker("emptyuser")).status, 422);
  EXPECT_EQ(send("POST", "/token", {"Content-Type: multipart/form-data; boundary=B"},
                 "--B\r\nContent-Disposition: form-data; name=\"username\"\r\n\r\n" +
                     marker("multipart") + "\r\n--B--\r\n")
                .status,
            422);

  const HttpResult issued =
      send("POST", "/token", form, "username=" + kUser + "&password=" + kPassword);
  // The later calls need the token to get the statuses they expect, so the test stops here if the
  // login fails.
  ASSERT_EQ(issued.status, 200) << issued.body;
  const std::string token(boost::json::parse(issued.body).at("access_token").as_string().c_str());
  const std::vector<std::string> json = {"Authorization: Bearer " + token,
                                         "Content-Type: application/json"};

  // Each row is a request and the status it must get. Accepted and refused bodies are both sent,
  // since the two may log different things. Markers differ from row to row, so marker("text404"),
  // that is qzvtext404mk7, found in a log names the row it came from. The two /resumer rows keep
  // their order: the first takes the stub's only successful answer, and the second still expects
  // 200 although the stub then fails.
  struct Call {
    std::string path, body;
    int status;
  } calls[] = {
      {"/intent/",
       R"({"text":"je veux payer )" + marker("intenttext") + R"(","model":"banque","client":")" +
           marker("client") + R"(","regex":")" + marker("regex") + R"("})",
       200},
      {"/intent/",
       R"({"text":")" + marker("text404") + R"(","model":")" + marker("model") +
           R"(","client":"c","regex":""})",
       404},
      {"/intent/", R"({"text":")" + marker("notext") + R"(","model":1})", 422},
      {"/intent/", R"({"text":")" + marker("broken"), 422},
      {"/intents/",
       R"({"text_list":")" + marker("piece1") + ", " + marker("piece2") + R"(","model":"banque"})",
       200},
      {"/intents/",
       R"({"text_list":")" + marker("list404") + R"(","model":")" + marker("listmodel") + R"("})",
       404},
      {"/entities",
       R"({"text":")" + marker("entitytext") + R"( 48213","model_language":")" +
           marker("language") + R"(","model_option":")" + marker("option") + R"("})",
       422},
      {"/entities",
       R"({"text":")" + marker("casetext") +
           R"( 48213","model_language":"fr","model_option":"num"})",
       200},
      {"/prompt", R"({"text":")" + marker("prompttext") + R"(","type":"phone"})", 200},
      {"/prompt", R"({"text":"12","type":")" + marker("prompttype") + R"("})", 404},
      {"/values", R"({"text":")" + marker("valuestext") + R"( zéro six","types":["phone"]})", 200},
      {"/values", R"({"text":"x","types":[")" + marker("valuestype") + R"("]})", 422},
      {"/working-hours",
       R"({"TimeZone":")" + marker("zone") +
           R"(","WorkingHours":[{"WorkingDays":"Lundi","StartTime":"09:00","EndTime":"18:00"}],)"
           R"("OutOfOfficeDates":[]})",
       200},
      {"/working-hours",
       R"({"TimeZone":"Europe/Paris","WorkingHours":[{"WorkingDays":")" + marker("days") +
           R"(","StartTime":")" + marker("start") + R"(","EndTime":")" + marker("end") +
           R"("}],"OutOfOfficeDates":[{"Date":")" + marker("date") + R"(","User":")" +
           marker("user") + R"(","Reason":")" + marker("reason") + R"("}]})",
       422},
      {"/working-hours",
       R"({"TimeZone":"Europe/Paris","WorkingHours":[{"WorkingDays":"Lundi, )" +
           marker("workdays") +
           R"(","StartTime":"09:00","EndTime":"18:00"}],"OutOfOfficeDates":[{"Date":"2025-12-25",)"
           R"("User":")" +
           marker("absent") + R"(","Reason":")" + marker("why") + R"("}]})",
       200},
      {"/resumer",
       R"({"dialogue":[{"timestamp":1,"source":")" + marker("source") + R"(","text":")" +
           marker("dialogue1") + R"("}]})",
       200},
      {"/resumer",
       R"({"dialogue":[{"timestamp":2,"source":"user","text":")" + marker("dialogue2") + R"("}]})",
       200},
  };
  // The status check proves that a row took the path it was written for; a marker missing after an
  // unexpected refusal would say nothing about that path.
  for (const Call& call : calls) {
    const HttpResult r = send("POST", call.path, json, call.body);
    EXPECT_EQ(r.status, call.status) << call.path << " " << call.body << "\n" << r.body;
  }
  for (const char* path : {"/infos", "/metrics", "/health/live", "/health/ready"})
    EXPECT_EQ(send("GET", path, json, "").status, 200) << path;

  // A prediction log that cannot be written: its failure is logged, the utterance not.
  fs::rename(service.dir() / "data", service.dir() / "data.away");
  // With data renamed away the row has nowhere to go, and the caller gets 500. The failing path
  // handles the same utterance, so this is where an error message could carry it into the log.
  EXPECT_EQ(
      send("POST", "/intent/", json,
           R"({"text":")" + marker("failedrow") + R"(","model":"banque","client":"c","regex":""})")
          .status,
      500);
  // Put back before the end of the test, where data/predictions.csv is read.
  fs::rename(service.dir() / "data.away", service.dir() / "data");

  service.terminate();
  EXPECT_EQ(service.wait_exit(), 0) << service.output();

  // The session was logged at debug level, and the utterance did reach the
  // prediction log.
  const std::string log = service.log();
  // Guards against an empty pass: finding no marker would mean nothing if requests were not being
  // logged, or if the failed write had left no trace.
  EXPECT_NE(log.find("\"POST /resumer HTTP/1.1\" 200"), std::string::npos) << log;
  EXPECT_NE(log.find("prediction log"), std::string::npos) << log;
  // Shows that a marker travels through the service unchanged; if intenttext did not reach this
  // file, its absence elsewhere would be weak evidence.
  EXPECT_NE(read_text_file(service.dir() / "data/predictions.csv").find(marker("intenttext")),
            std::string::npos);

  std::vector<std::pair<std::string, std::string>> places = {
      {"standard output and error", service.output()}};
  // Reads the directory rather than one known file, so a log split over several files is searched
  // whole.
  for (const auto& entry : fs::directory_iterator(service.dir() / "logs"))
    places.emplace_back("log file " + entry.path().filename().string(),
                        read_text_file(entry.path()));
  for (const auto& [what, text] : places) {
    // Every marker shares its ends: one search finds any of them.
    const std::size_t at = text.find("qzv");
    // Prints up to 400 characters, starting 200 before the hit: a marker at 500 shows 300 to 699.
    // One at 50 starts from 0, since 50 - 200 would wrap around in an unsigned size.
    EXPECT_EQ(at, std::string::npos)
        << "a request field appears in " << what << ":\n"
        << text.substr(at == std::string::npos ? 0 : (at > 200 ? at - 200 : 0), 400);
  }
}

}  // namespace
}  // namespace corvanel::testing
