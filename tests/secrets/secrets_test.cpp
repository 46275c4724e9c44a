// Secrets stay secret across a whole session with the real binary: every
// endpoint, wrong passwords, forged tokens, completion-service failures
// that quote the key back, a prediction log that cannot be written. No log
// line (debug level included), standard output or error, reply (body or
// headers) or prediction row holds the configured gpt_api_key or
// jwt_secret_key, a submitted password, or an issued token, except the
// /token reply that hands the token out.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/json.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "support/http_client.h"
#include "support/http_stub.h"
#include "support/service_process.h"
#include "support/service_setup.h"

namespace corvanel::testing {
namespace {
namespace fs = std::filesystem;

const std::string kApiKey = "sk-live-9Qe4TzV0cXb7";
const std::string kSigningKey = "5f0e9d8c7b6a59483726150f1e2d3c4b5a69788796a5b4c3d2e1f00112233445";
const std::string kUser = "agence-nord";
const std::string kPassword = "Brume.Lointaine-42";
const std::string kWrongPassword = "Brume.Proche-17";

const std::vector<std::string> kForm = {"Content-Type: application/x-www-form-urlencoded"};

// What the stand-in completion service does with the next request.
enum class Remote { answer, refuse_quoting_key, echo_authorization, broken_json_with_key };

// Holds one service process, the stub it uses as completion service and the replies received. The
// constructor writes the files but does not start the service; the test calls start() itself.
// Members are initialised in declaration order, and that order matters: the handler of stub_ reads
// remote_, and config(), called to build service_, reads stub_ and port_.
class Secrets : public ::testing::Test {
 protected:
  Secrets()
      : stub_([this](const StubRequest& request) { return respond(request); }),
        port_(free_port()),
        service_(config()) {
    service_.write("conf/intent_models.ini", fixture_intent_models());
    service_.write("conf/clients.ini", client_section("nord", kUser, kPassword, "30"));
  }

  // Runs while service_ is being constructed, so it may use only members declared above service_.
  // Both configured secrets that the final scan looks for are set here.
  std::map<std::string, std::string> config() const {
    auto sections = base_config(port_);
    set_setting(sections, "args", "authentification", "true");
    set_setting(sections, "args", "save_data", "true");
    set_setting(sections, "params", "gpt_api_key", kApiKey);
    set_setting(sections, "params", "jwt_secret_key", kSigningKey);
    set_setting(sections, "params", "gpt_api_base", stub_.url("/v1"));
    set_setting(sections, "params", "gpt_timeout_seconds", "5");
    set_setting(sections, "logging", "logs_level", "debug");
    return sections;
  }

  // Answers according to the value of remote_ when the request arrives. Two modes write the key
  // into the reply themselves; echo_authorization returns the header the service sent, so the key
  // comes back only if it was sent.
  StubReply respond(const StubRequest& request) {
    switch (remote_.load()) {
      case Remote::answer:
        return {200, R"({"choices":[{"text":"Le client veut payer."}]})"};
      case Remote::refuse_quoting_key:
        return {401, R"({"error":{"message":"Incorrect API key provided: )" + kApiKey + R"(."}})"};
      case Remote::echo_authorization:
        return {400, "bad header: " + request.header("authorization"), "text/plain"};
      case Remote::broken_json_with_key:
        // Cut off inside the string, with no closing quote or brackets: the reply cannot be
        // parsed, and the text at the point of failure is the key.
        return {200, R"({"choices":[{"text":")" + kApiKey};
    }
    return {};
  }

  // Sends a request and keeps its reply for the final scan.
  HttpResult send(const std::string& method, const std::string& path,
                  std::vector<std::string> headers = {}, const std::string& body = "") {
    HttpResult r = http_request(method, local_url(port_, path), headers, body, 30);
    replies_.push_back(r);
    return r;
  }

  // Atomic because the test body changes it while the stub's handler, possibly on another thread,
  // reads it.
  std::atomic<Remote> remote_{Remote::answer};
  HttpStub stub_;
  int port_;
  ServiceProcess service_;
  std::vector<HttpResult> replies_;
};

TEST_F(Secrets, NoLogLineReplyOrRowHoldsASecret) {
  service_.start();
  ASSERT_TRUE(wait_started(service_)) << service_.output();

  // Failed logins, in every body form.
  EXPECT_EQ(
      send("POST", "/token", kForm, "username=" + kUser + "&password=" + kWrongPassword).status,
      401);
  // The real password with an unknown name: the refusal is the same 401 as for a wrong password,
  // and the password still has to stay out of the log.
  EXPECT_EQ(send("POST", "/token", kForm, "username=nobody&password=" + kPassword).status, 401);
  EXPECT_EQ(
      send("POST", "/token", kForm, "username=&password=" + kPassword + "&grant_type=implicit")
          .status,
      422);
  EXPECT_EQ(send("POST", "/token", {"Content-Type: application/json"},
                 R"({"username":")" + kUser + R"(","password":")" + kPassword + R"("})")
                .status,
            422);
  // Both parts are present, password first, so the login is read and judged: 401, unlike the 422
  // of the unusable bodies above.
  EXPECT_EQ(
      send("POST", "/token", {"Content-Type: multipart/form-data; boundary=XyZ"},
           "--XyZ\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\n" + kWrongPassword +
               "\r\n--XyZ\r\nContent-Disposition: form-data; name=\"username\"\r\n\r\n" + kUser +
               "\r\n--XyZ--\r\n")
          .status,
      401);
  // No closing boundary follows the password, so the multipart body itself is malformed: 400.
  EXPECT_EQ(send("POST", "/token", {"Content-Type: multipart/form-data; boundary=XyZ"},
                 "--XyZ\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\n" + kPassword)
                .status,
            400);

  // The login that works; its reply is the one place the token may appear.
  const HttpResult issued = http_request("POST", local_url(port_, "/token"), kForm,
                                         "username=" + kUser + "&password=" + kPassword);
  // This login calls http_request directly, not send(), which would put the token into replies_
  // and make the final scan fail.
  ASSERT_EQ(issued.status, 200) << issued.body;
  const std::string token(boost::json::parse(issued.body).at("access_token").as_string());
  // The part after the last dot: for h.c.s it is s. It is searched for by itself, so a token
  // logged with its beginning cut off is still found.
  const std::string signature = token.substr(token.rfind('.') + 1);
  const std::string bearer = "Authorization: Bearer " + token;
  const std::vector<std::string> json_auth = {bearer, "Content-Type: application/json"};

  // Tokens refused.
  std::string tampered = token;
  // Changes the last character whatever it was: 'A' becomes 'B', anything else becomes 'A'. Always
  // writing 'A' would leave a token that ends in 'A' as it was.
  tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
  EXPECT_EQ(send("GET", "/infos", {"Authorization: Bearer " + tampered}).status, 401);
  EXPECT_EQ(send("GET", "/infos", {"Authorization: bearer " + token}).status, 401);
  // Puts the signing key in a request header, where a log line or reply that quotes refused tokens
  // would give it away.
  EXPECT_EQ(send("GET", "/infos", {"Authorization: Bearer " + kSigningKey}).status, 401);
  EXPECT_EQ(send("GET", "/infos").status, 401);

  // Every endpoint with the token, successes and failures.
  const std::string intent = R"({"text":"Je veux payer","model":"banque","client":"c","regex":""})";
  const std::string dialogue =
      R"({"dialogue":[{"timestamp":1,"source":"user","text":"Je veux payer."}]})";
  EXPECT_EQ(send("GET", "/infos", {bearer}).status, 200);
  EXPECT_EQ(send("POST", "/intent/", json_auth, intent).status, 200);
  EXPECT_EQ(send("POST", "/intent/", json_auth,
                 R"({"text":"x","model":"inconnu","client":"c","regex":""})")
                .status,
            404);
  EXPECT_EQ(send("POST", "/intent/", json_auth, "{broken").status, 422);
  EXPECT_EQ(
      send("POST", "/intents/", json_auth, R"({"text_list":"oui, non","model":"banque"})").status,
      200);
  EXPECT_EQ(send("POST", "/entities", json_auth,
                 R"({"text":"demain à 14h","model_language":"fr","model_option":"date"})")
                .status,
            404);
  EXPECT_EQ(send("POST", "/prompt", json_auth, R"({"text":"0612345678","type":"phone"})").status,
            200);
  EXPECT_EQ(
      send(
          "POST", "/working-hours", json_auth,
          R"({"TimeZone":"Europe/Paris","WorkingHours":[{"WorkingDays":"Lundi","StartTime":"09:00",)"
          R"("EndTime":"18:00"}],"OutOfOfficeDates":[]})")
          .status,
      200);
  EXPECT_EQ(send("POST", "/resumer", json_auth, dialogue).status, 200);
  EXPECT_EQ(send("POST", "/resumer", json_auth, R"({"dialogue":[{"source":"user"}]})").status, 200);
  for (Remote remote :
       {Remote::refuse_quoting_key, Remote::echo_authorization, Remote::broken_json_with_key}) {
    remote_ = remote;
    const HttpResult r = send("POST", "/resumer", json_auth, dialogue);
    EXPECT_EQ(r.status, 200);
    // A remote failure is answered 200 too, so the status alone cannot tell it from a summary; the
    // error member shows that the failing path ran. send() has kept the body, and the final scan
    // checks that the error text does not quote the key.
    EXPECT_NE(r.body.find(R"({"error":")"), std::string::npos) << r.body;
  }
  remote_ = Remote::answer;
  EXPECT_EQ(send("GET", "/openapi.json").status, 200);
  EXPECT_EQ(send("GET", "/nowhere", {bearer}).status, 404);

  // A prediction log that cannot be written: the failure is logged.
  fs::rename(service_.dir() / "data", service_.dir() / "data.away");
  // The row cannot be written while data is renamed, and the caller is told with a 500. The rename
  // is undone next because predictions.csv is read below.
  EXPECT_EQ(send("POST", "/intent/", json_auth, intent).status, 500);
  fs::rename(service_.dir() / "data.away", service_.dir() / "data");

  // The key went out where it belongs: to the completion service.
  ASSERT_FALSE(stub_.requests().empty());
  // Proves that the configured key was in use during the session; had it not been loaded, finding
  // no trace of it would mean nothing.
  EXPECT_EQ(stub_.requests().front().header("authorization"), "Bearer " + kApiKey);

  service_.terminate();
  EXPECT_EQ(service_.wait_exit(), 0) << service_.output();

  struct Place {
    std::string what;
    std::string text;
  };
  // The prediction log must stay second: a check below reads it as places[1].
  std::vector<Place> places = {
      {"standard output and error", service_.output()},
      {"prediction log", read_text_file(service_.dir() / "data/predictions.csv")},
  };
  for (const auto& entry : fs::directory_iterator(service_.dir() / "logs"))
    places.push_back(
        {"log file " + entry.path().filename().string(), read_text_file(entry.path())});
  for (std::size_t i = 0; i < replies_.size(); ++i) {
    std::string reply = replies_[i].body;
    for (const auto& [name, value] : replies_[i].headers) reply += "\n" + name + ": " + value;
    places.push_back({"reply " + std::to_string(i), reply});
  }
  // The session really was logged and its rows written.
  const std::string log = service_.log();
  EXPECT_NE(log.find("\"POST /resumer HTTP/1.1\" 200"), std::string::npos) << log;
  EXPECT_NE(log.find("prediction log"), std::string::npos) << log;
  // The accepted /intent/ call sent "Je veux payer"; finding its last word shows that a real row
  // was read and not an empty file.
  EXPECT_NE(places[1].text.find("payer"), std::string::npos) << places[1].text;

  const std::vector<std::pair<std::string, std::string>> secrets = {
      {"gpt_api_key", kApiKey},    {"jwt_secret_key", kSigningKey},
      {"the password", kPassword}, {"a wrong password", kWrongPassword},
      {"the issued token", token}, {"the issued token's signature", signature},
  };
  // Six secrets are looked for in every place, with EXPECT rather than ASSERT so that one leak
  // does not hide the next.
  for (const Place& place : places)
    for (const auto& [name, secret] : secrets)
      EXPECT_EQ(place.text.find(secret), std::string::npos)
          << name << " appears in " << place.what << ":\n"
          << place.text;
}

}  // namespace
}  // namespace corvanel::testing
