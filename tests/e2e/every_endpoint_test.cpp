// Every endpoint through the real binary, as a dialogue platform reaches it:
// the service runs from a working directory with its own conf/ (fixture
// models, one client, authentication on, a loopback stand-in for the
// completion service), once over HTTP and once over HTTPS with a throw-away
// certificate. The same table of requests is sent both times; then SIGTERM
// must stop the service with status 0, leaving the start-up lines and one
// access line per request in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "services/authentification.h"
#include "support/http_client.h"
#include "support/http_stub.h"
#include "support/service_process.h"

namespace corvanel::testing {
namespace {

namespace fs = std::filesystem;

const std::string kData = CORVANEL_TEST_DATA;
const std::string kUser = "standard-e2e";
const std::string kPassword = "mot de passe é2e";
const std::string kApiKey = "sk-e2e-7f3a";
const std::string kSummary = "Le client souhaite résilier son abonnement.";

// The calendar date `days` after the host's local date at `at`, "YYYY-MM-DD".
std::string local_date(std::time_t at, int days) {
  std::tm day{};
  localtime_r(&at, &day);
  day.tm_mday += days;
  day.tm_hour = 12;  // away from daylight-saving changes
  std::mktime(&day);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &day);
  return text;
}

// Fills the date marks of a body or reply: {tomorrow} is tomorrow's date
// "YYYY-MM-DD" and {tomorrow_dmy} the same date "DD-MM-YYYY", both of the
// host's local date at `at`.
std::string with_dates(std::string text, std::time_t at) {
  const std::string tomorrow = local_date(at, 1);
  const std::string dmy =
      tomorrow.substr(8, 2) + "-" + tomorrow.substr(5, 2) + "-" + tomorrow.substr(0, 4);
  for (const auto& [mark, value] : std::vector<std::pair<std::string, std::string>>{
           {"{tomorrow}", tomorrow}, {"{tomorrow_dmy}", dmy}}) {
    for (std::size_t at_mark = text.find(mark); at_mark != std::string::npos;
         at_mark = text.find(mark))
      text.replace(at_mark, mark.size(), value);
  }
  return text;
}

// One request of the table and its expected reply. Bodies and replies may
// hold the date marks of with_dates.
struct Call {
  std::string what;
  std::string method;
  std::string path;
  std::string body;  // JSON
  long status;
  std::string reply;
};

const std::string kFarDate = "2020-01-06T14:30:00";  // a Monday, years from any run

// Every endpoint behind the token; POST /token itself comes first in the run.
std::vector<Call> endpoint_calls() {
  return {
      {"loaded models", "GET", "/infos", "", 200,
       R"({"About":"Corvanel API by Hestrova","intent_models":{"banque":{"model_name":"banque","activation":true,)"
       R"("classes":["salutation","paiement","autre"]}},"ner_models":["fr_date","fr_sm"]})"},
      {"a model that is loaded", "GET", "/models/banque/ready", "", 200, R"({"status":"ready"})"},
      {"intent of one utterance", "POST", "/intent/",
       R"({"text":"Bonjour, je veux payer","model":"banque","client":"acme","regex":""})", 200,
       R"({"input":"bonjour, je veux payer","result":"paiement"})"},
      {"intent of a model that is not loaded", "POST", "/intent/",
       R"({"text":"bonjour","model":"inconnu","client":"acme","regex":""})", 404,
       R"({"detail":"The requested model 'inconnu' does not exist."})"},
      {"intents of several utterances", "POST", "/intents/",
       R"({"text_list":"Bonjour, je veux payer; ça va","model":"banque"})", 200,
       R"({"Predicted_intents":{"":"autre","payer":"paiement","ça va":"autre"}})"},
      {"a clock time, date variant", "POST", "/entities",
       R"({"text":"à 14h","model_language":"fr","model_option":"date"})", 200,
       R"({"Input":"à 14h.","entities":[{"start":2,"end":5,"type":"HOUR","text":"14h"}],"parsed_datetime":[],)"
       R"("parsed_time":[["14h","14:00:00"]],"anonymized_text":"à XXX."})"},
      {"a relative date, date variant", "POST", "/entities",
       R"({"text":"Je viens demain","model_language":"fr","model_option":"date"})", 200,
       R"({"Input":"Je viens demain.","entities":[{"start":9,"end":15,"type":"DATE","text":"demain"}],)"
       R"("parsed_datetime":[["demain","{tomorrow_dmy}"]],"parsed_time":[],"anonymized_text":"je viens XXXXXX."})"},
      {"case numbers", "POST", "/entities",
       R"({"text":"Dossier 12 34 56","model_language":"fr","model_option":"num"})", 200,
       R"({"Input":"Dossier 12 34 56.","entities":[{"start":8,"end":16,"type":"NUM","text":"123456"}],)"
       R"("parsed_datetime":[],"parsed_time":[],"anonymized_text":""})"},
      {"generic pipeline", "POST", "/entities",
       R"({"text":"Je viens demain matin à Paris","model_language":"fr","model_option":"sm"})", 200,
       R"({"Input":"Je viens demain matin à Paris.","entities":[{"start":9,"end":21,"type":"DATE","text":"demain matin"},)"
       R"({"start":24,"end":29,"type":"LOC","text":"Paris"}],"parsed_datetime":[],"parsed_time":[],)"
       R"("anonymized_text":"Je viens XXXXXXXXXXXX à XXXXX."})"},
      {"a phone number said aloud", "POST", "/prompt", R"({"text":"0612345678","type":"phone"})",
       200,
       R"({"input":"0612345678","type":"phone","result":"zéro six douze trente-quatre cinquante-six soixante-dix-huit"})"},
      {"a far date and time said aloud", "POST", "/prompt",
       R"({"text":")" + kFarDate + R"(","type":"datetime_y"})", 200,
       R"({"input":")" + kFarDate +
           R"(","type":"datetime_y","result":"le lundi 6 janvier 2020 à quatorze heures trente"})"},
      {"tomorrow said aloud", "POST", "/prompt", R"({"text":"{tomorrow}","type":"date_s"})", 200,
       R"({"input":"{tomorrow}","type":"date_s","result":"demain"})"},
      {"opening hours", "POST", "/working-hours",
       R"({"TimeZone":"Europe/Paris","WorkingHours":[{"WorkingDays":"Lundi","StartTime":"09:00","EndTime":"18:00"}],)"
       R"("OutOfOfficeDates":[]})",
       200,
       R"({"working":"Nous sommes ouverts lundi de 9h00 à 18h00.","ofdays":"Il n'y a pas de jours de fermeture prévus."})"},
      {"call summary from the completion service", "POST", "/resumer",
       R"({"dialogue":[{"timestamp":1,"source":"agent","text":"Bonjour, que puis-je faire pour vous ?"},)"
       R"({"timestamp":2,"source":"user","text":"Je voudrais résilier mon abonnement."}]})",
       200, R"({"resume":")" + kSummary + R"("})"},
  };
}

// The service with authentication on, the fixture models and one client,
// its completion service a loopback stub.
class EveryEndpoint : public ::testing::TestWithParam<std::string> {
 protected:
  EveryEndpoint()
      : stub_([](const StubRequest&) {
          return StubReply{200, boost::json::serialize(boost::json::object{
                                    {"choices", boost::json::array{boost::json::object{
                                                    {"text", "\n\n " + kSummary + "\n"}}}}})};
        }),
        port_(free_port()),
        service_(config()) {
    service_.write("conf/intent_models.ini",
                   "[banque]\npath = " + kData +
                       "/models/intent_keywords\n"
                       "classes = salutation,paiement,autre\nmax_length = 16\nactivation = true\n");
    service_.write("conf/ner_models.ini", "[ner_models]\nfr_date = " + kData +
                                              "/ner/fr_date_cases\nfr_sm = " + kData +
                                              "/ner/fr_lookup\n");
    service_.write("conf/clients.ini", "[e2e]\nusername = " + kUser +
                                           "\npassword = " + get_password_hash(kPassword, 4) +
                                           "\nenabled = true\ntoken_duration = 60\n");
  }

  bool https() const { return GetParam() == "https"; }
  std::string url(const std::string& path) const {
    return GetParam() + "://127.0.0.1:" + std::to_string(port_) + path;
  }

  std::map<std::string, std::string> config() {
    auto sections = base_config(port_);
    std::string& args = sections["args"];
    args.replace(args.find("authentification = false"), 24, "authentification = true");
    if (GetParam() == "https") args.replace(args.find("ssl = false"), 11, "ssl = true");
    sections["params"] += "gpt_api_key = " + kApiKey + "\ngpt_api_base = " + stub_.url("/v1") +
                          "\ngpt_model = e2e-instruct\ngpt_timeout_seconds = 30\n";
    std::string& params = sections["params"];
    params.erase(params.find("gpt_api_key = sk-test\n"), 22);
    return sections;
  }

  void make_certificate() {
    fs::create_directories(service_.dir() / "certs");
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout " +
        (service_.dir() / "certs/key.pem").string() + " -out " +
        (service_.dir() / "certs/cert.pem").string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  HttpStub stub_;
  int port_;
  ServiceProcess service_;
};

TEST_P(EveryEndpoint, AnswersEachEndpointAndStopsCleanly) {
  if (https()) {
    ASSERT_NO_FATAL_FAILURE(make_certificate());
  }
  service_.start();
  ASSERT_TRUE(service_.wait_listening()) << service_.output();
  // The request line and status of every request sent, in order: what the
  // access lines must say.
  std::vector<std::string> sent_lines;
  const auto note = [&](const std::string& method, const std::string& path, long status) {
    sent_lines.push_back("\"" + method + " " + path + " HTTP/1.1\" " + std::to_string(status));
  };

  // Without a token nothing but /token answers.
  HttpResult refused = http_request("GET", url("/infos"), {}, "", 60);
  note("GET", "/infos", refused.status);
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.body, R"({"detail":"Missing token"})");
  EXPECT_EQ(refused.header("www-authenticate"), "Bearer");

  HttpResult wrong =
      http_request("POST", url("/token"), {"Content-Type: application/x-www-form-urlencoded"},
                   "username=" + kUser + "&password=autre", 60);
  note("POST", "/token", wrong.status);
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.body, R"({"detail":"Incorrect username or password"})");

  // The password travels form-encoded: blanks as '+', 'é' as UTF-8 bytes.
  HttpResult issued =
      http_request("POST", url("/token"), {"Content-Type: application/x-www-form-urlencoded"},
                   "username=" + kUser + "&password=mot+de+passe+%C3%A92e", 60);
  note("POST", "/token", issued.status);
  ASSERT_EQ(issued.status, 200) << issued.body << issued.error;
  const boost::json::object token = boost::json::parse(issued.body).as_object();
  ASSERT_EQ(token.size(), 2u) << issued.body;
  EXPECT_EQ(token.at("token_type").as_string(), "bearer");
  const std::string bearer =
      "Authorization: Bearer " + std::string(token.at("access_token").as_string());
  EXPECT_EQ(std::count(bearer.begin(), bearer.end(), '.'), 2) << bearer;

  for (const Call& call : endpoint_calls()) {
    SCOPED_TRACE(call.what);
    const std::time_t before = std::time(nullptr);
    std::vector<std::string> headers = {bearer};
    if (call.method == "POST") headers.push_back("Content-Type: application/json");
    const HttpResult r =
        http_request(call.method, url(call.path), headers, with_dates(call.body, before), 60);
    const std::time_t after = std::time(nullptr);
    note(call.method, call.path, r.status);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.status, call.status) << r.body;
    EXPECT_EQ(r.header("content-type"), "application/json");
    // A reply that names a date is checked only when the day did not change
    // while the request ran.
    if (local_date(before, 0) == local_date(after, 0)) {
      EXPECT_EQ(r.body, with_dates(call.reply, before));
    }
  }

  // The summary went out once, to the configured completion service, with the key.
  const std::vector<StubRequest> sent = stub_.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].target, "/v1/completions");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer " + kApiKey);
  const boost::json::object completion = boost::json::parse(sent[0].body).as_object();
  EXPECT_EQ(completion.at("model").as_string(), "e2e-instruct");
  const std::string prompt(completion.at("prompt").as_string());
  const std::size_t question = prompt.find("que puis-je faire pour vous ?");
  EXPECT_NE(question, std::string::npos) << prompt;
  EXPECT_GT(prompt.find("Je voudrais résilier mon abonnement."), question) << prompt;

  service_.terminate();
  EXPECT_EQ(service_.wait_exit(), 0) << service_.output();

  const std::string log = service_.log();
  for (const std::string& line : std::vector<std::string>{
           "- Starting Corvanel API ....", "Authentication mode: True",
           std::string("SSL mode: ") + (https() ? "True" : "False"), "Corvanel listening on"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  const std::string base = std::string(GetParam()) + "://0.0.0.0:" + std::to_string(port_);
  EXPECT_NE(log.find("Corvanel listening on " + base + " (API documentation: " + base + "/docs)\n"),
            std::string::npos)
      << log;
  // One access line per request, in the order sent:
  // time - LEVEL - client - "request line" status request-id trace=... span=....
  const std::regex access(
      R"(^\d{4}-\d{2}-\d{2} [0-9:,.]+ - INFO - 127\.0\.0\.1:\d+ - ("[^"]*" \d{3}) [0-9a-f]{16} trace=[0-9a-f]{32} span=[0-9a-f]{16}$)");
  std::vector<std::string> access_lines;
  std::istringstream lines(log);
  std::smatch match;
  for (std::string line; std::getline(lines, line);)
    if (std::regex_match(line, match, access)) access_lines.push_back(match[1]);
  EXPECT_EQ(access_lines, sent_lines) << log;
  EXPECT_EQ(log.find(kApiKey), std::string::npos) << "the completion key is never logged";
}

INSTANTIATE_TEST_SUITE_P(Schemes, EveryEndpoint, ::testing::Values("http", "https"),
                         [](const auto& case_info) { return case_info.param; });

}  // namespace
}  // namespace corvanel::testing
