// Bodies as large as the service takes, made of what its scans match most
// often, through the real binary: 1 MiB of "a1 a1 ..." read for case
// numbers, and 1 MiB of weekday names read for dates. Each is answered
// whole, within the client's 30 s; while eight of them run at once, /prompt
// (answered on the I/O threads) answers before the first of them ends, and a
// small /entities "num" (which waits for a worker) before the last of them
// ends. Work that grows with the square of the body (the pattern engine
// re-checking the rest of the subject at every match took minutes per
// request) runs into the timeouts. The times themselves are printed as
// figures; bench/large_scan_bench measures them, and no test holds a time
// bound that a loaded machine could miss.
//
// The sanitized builds run these requests many times slower, so the tests
// are skipped there.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "abuse/load_probe.h"
#include "support/http_client.h"
#include "support/service_process.h"
#include "support/service_setup.h"

namespace corvanel::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The largest body the service reads (bigger ones get 413).
constexpr std::size_t kBodyLimit = 1 << 20;

// A body for POST /entities whose text repeats `unit` as often as fits
// under the body limit.
struct LargeBody {
  std::string what;
  std::string json;
  std::string text;
  std::size_t units = 0;
  bool entity_per_unit = false;  // the reply holds one entity "1" per unit
};

LargeBody large_body(const std::string& what, const std::string& unit, const std::string& option) {
  const std::string head = R"({"text":")";
  const std::string tail = R"(","model_language":"fr","model_option":")" + option + R"("})";
  LargeBody body;
  body.what = what;
  body.units = (kBodyLimit - 1 - head.size() - tail.size()) / unit.size();
  body.text.reserve(body.units * unit.size());
  for (std::size_t i = 0; i < body.units; ++i) body.text += unit;
  body.json = head + body.text + tail;
  return body;
}

const LargeBody& case_number_body() {
  static const LargeBody body = [] {
    LargeBody b = large_body("1 MiB of \"a1 \" for case numbers", "a1 ", "num");
    b.entity_per_unit = true;
    return b;
  }();
  return body;
}

const LargeBody& weekday_body() {
  static const LargeBody body =
      large_body("1 MiB of weekday names for dates",
                 "lundi mardi mercredi jeudi vendredi samedi dimanche ", "date");
  return body;
}

const std::string kSmallPrompt = R"({"text":"0612345678","type":"phone"})";
const std::string kSmallPromptReply =
    R"({"input":"0612345678","type":"phone","result":"zéro six douze trente-quatre cinquante-six soixante-dix-huit"})";
const std::string kSmallNum =
    R"({"text":"Dossier 12 34 56","model_language":"fr","model_option":"num"})";
const std::string kSmallNumReply =
    R"({"Input":"Dossier 12 34 56.","entities":[{"start":8,"end":16,"type":"NUM","text":"123456"}],)"
    R"("parsed_datetime":[],"parsed_time":[],"anonymized_text":""})";

// Bytes that have reached the sockets of the service's port and that it has
// not read yet, connections not yet accepted included (the listening
// socket's queue), from /proc/net/tcp.
std::size_t unread_at(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  std::size_t unread = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    const std::size_t colon = local.find(':');
    const std::size_t queue_colon = queues.find(':');
    if (colon == std::string::npos || queue_colon == std::string::npos) continue;
    if (std::stoul(local.substr(colon + 1), nullptr, 16) != static_cast<unsigned long>(port))
      continue;
    unread += std::stoul(queues.substr(queue_colon + 1), nullptr, 16);
  }
  return unread;
}

double seconds_since(steady_clock::time_point start) {
  return std::chrono::duration<double>(steady_clock::now() - start).count();
}

// A reply to a large body: 200, its Input the text with "." appended and,
// for case numbers, one entity "1" per "a1".
void check_large_reply(const LargeBody& body, long status, const std::string& reply) {
  ASSERT_EQ(status, 200) << reply.substr(0, 300);
  const boost::json::object out = boost::json::parse(reply).as_object();
  EXPECT_EQ(out.at("Input").as_string(), body.text + ".");
  if (body.entity_per_unit) {
    const boost::json::array& entities = out.at("entities").as_array();
    ASSERT_EQ(entities.size(), body.units);
    EXPECT_EQ(entities.back().as_object().at("text").as_string(), "1");
  }
}

// The service with the date pipeline "fr_date" that finds nothing, so that
// the date analysis' own scan does all the work.
class LargeScan : public ::testing::Test {
 protected:
  LargeScan() : port_(free_port()), service_(base_config(port_)) {
    service_.write("conf/intent_models.ini", fixture_intent_models());
    service_.write("conf/ner_models.ini", std::string("[ner_models]\nfr_date = ") +
                                              CORVANEL_TEST_DATA + "/ner/fr_date_none\n");
  }

  void SetUp() override {
    if (kSanitized) GTEST_SKIP() << "time bounds of the optimised build";
    service_.start();
    ASSERT_TRUE(wait_started(service_)) << service_.output();
  }

  HttpResult post(const std::string& path, const std::string& body, long timeout_seconds) {
    return http_request("POST", local_url(port_, path), {"Content-Type: application/json"}, body,
                        timeout_seconds);
  }

  std::string raw_post(const std::string& path, const std::string& body) const {
    return "POST " + path +
           " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }

  int port_;
  ServiceProcess service_;
};

TEST_F(LargeScan, OneMebibyteBodyIsAnsweredWhole) {
  for (const LargeBody* body : {&case_number_body(), &weekday_body()}) {
    SCOPED_TRACE(body->what);
    ASSERT_LT(body->json.size(), kBodyLimit);
    ASSERT_GT(body->json.size(), kBodyLimit - 64);
    const auto start = steady_clock::now();
    const HttpResult reply = post("/entities", body->json, 30);
    const double took = seconds_since(start);
    std::cout << "[ figures  ] " << body->what << ": " << took << " s\n";
    ASSERT_NO_FATAL_FAILURE(check_large_reply(*body, reply.status, reply.body)) << reply.error;
  }
}

TEST_F(LargeScan, SmallRequestsAnswerWhileEightLargeOnesRun) {
  constexpr int kLarge = 8;
  std::atomic<int> sent{0};
  std::vector<steady_clock::time_point> ended(kLarge);
  std::vector<long> statuses(kLarge, 0);
  std::vector<std::string> replies(kLarge);
  std::vector<std::thread> threads;
  for (int i = 0; i < kLarge; ++i) {
    threads.emplace_back([&, i] {
      const LargeBody& body = i % 2 ? weekday_body() : case_number_body();
      LoadProbe probe(port_);
      const bool whole = probe.send(raw_post("/entities", body.json));
      ++sent;
      if (!whole) return;
      const std::string& reply = probe.read_reply(std::chrono::seconds(120));
      ended[i] = steady_clock::now();
      statuses[i] = probe.status();
      const std::size_t head_end = reply.find("\r\n\r\n");
      if (head_end != std::string::npos) replies[i] = reply.substr(head_end + 4);
    });
  }
  // Every large body is sent and read by the service, so that each holds a
  // worker, before the small requests go.
  const auto deadline = steady_clock::now() + std::chrono::seconds(20);
  while ((sent < kLarge || unread_at(port_) > 0) && steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(5));
  EXPECT_EQ(sent.load(), kLarge) << "large bodies not all sent";
  std::this_thread::sleep_for(
      milliseconds(100));  // the hand-off from the I/O threads to the workers

  const auto prompt_start = steady_clock::now();
  const HttpResult prompt = post("/prompt", kSmallPrompt, 30);
  const auto prompt_end = steady_clock::now();
  const double prompt_took = seconds_since(prompt_start);
  const auto num_start = steady_clock::now();
  const HttpResult num = post("/entities", kSmallNum, 30);
  const auto num_end = steady_clock::now();
  const double num_took = seconds_since(num_start);
  std::cout << "[ figures  ] beside 8 large requests: /prompt " << prompt_took
            << " s, /entities num " << num_took << " s\n";

  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(prompt.status, 200) << prompt.error;
  EXPECT_EQ(prompt.body, kSmallPromptReply);
  EXPECT_EQ(num.status, 200) << num.error;
  EXPECT_EQ(num.body, kSmallNumReply);
  // /prompt never waits for a worker; "num" waits for the first free one,
  // not for the whole batch of large requests.
  EXPECT_LT(prompt_end, *std::min_element(ended.begin(), ended.end()))
      << "/prompt waited for a large request";
  EXPECT_LT(num_end, *std::max_element(ended.begin(), ended.end()))
      << "/entities num waited for every large request";
  for (int i = 0; i < kLarge; ++i) {
    SCOPED_TRACE("large request " + std::to_string(i));
    ASSERT_NO_FATAL_FAILURE(
        check_large_reply(i % 2 ? weekday_body() : case_number_body(), statuses[i], replies[i]));
    // Else the small requests did not meet the load this test is about.
    EXPECT_GT(ended[i], num_start) << "ended before the small requests were sent";
  }
}

// 1 MiB of number words that each could begin a phone ("quatre vingt dix
// sept"), read for phones by /values, which answers on the I/O threads: a
// reader whose work grows faster than the text holds a connection loop, and
// /health/live (answered on the same loops) waits behind it. Two such
// requests at once; /health/live answers before the second ends, and each
// large reply is the one the reader has always given (no phone in it).
TEST_F(LargeScan, LiveAnswersWhileTwoLargeValueReadsRun) {
  const std::string unit = "quatre vingt dix sept ";
  const std::string head = R"({"text":")";
  const std::string tail = R"(","types":["phone"]})";
  std::string text;
  while (head.size() + text.size() + unit.size() + tail.size() < kBodyLimit) text += unit;
  const std::string body = head + text + tail;
  const std::string expected = R"({"input":")" + text + R"(","values":[]})";

  constexpr int kLarge = 2;
  std::atomic<int> sent{0};
  std::vector<steady_clock::time_point> ended(kLarge);
  std::vector<long> statuses(kLarge, 0);
  std::vector<std::string> replies(kLarge);
  std::vector<std::thread> threads;
  for (int i = 0; i < kLarge; ++i) {
    threads.emplace_back([&, i] {
      LoadProbe probe(port_);
      const bool whole = probe.send(raw_post("/values", body));
      ++sent;
      if (!whole) return;
      const std::string& reply = probe.read_reply(std::chrono::seconds(120));
      ended[i] = steady_clock::now();
      statuses[i] = probe.status();
      const std::size_t head_end = reply.find("\r\n\r\n");
      if (head_end != std::string::npos) replies[i] = reply.substr(head_end + 4);
    });
  }
  const auto deadline = steady_clock::now() + std::chrono::seconds(20);
  while ((sent < kLarge || unread_at(port_) > 0) && steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(5));
  EXPECT_EQ(sent.load(), kLarge) << "large bodies not all sent";

  const auto live_start = steady_clock::now();
  const HttpResult live =
      http_request("GET", local_url(port_, "/health/live"), {}, "", /*timeout_seconds=*/60);
  const auto live_end = steady_clock::now();
  std::cout << "[ figures  ] /health/live beside 2 large /values: " << seconds_since(live_start)
            << " s\n";
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(live.status, 200) << live.error;
  EXPECT_LT(live_end, *std::max_element(ended.begin(), ended.end()))
      << "/health/live waited for both large /values requests";
  for (int i = 0; i < kLarge; ++i) {
    SCOPED_TRACE("large request " + std::to_string(i));
    EXPECT_EQ(statuses[i], 200);
    EXPECT_EQ(replies[i].size(), expected.size());
    EXPECT_TRUE(replies[i] == expected) << replies[i].substr(0, 300);
  }
}

}  // namespace
}  // namespace corvanel::testing
