// The server's report of each answered request (what metrics count): once
// per reply, with the route template rather than the path sent, also for
// replies to requests that could not be read.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "support/http_client.h"
#include "support/raw_connection.h"
#include "support/test_server.h"

namespace corvanel::testing {
namespace {

using Report = std::tuple<std::string, std::string, int>;  // method, route, status

// Member order matters: options() runs while server is being built and hands it a callback that
// uses mutex_ and reports_. Both must exist before the server starts and outlive it, so server
// stays last.
class RequestObserver : public ::testing::Test {
 protected:
  http::ServerOptions options() {
    http::ServerOptions o;
    o.address = "127.0.0.1";
    o.port = 0;
    // Small enough that the announced body of 100 bytes in the unreadable-request test goes over
    // it.
    o.body_limit = 64;
    o.on_answered = [this](const http::AnsweredRequest& a) {
      EXPECT_GE(a.duration.count(), 0);
      // The callback runs on the server's side while the test may be reading, so both take the
      // lock. Method and route are copied into strings, and the report keeps its own text.
      std::lock_guard lock(mutex_);
      reports_.emplace_back(std::string(a.method), std::string(a.route), a.status);
    };
    return o;
  }
  // Returns a copy made under the lock, so a test can look through it while the server goes on
  // adding.
  std::vector<Report> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

  std::mutex mutex_;
  std::vector<Report> reports_;
  std::unique_ptr<ServiceContext> ctx = make_test_context();
  TestServer server{*ctx, app::route_table(*ctx), options()};
};

TEST_F(RequestObserver, ReportsEachReplyOnceUnderItsRouteTemplate) {
  struct Case {
    std::string what;
    std::string method;
    std::string path;
    Report expected;
  };
  const std::vector<Case> cases = {
      {"a route", "GET", "/infos", {"GET", "/infos", 200}},
      {"a query does not change the route", "GET", "/infos?x=1", {"GET", "/infos", 200}},
      {"a method the route does not take", "DELETE", "/infos", {"DELETE", "/infos", 405}},
      {"a path no route has", "GET", "/nope/123", {"GET", "", 404}},
      {"a trailing-slash redirect matched no route", "GET", "/infos/", {"GET", "", 307}},
      {"a built-in page", "GET", "/openapi.json", {"GET", "/openapi.json", 200}},
      {"a failed validation", "POST", "/prompt", {"POST", "/prompt", 422}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reports pile up over the rows, so each row checks for exactly one more than before; a reply
    // reported twice or not at all fails.
    const std::size_t before = reports().size();
    // The POST row sends "{}", which is readable JSON without the required members, so it gets as
    // far as validation and ends in 422.
    const HttpResult r =
        http_request(c.method, server.url(c.path), {"Content-Type: application/json"},
                     c.method == "POST" ? "{}" : "");
    EXPECT_EQ(r.status, std::get<2>(c.expected)) << r.body;
    // Read without waiting: the test relies on the report being made before the client has the
    // whole reply.
    const std::vector<Report> now = reports();
    ASSERT_EQ(now.size(), before + 1);
    EXPECT_EQ(now.back(), c.expected);
  }
}

TEST_F(RequestObserver, ReportsRepliesToRequestsThatCouldNotBeRead) {
  struct Case {
    std::string what;
    std::string bytes;
    int status;
  };
  const std::vector<Case> cases = {
      {"not HTTP", "NOT HTTP AT ALL\r\n\r\n", 400},
      {"a body over the limit", "POST /prompt HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n",
       413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = reports().size();
    RawConnection connection(server.port());
    // The second row sends only headers. Its Content-Length of 100 against the limit of 64 has to
    // be enough for the 413, as no body byte follows.
    connection.send(c.bytes);
    EXPECT_NE(connection.read_to_end().find(" " + std::to_string(c.status) + " "),
              std::string::npos);
    const std::vector<Report> now = reports();
    ASSERT_EQ(now.size(), before + 1);
    // Method and route stay empty even for the row whose bytes name POST and /prompt.
    EXPECT_EQ(now.back(), Report("", "", c.status));
  }
}

TEST_F(RequestObserver, TheMetricsRouteAnswersTextAsIs) {
  const HttpResult r = http_request("GET", server.url("/metrics"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
  // A text wrapped as a JSON string would begin with a quote, so this start shows that the body
  // was sent unchanged.
  EXPECT_EQ(r.body.rfind("# HELP ", 0), 0u) << r.body.substr(0, 200);
}

}  // namespace
}  // namespace corvanel::testing
