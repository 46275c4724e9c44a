// The outbound POST client against a loopback stub: what it sends, what it
// hands back, and its typed failures.
#include "platform/http_client/http_client.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <variant>
#include <vector>

#include "support/http_stub.h"

namespace corvanel::outbound {
namespace {

using testing::closed_port;
using testing::HttpStub;
using testing::StubReply;
using testing::StubRequest;

PostLimits short_limits() {
  return {std::chrono::milliseconds(1000), std::chrono::milliseconds(1000)};
}

TEST(HttpPostClient, SendsBodyAndHeadersAndReturnsAnyStatusWithItsBody) {
  struct Row {
    std::string what;
    int status;
    std::string answer;
  };
  const std::vector<Row> rows = {
      {"success", 200, R"({"ok":true})"},
      {"a refusal is an answer, not a failure", 401, R"({"error":"no"})"},
      {"a server error too", 503, "busy"},
  };
  for (const Row& row : rows) {
    HttpStub stub([&](const StubRequest&) { return StubReply{row.status, row.answer}; });
    HttpPostClient client(short_limits());
    const PostOutcome outcome =
        client.post(stub.url("/v1/completions"), {{"Authorization", "Bearer k"}, {"X-A", "b"}},
                    std::string(5000, 'x'));  // large enough for curl to consider Expect
    ASSERT_TRUE(std::holds_alternative<PostReply>(outcome)) << row.what;
    EXPECT_EQ(std::get<PostReply>(outcome).status, row.status) << row.what;
    EXPECT_EQ(std::get<PostReply>(outcome).body, row.answer) << row.what;
    const auto requests = stub.requests();
    ASSERT_EQ(requests.size(), 1u) << row.what;
    EXPECT_EQ(requests[0].method, "POST") << row.what;
    EXPECT_EQ(requests[0].target, "/v1/completions") << row.what;
    EXPECT_EQ(requests[0].header("authorization"), "Bearer k") << row.what;
    EXPECT_EQ(requests[0].header("x-a"), "b") << row.what;
    EXPECT_EQ(requests[0].header("expect"), "") << row.what;
    EXPECT_EQ(requests[0].body, std::string(5000, 'x')) << row.what;
  }
}

TEST(HttpPostClient, ReportsTypedFailuresWithoutHeaderValues) {
  const int refused_port = closed_port();

  struct Row {
    std::string what;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    PostFailureKind kind;
  };
  const std::vector<Row> rows = {
      {"nobody listens",
       "http://127.0.0.1:" + std::to_string(refused_port) + "/x",
       {{"Authorization", "Bearer SECRET-1"}},
       PostFailureKind::connect},
      {"a scheme other than http(s)",
       "file:///etc/passwd",
       {{"Authorization", "Bearer SECRET-1"}},
       PostFailureKind::invalid_request},
      {"a header value with a line break",
       "http://127.0.0.1:1/x",
       {{"Authorization", "Bearer SECRET-1\r\nX-Injected: 1"}},
       PostFailureKind::invalid_request},
  };
  for (const Row& row : rows) {
    HttpPostClient client(short_limits());
    const PostOutcome outcome = client.post(row.url, row.headers, "{}");
    ASSERT_TRUE(std::holds_alternative<PostFailure>(outcome)) << row.what;
    const PostFailure& failure = std::get<PostFailure>(outcome);
    EXPECT_EQ(failure.kind, row.kind) << row.what << ": " << failure.message;
    EXPECT_FALSE(failure.message.empty()) << row.what;
    EXPECT_EQ(failure.message.find("SECRET-1"), std::string::npos) << row.what;
  }
}

TEST(HttpPostClient, GivesUpWhenTheAnswerDoesNotComeInTime) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  HttpStub stub([&](const StubRequest&) {
    released.wait();
    return StubReply{200, "late"};
  });
  HttpPostClient client(short_limits());
  const PostOutcome outcome = client.post(stub.url("/slow"), {}, "{}");
  release.set_value();
  ASSERT_TRUE(std::holds_alternative<PostFailure>(outcome));
  EXPECT_EQ(std::get<PostFailure>(outcome).kind, PostFailureKind::timeout);
}

}  // namespace
}  // namespace corvanel::outbound
