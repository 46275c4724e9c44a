// The completion service misbehaving under the real binary: refusing
// connections, hanging past the configured time-out, answering 500 or
// something that is not JSON. Each gives /resumer its {"error": text}
// reply with status 200, never a crash or a request left waiting, and the
// next summary works.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.h"
#include "support/http_stub.h"
#include "support/service_process.h"
#include "support/service_setup.h"

namespace corvanel::testing {
namespace {

const std::string kSummary = "Le client veut payer sa facture.";
const std::string kDialogue =
    R"({"dialogue":[{"timestamp":1,"source":"user","text":"Je veux payer ma facture."}]})";
const std::vector<std::string> kJson = {"Content-Type: application/json"};

// How the stand-in completion service behaves for the next request.
enum class Behaviour { answer, fail_500, invalid_json, html_page, hang };

StubReply summary_reply() {
  return {200,
          boost::json::serialize(boost::json::object{
              {"choices", boost::json::array{boost::json::object{{"text", " " + kSummary}}}}})};
}

// The /resumer reply as an object, or an empty object when it is not one.
boost::json::object reply_object(const HttpResult& r) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(r.body, ec);
  return !ec && v.is_object() ? v.as_object() : boost::json::object{};
}

class CompletionServiceFaults : public ::testing::Test {
 protected:
  CompletionServiceFaults()
      : stub_([this](const StubRequest&) { return respond(); }), port_(free_port()) {}

  ~CompletionServiceFaults() override { release(); }

  // Starts the service with its completion service at `api_base` and a
  // one-second time-out (or `timeout_seconds`), with the fixture intent
  // model "banque".
  void start(const std::string& api_base, const std::string& timeout_seconds = "1") {
    auto config = base_config(port_);
    set_setting(config, "params", "gpt_api_base", api_base);
    set_setting(config, "params", "gpt_timeout_seconds", timeout_seconds);
    service_ = std::make_unique<ServiceProcess>(config);
    service_->write("conf/intent_models.ini", fixture_intent_models());
    service_->start();
    ASSERT_TRUE(wait_started(*service_)) << service_->output();
  }

  HttpResult summarise() {
    return http_request("POST", local_url(port_, "/resumer"), kJson, kDialogue, 60);
  }

  // The stub's answer; a hanging answer waits until release() or 20 s.
  StubReply respond() {
    switch (behaviour_.load()) {
      case Behaviour::answer:
        return summary_reply();
      case Behaviour::fail_500:
        return {
            500,
            R"({"error":{"message":"The server had an error while processing your request."}})"};
      case Behaviour::invalid_json:
        return {200, R"({"choices":[{"text":"Le cli)"};
      case Behaviour::html_page:
        return {200, "<html><body>Bad gateway</body></html>", "text/html"};
      case Behaviour::hang: {
        std::unique_lock lock(mutex_);
        released_cv_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
        return summary_reply();
      }
    }
    return {};
  }

  // A hanging answer waits again from now on.
  void arm() {
    std::lock_guard lock(mutex_);
    released_ = false;
  }

  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    released_cv_.notify_all();
  }

  // The service answers a summary and GET /infos normally.
  void expect_normal_service() {
    const HttpResult next = summarise();
    EXPECT_EQ(next.status, 200) << next.error;
    EXPECT_EQ(next.body, R"({"resume":")" + kSummary + R"("})");
    EXPECT_EQ(http_request("GET", local_url(port_, "/infos")).status, 200);
    EXPECT_TRUE(service_->alive());
  }

  std::atomic<Behaviour> behaviour_{Behaviour::answer};
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  HttpStub stub_;
  int port_;
  std::unique_ptr<ServiceProcess> service_;
};

TEST_F(CompletionServiceFaults, EachFaultIsAnErrorReplyAndTheNextSummaryWorks) {
  struct Case {
    std::string what;
    Behaviour behaviour;
    std::string error_start;  // the reply's error text starts so
  };
  const std::vector<Case> cases = {
      {"the service answers 500 with its usual error object", Behaviour::fail_500,
       "Error code: 500 - The server had an error while processing your request."},
      {"the answer is cut-off JSON", Behaviour::invalid_json,
       "The completion service's answer is not a JSON object."},
      {"the answer is an HTML page", Behaviour::html_page,
       "The completion service's answer is not a JSON object."},
      {"the service hangs past the one-second time-out", Behaviour::hang,
       "Request timed out after 1 s"},
  };
  ASSERT_NO_FATAL_FAILURE(start(stub_.url("/v1")));
  expect_normal_service();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    arm();
    behaviour_ = c.behaviour;
    const HttpResult r = summarise();
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.status, 200);
    const boost::json::object reply = reply_object(r);
    ASSERT_EQ(reply.size(), 1u) << r.body;
    ASSERT_TRUE(reply.contains("error")) << r.body;
    EXPECT_EQ(std::string(reply.at("error").as_string()).rfind(c.error_start, 0), 0u) << r.body;
    behaviour_ = Behaviour::answer;
    release();  // a hanging stub lets go of the abandoned call
    expect_normal_service();
  }
}

// Eight summaries at once against a completion service that does not
// answer: half the eight workers wait on it, the other four summaries are
// told at once that it is busy, and /intent/ is still answered by the
// workers left. Once the service answers, the waiting summaries get their
// summaries and the bound is free again.
TEST_F(CompletionServiceFaults, StalledSummariesLeaveWorkersToTheModels) {
  const std::string busy =
      R"({"error":"The completion service is busy: 4 summaries are already in progress, )"
      R"(the most allowed at once; retry shortly."})";
  behaviour_ = Behaviour::hang;
  ASSERT_NO_FATAL_FAILURE(start(stub_.url("/v1"), "60"));
  std::vector<std::future<HttpResult>> summaries;
  for (int i = 0; i < 8; ++i)
    summaries.push_back(std::async(std::launch::async, [this] { return summarise(); }));

  // Four are answered busy while four wait on the stalled service.
  std::vector<HttpResult> answered;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (answered.size() < 4 && std::chrono::steady_clock::now() < deadline) {
    for (auto& summary : summaries) {
      if (summary.valid() &&
          summary.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready)
        answered.push_back(summary.get());
    }
  }
  ASSERT_EQ(answered.size(), 4u);
  for (const HttpResult& r : answered) {
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(r.body, busy);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::size_t waiting = 0;
  for (auto& summary : summaries)
    if (summary.valid() && summary.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      ++waiting;
  EXPECT_EQ(waiting, 4u);

  const HttpResult intent =
      http_request("POST", local_url(port_, "/intent/"), kJson,
                   R"({"text":"je veux payer","model":"banque","client":"c","regex":""})", 10);
  EXPECT_EQ(intent.status, 200) << intent.body << intent.error;
  const auto asked = std::chrono::steady_clock::now();
  const HttpResult ninth = summarise();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
  EXPECT_EQ(ninth.body, busy);

  behaviour_ = Behaviour::answer;
  release();
  for (auto& summary : summaries) {
    if (!summary.valid()) continue;
    const HttpResult r = summary.get();
    EXPECT_EQ(r.body, R"({"resume":")" + kSummary + R"("})") << r.error;
  }
  expect_normal_service();
}

TEST_F(CompletionServiceFaults, ARefusedConnectionIsAnErrorReplyEveryTime) {
  // A port that nobody listens on: the connection is refused at once.
  ASSERT_NO_FATAL_FAILURE(start("http://127.0.0.1:" + std::to_string(free_port()) + "/v1"));
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    const HttpResult r = summarise();
    EXPECT_EQ(r.status, 200) << r.error;
    const boost::json::object reply = reply_object(r);
    ASSERT_TRUE(reply.contains("error")) << r.body;
    EXPECT_EQ(std::string(reply.at("error").as_string()).rfind("Connection error: ", 0), 0u)
        << r.body;
    EXPECT_EQ(http_request("GET", local_url(port_, "/infos")).status, 200);
  }
  EXPECT_TRUE(service_->alive());
  service_->terminate();
  EXPECT_EQ(service_->wait_exit(), 0) << service_->output();
}

}  // namespace
}  // namespace corvanel::testing
