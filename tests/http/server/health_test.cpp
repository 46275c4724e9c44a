// The health probes: open without a token, JSON bodies, readiness following
// the service's phase, both described in /openapi.json.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "support/http_client.h"
#include "support/test_server.h"

namespace corvanel::testing {
namespace {
namespace json = boost::json;

class HealthTest : public ::testing::Test {
 protected:
  // Runs after the members are built, so the server is already up when the flag is set; the 401 at
  // the end of the probe test shows that it takes effect all the same.
  void SetUp() override { ctx->args.authentification = true; }
  std::unique_ptr<ServiceContext> ctx = make_test_context();
  TestServer server{*ctx};
};

TEST_F(HealthTest, ProbesFollowThePhaseWithoutAToken) {
  // The rows run in order against one server and build on each other. The last calls serving()
  // after draining() and still expects 503, so moving it up would change its meaning. Liveness
  // stays 200 throughout.
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas capture nothing and get the readiness
    // object as an argument.
    void (*move_on)(Readiness&);  // null: as the test server left it (serving)
    long live, ready;
    std::string ready_body;
  } cases[] = {
      {"serving", nullptr, 200, 200, R"({"status":"ready"})"},
      {"draining after a stop signal", [](Readiness& r) { r.draining(); }, 200, 503,
       R"({"detail":"Not ready: draining before stop"})"},
      {"draining is final", [](Readiness& r) { r.serving(); }, 200, 503,
       R"({"detail":"Not ready: draining before stop"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.move_on) c.move_on(*ctx->readiness);
    const HttpResult live = http_request("GET", server.url("/health/live"));
    EXPECT_EQ(live.status, c.live);
    EXPECT_EQ(live.body, R"({"status":"alive"})");
    EXPECT_EQ(live.header("content-type"), "application/json");
    const HttpResult ready = http_request("GET", server.url("/health/ready"));
    EXPECT_EQ(ready.status, c.ready);
    EXPECT_EQ(ready.body, c.ready_body);
    EXPECT_EQ(ready.header("content-type"), "application/json");
  }
  // The token is still required elsewhere.
  EXPECT_EQ(http_request("GET", server.url("/infos")).status, 401);
}

TEST(ReadinessTest, StartingIsNotReady) {
  // No server is started here, so the context is still in its first phase; readiness turns true
  // only with the call to serving().
  auto ctx = make_test_context();
  EXPECT_EQ(ctx->readiness->phase(), Readiness::Phase::starting);
  EXPECT_FALSE(ctx->readiness->ready());
  ctx->readiness->serving();
  EXPECT_TRUE(ctx->readiness->ready());
}

TEST_F(HealthTest, ListedInTheApiDocumentWithoutSecurity) {
  // Fetched without a token although the fixture turns authentication on. The value is kept in a
  // variable because the references taken in the loop point into it.
  const json::value doc = json::parse(http_request("GET", server.url("/openapi.json")).body);
  for (const char* path : {"/health/live", "/health/ready"}) {
    SCOPED_TRACE(path);
    const json::object& get = doc.at("paths").at(path).at("get").as_object();
    EXPECT_EQ(get.at("tags"), (json::array{"health"}));
    // A route that needs no token has no "security" member at all, rather than an empty one.
    EXPECT_FALSE(get.contains("security"));
    EXPECT_EQ(get.at("responses").at("200").at("content").at("application/json").at("schema"),
              (json::object{{"$ref", "#/components/schemas/HealthOut"}}));
  }
  // The reference checked above must lead somewhere: the schema it names has to be in the same
  // document.
  EXPECT_TRUE(doc.at("components").at("schemas").as_object().contains("HealthOut"));
}

}  // namespace
}  // namespace corvanel::testing
