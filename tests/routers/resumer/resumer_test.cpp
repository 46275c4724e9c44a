// POST /resumer through the real server, with a loopback stand-in for the
// completion service: the reply shapes, the key kept out of replies and the
// log, other requests answered while a summary waits, and the caller's
// trace carried to the completion call.
#include "routers/resumer.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/logging_config.h"
#include "services/conversation_handler.h"
#include "services/date_converter.h"
#include "services/prompts.h"
#include "support/http_client.h"
#include "support/http_stub.h"
#include "support/test_server.h"
#include "support/text_file.h"

namespace corvanel {
namespace {

using testing::HttpStub;
using testing::StubReply;
using testing::StubRequest;

// Distinctive enough that finding it in a reply or in the log means it was copied there.
constexpr const char* kKey = "sk-live-SECRET-77e1b0";

// The smallest completion answer these tests need: {"choices":[{"text":...}]}. Serializing it
// takes care of escaping, such as the newline in the first row below.
std::string choice(const std::string& text) {
  return boost::json::serialize(
      boost::json::object{{"choices", boost::json::array{boost::json::object{{"text", text}}}}});
}

class ResumerEndpoint : public ::testing::Test {
 protected:
  ResumerEndpoint() {
    // The process id keeps test processes running side by side from writing to the same file. A
    // leftover file is removed before logging starts, so the searches see no lines from an earlier
    // run.
    log_path_ = std::filesystem::temp_directory_path() /
                ("corvanel_resumer_" + std::to_string(::getpid()) + ".log");
    std::filesystem::remove(log_path_);
    logging::setup_logging(log_path_.string());
  }
  ~ResumerEndpoint() override { std::filesystem::remove(log_path_); }

  // Puts the same key in the params and in the handler, and points the handler at the stub. The
  // last handler option is its time-out in seconds: 1 here, which the time-out test reads back as
  // "after 1 s".
  std::unique_ptr<ServiceContext> context(const HttpStub& stub, std::string key = kKey) {
    auto ctx = testing::make_test_context();
    ctx->params.gpt_api_key = key;
    ctx->handler = std::make_shared<const ConversationHandler>(
        ConversationHandlerOptions{key, stub.url("/v1"), "gpt-3.5-turbo-instruct", 1});
    ctx->promptconverter = std::make_shared<NumberToWordsConverter>();
    ctx->dateconverter = std::make_shared<DateConverter>();
    return ctx;
  }

  std::string log_text() {
    // Without the flush, lines still buffered would be missing from the file, and a check that the
    // key is absent could pass on an incomplete log.
    logging::flush_logs();
    return testing::read_text_file(log_path_);
  }

  std::filesystem::path log_path_;
};

// Failures of the dialogue, the service or the configuration all come back as status 200 with an
// "error" member in place of "resume". Each row sets the key, the stub's answer and the request
// body, and expects one exact reply.
TEST_F(ResumerEndpoint, AnswersResumeOrErrorWithStatus200AndNeverTheKey) {
  struct Row {
    std::string what;
    std::string key;
    StubReply reply;
    std::string body;
    std::string expected;
  };
  const std::string key = kKey;
  const std::string ordered =
      R"({"dialogue":[{"timestamp":2,"source":"user","text":"Je veux résilier."},)"
      R"({"timestamp":1,"source":"agent","text":"Bonjour"}]})";
  // A member missing from a turn is reported as its quoted name. In the 401 row the service's
  // message repeats the key, and the reply must show *** in its place while keeping the rest of
  // the message.
  const std::vector<Row> rows = {
      {"summary, trimmed",
       key,
       {200, choice("\n Le client veut résilier.")},
       ordered,
       R"({"resume":"Le client veut résilier."})"},
      {"missing timestamp",
       key,
       {200, choice("x")},
       R"({"dialogue":[{"source":"system","text":"s"}]})",
       R"({"error":"'timestamp'"})"},
      {"missing text",
       key,
       {200, choice("x")},
       R"({"dialogue":[{"timestamp":1,"source":"agent"}]})",
       R"({"error":"'text'"})"},
      {"service refuses the key and quotes it",
       key,
       {401, R"({"error":{"message":"Incorrect API key provided: )" + key + R"("}})"},
       ordered,
       R"({"error":"Error code: 401 - Incorrect API key provided: ***"})"},
      {"answer without choices",
       key,
       {200, R"({"choices":[]})"},
       ordered,
       R"({"error":"The completion service's answer holds no choice."})"},
      {"placeholder key",
       "REPLACE_WITH_YOUR_API_KEY",
       {200, choice("x")},
       ordered,
       R"({"error":"The completion service is not configured: set gpt_api_key in [params] of )"
       R"(conf/config.ini."})"},
  };
  for (const Row& row : rows) {
    // The stub, the context and the server are built in this order for each row, and being locals
    // they are destroyed in reverse: the server stops before the context and the stub it works
    // with go away.
    HttpStub stub([&](const StubRequest&) { return row.reply; });
    auto ctx = context(stub, row.key);
    testing::TestServer server(*ctx);
    const auto result = testing::http_request("POST", server.url("/resumer"),
                                              {"Content-Type: application/json"}, row.body);
    EXPECT_EQ(result.status, 200) << row.what;
    EXPECT_EQ(result.body, row.expected) << row.what;
    EXPECT_EQ(result.body.find(key), std::string::npos) << row.what;
  }
  const std::string log = log_text();
  EXPECT_NE(log.find("POST /resumer"), std::string::npos);  // the log was captured
  EXPECT_EQ(log.find(key), std::string::npos);
}

// The stub holds its answer until the client has its reply, so the handler's one-second limit is
// what ends the call.
TEST_F(ResumerEndpoint, TimeOutIsAnErrorReplyWithoutTheKey) {
  std::promise<void> release;
  // A shared_future lets more than one call of the stub's handler wait for the same release.
  std::shared_future<void> released = release.get_future().share();
  HttpStub stub([&](const StubRequest&) {
    released.wait();
    return StubReply{200, choice("late")};
  });
  auto ctx = context(stub);
  testing::TestServer server(*ctx);
  const auto result = testing::http_request(
      "POST", server.url("/resumer"), {"Content-Type: application/json"}, R"({"dialogue":[]})");
  // Frees the stub's handler, which would otherwise stay blocked in wait() while the test tears
  // down. It stands before the assertions because a failed ASSERT returns at once.
  release.set_value();
  EXPECT_EQ(result.status, 200);
  const auto reply = boost::json::parse(result.body).as_object();
  ASSERT_TRUE(reply.contains("error")) << result.body;
  // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
  // message is left open.
  EXPECT_EQ(std::string(reply.at("error").as_string()).rfind("Request timed out after 1 s", 0), 0u)
      << result.body;
  EXPECT_EQ(result.body.find(kKey), std::string::npos);
  EXPECT_EQ(log_text().find(kKey), std::string::npos);
}

TEST_F(ResumerEndpoint, BodyWithoutADialogueListIsRefusedByValidation) {
  HttpStub stub([](const StubRequest&) { return StubReply{200, choice("x")}; });
  auto ctx = context(stub);
  testing::TestServer server(*ctx);
  // One body lacks the member and the other has it with the wrong type. Both are refused before
  // the completion service is called, which the empty request list confirms.
  for (const char* body : {R"({})", R"({"dialogue":"x"})"}) {
    const auto result = testing::http_request("POST", server.url("/resumer"),
                                              {"Content-Type: application/json"}, body);
    EXPECT_EQ(result.status, 422) << body;
  }
  EXPECT_TRUE(stub.requests().empty());
}

// While a summary waits on the completion service, other requests are
// served: the stand-in holds its answer until /prompt has been answered.
TEST_F(ResumerEndpoint, OtherRequestsAreAnsweredWhileASummaryWaits) {
  std::promise<void> arrived;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  HttpStub stub([&](const StubRequest&) {
    // A promise can be set only once, so this stub is good for a single completion request; a
    // second one would throw std::future_error here.
    arrived.set_value();
    released.wait();
    return StubReply{200, choice("Résumé.")};
  });
  auto ctx = context(stub);
  // Replaces the one-second handler with one that waits up to 60 seconds, so the summary does not
  // time out while /prompt is being answered.
  ctx->handler = std::make_shared<const ConversationHandler>(
      ConversationHandlerOptions{kKey, stub.url("/v1"), "gpt-3.5-turbo-instruct", 60});
  testing::TestServer server(*ctx);

  // launch::async is needed: a deferred task would not send its request until get(), and the wait
  // on arrived below would never end.
  auto summary = std::async(std::launch::async, [&] {
    return testing::http_request("POST", server.url("/resumer"), {"Content-Type: application/json"},
                                 R"({"dialogue":[]})", 60);
  });
  // Only once the completion call has reached the stub is the summary known to be waiting; sending
  // /prompt earlier could let it finish before the summary had started.
  arrived.get_future().wait();
  const auto prompt =
      testing::http_request("POST", server.url("/prompt"), {"Content-Type: application/json"},
                            R"({"text":"14h30","type":"time"})");
  release.set_value();
  EXPECT_EQ(prompt.status, 200);
  EXPECT_NE(prompt.body.find("quatorze heures trente"), std::string::npos) << prompt.body;
  const auto result = summary.get();
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.body, R"({"resume":"Résumé."})");
}

// The caller's trace id reaches the completion service with this request's
// span as the parent; the access line names both, and the reply says where
// its time went. Without a header a trace begins here.
TEST_F(ResumerEndpoint, CallersTraceFollowsTheCompletionCall) {
  HttpStub stub([](const StubRequest&) { return StubReply{200, choice("Résumé.")}; });
  auto ctx = context(stub);
  testing::TestServer server(*ctx);
  // A traceparent header is version, trace id (32 hex digits), parent span id (16) and flags (2),
  // joined by hyphens.
  const std::string trace_id = "4bf92f3577b34da6a3ce929d0e0e4736";
  const std::string parent = "00f067aa0ba902b7";
  const auto traced = testing::http_request(
      "POST", server.url("/resumer"),
      {"Content-Type: application/json", "traceparent: 00-" + trace_id + "-" + parent + "-01"},
      R"({"dialogue":[]})");
  const auto untraced = testing::http_request(
      "POST", server.url("/resumer"), {"Content-Type: application/json"}, R"({"dialogue":[]})");
  ASSERT_EQ(traced.status, 200);
  ASSERT_EQ(traced.body, R"({"resume":"Résumé."})");  // the reply body is unchanged
  // Has to be fatal, since the code below indexes both requests. The posts are made one after the
  // other, so request 0 belongs to the traced call and request 1 to the untraced one.
  ASSERT_EQ(stub.requests().size(), 2u);

  const std::regex sent(R"(00-([0-9a-f]{32})-([0-9a-f]{16})-([0-9a-f]{2}))");
  std::smatch first, second;
  // Named strings are required here: std::smatch keeps iterators into the text it matched, so the
  // text must outlive the uses of first and second.
  const std::string first_header = stub.requests()[0].header("traceparent");
  const std::string second_header = stub.requests()[1].header("traceparent");
  ASSERT_TRUE(std::regex_match(first_header, first, sent)) << first_header;
  EXPECT_EQ(first[1], trace_id);
  EXPECT_NE(first[2], parent);  // our own span, with the caller's as its parent
  EXPECT_EQ(first[3], "01");
  ASSERT_TRUE(std::regex_match(second_header, second, sent)) << second_header;
  EXPECT_NE(second[1], trace_id);

  const std::string log = log_text();
  // The span id comes from the header the stub received, so the access line must name the very
  // span that was sent on as parent.
  EXPECT_NE(log.find("trace=" + trace_id + " span=" + std::string(first[2])), std::string::npos)
      << log;
  EXPECT_NE(log.find("trace=" + std::string(second[1])), std::string::npos) << log;

  // Durations differ from run to run, so only the three names, their order and the three decimals
  // are fixed.
  const std::regex timing(R"(queue;dur=\d+\.\d{3}, model;dur=\d+\.\d{3}, total;dur=\d+\.\d{3})");
  EXPECT_TRUE(std::regex_match(traced.header("server-timing"), timing))
      << traced.header("server-timing");
}

}  // namespace
}  // namespace corvanel
