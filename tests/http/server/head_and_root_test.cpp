// HEAD is answered as GET without the body, on every GET route and page;
// GET / leads to the documentation page.
#include <gtest/gtest.h>

#include <string>

#include "support/http_client.h"
#include "support/raw_connection.h"
#include "support/test_server.h"

namespace corvanel::testing {
namespace {

class HeadAndRootTest : public ::testing::Test {
 protected:
  std::unique_ptr<ServiceContext> ctx = make_test_context();
  TestServer server{*ctx};
};

TEST_F(HeadAndRootTest, HeadGivesTheHeadersOfGetWithoutTheBody) {
  // The GET reply is the reference, so no status is written here and the unknown path is compared
  // in the same way as the routes.
  struct Case {
    std::string what, path;
  } cases[] = {
      {"a service route", "/infos"},        {"liveness probe", "/health/live"},
      {"readiness probe", "/health/ready"}, {"the API document", "/openapi.json"},
      {"the documentation page", "/docs"},  {"no such path: 404 as for GET", "/nowhere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpResult get = http_request("GET", server.url(c.path));
    const HttpResult head = http_request("HEAD", server.url(c.path));
    ASSERT_EQ(head.error, "");
    EXPECT_EQ(head.status, get.status);
    EXPECT_EQ(head.header("content-type"), get.header("content-type"));
    // Compared with the size of the body that GET really delivered, so a HEAD reply announcing 0,
    // or leaving the field out, fails.
    EXPECT_EQ(head.header("content-length"), std::to_string(get.body.size()));
    EXPECT_EQ(head.body, "");
  }
}

// A body sent after a HEAD reply would be read as the start of the next
// reply on a keep-alive connection: the second reply must come whole and
// first.
TEST_F(HeadAndRootTest, NoBodyBytesFollowAHeadReplyOnAKeptConnection) {
  RawConnection client(server.port());
  // Both requests go out in one write, so the second is already waiting when the first is
  // answered.
  client.send(
      "HEAD /health/live HTTP/1.1\r\nHost: t\r\n\r\nGET /health/ready HTTP/1.1\r\nHost: t\r\n\r\n");
  const std::string head = client.read_until("\r\n\r\n");
  EXPECT_EQ(head.rfind("HTTP/1.1 200 ", 0), 0u) << head;
  EXPECT_NE(head.find("Content-Length: 18\r\n"), std::string::npos) << head;  // {"status":"alive"}
  const std::string next = client.read_until("\r\n\r\n");
  // rfind with position 0 matches only at the very start, so a single stray body byte from the
  // HEAD reply in front of the status line fails the test.
  EXPECT_EQ(next.rfind("HTTP/1.1 200 ", 0), 0u) << next;
  EXPECT_EQ(client.read_until("}"), R"({"status":"ready"})");
}

TEST_F(HeadAndRootTest, HeadOnARouteWithoutGetIs405ListingItsMethods) {
  // A route with GET lists HEAD beside it although only GET was declared; a route with POST alone
  // does not gain HEAD.
  struct Case {
    std::string method, path, allow;
  } cases[] = {
      {"HEAD", "/prompt", "POST"},
      {"POST", "/infos", "GET, HEAD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    const HttpResult r = http_request(c.method, server.url(c.path));
    EXPECT_EQ(r.status, 405);
    EXPECT_EQ(r.header("allow"), c.allow);
  }
}

TEST_F(HeadAndRootTest, RootLeadsToTheDocumentation) {
  for (const std::string method : {"GET", "HEAD"}) {
    SCOPED_TRACE(method);
    const HttpResult r = http_request(method, server.url("/"));
    EXPECT_EQ(r.status, 307);
    EXPECT_EQ(r.header("location"), "/docs");
  }
  // Only GET and HEAD know the root path; another method gets 404 here, not the 405 of a declared
  // route.
  EXPECT_EQ(http_request("POST", server.url("/")).status, 404);
}

TEST_F(HeadAndRootTest, RootRedirectIsOpenWithAuthenticationOn) {
  ctx->args.authentification = true;
  EXPECT_EQ(http_request("GET", server.url("/")).status, 307);
  // Shows that authentication is really on, so the redirect above was open and not merely
  // unchecked. It also shows that HEAD needs a token where GET does.
  EXPECT_EQ(http_request("HEAD", server.url("/infos")).status, 401);
}

}  // namespace
}  // namespace corvanel::testing
