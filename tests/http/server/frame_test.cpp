// The HTTP frame through a real loopback server: routing replies, the order
// of checks, error replies and JSON writing.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "app/auth_step.h"
#include "models/shemas.h"
#include "support/http_client.h"
#include "support/test_server.h"

namespace corvanel::testing {
namespace {

namespace json = boost::json;
const std::vector<std::string> kJson = {"Content-Type: application/json"};

// Reads "text" without a check of its own, since the route's body schema has refused bodies
// without it before the handler runs. Returning the user as well shows what the authentication
// step left in the call.
boost::json::value echo_text(const http::HandlerInput& call) {
  return json::object{{"text", call.body.at("text")}, {"user", call.current_user}};
}
// The message is there to be looked for: it must not turn up in the reply.
boost::json::value fails(const http::HandlerInput&) { throw std::runtime_error("secret detail"); }
// Building this value succeeds; the failure comes later, when the reply is written, because JSON
// has no form for NaN.
boost::json::value not_a_number(const http::HandlerInput&) {
  return json::object{{"x", std::nan("")}};
}
// The slow handler holds its worker until the test releases it.
std::atomic<bool> slow_entered{false};
std::atomic<bool> slow_released{false};
// Sets slow_entered first, so the test knows a worker is held. The wait is bounded, 1000 rounds of
// 10 ms or about 10 seconds, so a test that fails before releasing it cannot block the server's
// shutdown for good.
boost::json::value slow(const http::HandlerInput&) {
  slow_entered = true;
  for (int i = 0; i < 1000 && !slow_released; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return json::object{};
}
// A number under a name of its own, which does not fit the response schema that its route
// declares.
boost::json::value wrong_shape(const http::HandlerInput&) { return json::object{{"input", 1}}; }

// The service's routes, and test routes behind the authentication step.
std::vector<http::Route> test_routes(const ServiceContext& ctx) {
  // Starts from the service's own table so that one server answers both /infos and the /test
  // paths, which the slow handler test relies on.
  auto routes = app::route_table(ctx);
  const http::StepList token{std::make_shared<const app::AuthStep>(ctx)};
  // Puts the same step list on each test route, so the entries below need not name it.
  const auto token_route = [&](http::Route route) {
    route.steps = token;
    routes.push_back(std::move(route));
  };
  // The schema after the body kind is for the request body and the next one for the response; null
  // means none is declared. Only echo checks a body, and only the shape route checks its response.
  token_route({"POST", "/test/echo", "echo", echo_text, http::BodyKind::Json,
               &models::PropmtRequestIn(), nullptr, "test", http::Access::token, ""});
  token_route({"POST", "/test/fail", "fail", fails, http::BodyKind::None, nullptr, nullptr, "test",
               http::Access::token, ""});
  token_route({"GET", "/test/nan", "nan", not_a_number, http::BodyKind::None, nullptr, nullptr,
               "test", http::Access::token, ""});
  token_route({"GET", "/test/slow", "slow", slow, http::BodyKind::None, nullptr, nullptr, "test",
               http::Access::token, ""});
  token_route({"GET", "/test/shape", "shape", wrong_shape, http::BodyKind::None, nullptr,
               &models::DatesOut(), "test", http::Access::token, ""});
  return routes;
}

class FrameTest : public ::testing::Test {
 protected:
  // Declared before the server, which is built from it: members are destroyed in reverse order, so
  // the context outlives the server that uses it.
  std::unique_ptr<ServiceContext> ctx = make_test_context();
  TestServer server{*ctx, test_routes(*ctx)};
};

TEST_F(FrameTest, RoutingReplies) {
  // The redirects work both ways, adding a missing slash or removing an extra one, and keep the
  // query: /intents?x=1 leads to /intents/?x=1. A known path with the wrong method gives 405 with
  // Allow, an unknown path 404.
  struct Case {
    std::string method, path;
    long status;
    std::string body, header, header_value;
  } cases[] = {
      {"POST", "/intent", 307, "", "location", "/intent/"},
      {"POST", "/entities/", 307, "", "location", "/entities"},
      {"POST", "/intents?x=1", 307, "", "location", "/intents/?x=1"},
      {"GET", "/intent/", 405, R"({"detail":"Method Not Allowed"})", "allow", "POST"},
      {"GET", "/nowhere", 404, R"({"detail":"Not Found"})", "content-type", "application/json"},
  };
  for (const auto& c : cases) {
    auto r = http_request(c.method, server.url(c.path), kJson, c.method == "POST" ? "{}" : "");
    SCOPED_TRACE(c.method + " " + c.path);
    EXPECT_EQ(r.status, c.status);
    // An empty expected body means it is not checked, not that the reply must be empty.
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body);
    }
    EXPECT_EQ(r.header(c.header), c.header_value);
  }
}

TEST_F(FrameTest, UncaughtFailureIsPlainTextAndHidesItsMessage) {
  auto r = http_request("POST", server.url("/test/fail"));
  EXPECT_EQ(r.status, 500);
  // An exact match, so no part of the exception's text can have been added.
  EXPECT_EQ(r.body, "Internal Server Error");
  EXPECT_NE(r.header("content-type").find("text/plain"), std::string::npos);
}

TEST_F(FrameTest, NotANumberCannotBeWritten) {
  auto r = http_request("GET", server.url("/test/nan"));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "Internal Server Error");
}

TEST_F(FrameTest, DeclaredResponseThatDoesNotFitIs500) {
  EXPECT_EQ(http_request("GET", server.url("/test/shape")).status, 500);
}

TEST_F(FrameTest, ValidationProblemsListLocationMessageKind) {
  // Two faults in one body: "text" is present but a number, and "type" is absent. Both must be
  // reported in one reply, in this order.
  auto r = http_request("POST", server.url("/test/echo"), kJson, R"({"text": 5})");
  ASSERT_EQ(r.status, 422);
  auto detail = json::parse(r.body).at("detail").as_array();
  // Stops the test here if the count is wrong, since detail[1] below needs two entries.
  ASSERT_EQ(detail.size(), 2u);
  EXPECT_EQ(detail[0].at("loc"), (json::array{"body", "text"}));
  EXPECT_EQ(detail[0].at("type"), "string_type");
  EXPECT_EQ(detail[1].at("loc"), (json::array{"body", "type"}));
  EXPECT_EQ(detail[1].at("type"), "missing");
}

TEST_F(FrameTest, BodyMediaTypes) {
  // A missing Content-Type, parameters after the type and any subtype of the +json kind shown here
  // still reach the JSON reader. The same body sent as text/plain is refused, which shows that the
  // media type decides.
  struct Case {
    std::vector<std::string> headers;
    std::string body;
    long status;
  } cases[] = {
      {{"Content-Type:"}, R"({"text":"a","type":"b"})", 200},  // no Content-Type: read as JSON
      {{"Content-Type: application/json; charset=utf-8"}, R"({"text":"a","type":"b"})", 200},
      {{"Content-Type: application/merge-patch+json"}, R"({"text":"a","type":"b"})", 200},
      {{"Content-Type: text/plain"}, R"({"text":"a","type":"b"})", 422},
      {kJson, R"({"text":"a",)", 422},                     // malformed JSON
      {kJson, "", 422},                                    // no body
      {kJson, "[1,2]", 422},                               // not an object
      {kJson, "{\"text\":\"\xff\",\"type\":\"b\"}", 422},  // not UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(http_request("POST", server.url("/test/echo"), c.headers, c.body).status, c.status);
  }
}

// A body of `levels` arrays and objects in all, the outer object included:
// a valid /test/echo record whose member "deep" nests the rest.
std::string nested_body(int levels) {
  std::string open, close;
  // Starts at 1 because the outer object is already one level. Odd steps open an array and even
  // steps an object: for levels = 3, open is [{"n": and close is }], so "deep" holds [{"n":0}].
  for (int i = 1; i < levels; ++i) {
    open += i % 2 ? "[" : "{\"n\":";
    // Closing marks go in front, so that the level opened last is closed first.
    close.insert(0, i % 2 ? "]" : "}");
  }
  return R"({"text":"a","type":"b","deep":)" + open + "0" + close + "}";
}

// Bodies nested up to the limit are read; one level more is refused before
// validation with a message that states the limit, however deep it goes.
TEST_F(FrameTest, JsonNestingLimit) {
  const std::string too_deep = "JSON decode error: nested deeper than 32 levels";
  // The 100000 arrays take 200000 bytes, well under the one mebibyte body limit, so it is the
  // depth that refuses them and not the size.
  struct Case {
    std::string what;
    std::string body;
    long status;
  } cases[] = {
      {"32 levels, the limit", nested_body(32), 200},
      {"33 levels", nested_body(33), 422},
      {"100000 bare arrays", std::string(100000, '[') + std::string(100000, ']'), 422},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = http_request("POST", server.url("/test/echo"), kJson, c.body);
    ASSERT_EQ(r.status, c.status) << r.body;
    if (c.status != 422) continue;
    const auto detail = json::parse(r.body).at("detail").as_array();
    // Exactly one problem, even for the bare arrays, which have neither "text" nor "type": field
    // validation never ran.
    ASSERT_EQ(detail.size(), 1u) << r.body;
    EXPECT_EQ(detail[0].at("loc"), (json::array{"body", 0}));
    EXPECT_EQ(detail[0].at("msg").as_string(), too_deep);
    EXPECT_EQ(detail[0].at("type"), "json_invalid");
  }
}

TEST_F(FrameTest, NonAsciiIsWrittenAsUtf8Bytes) {
  // The raw string sends the escapes themselves, six ASCII characters each; the reply must hold
  // the two UTF-8 bytes of each letter instead, C3 A9 and C3 A0.
  auto r = http_request("POST", server.url("/test/echo"), kJson,
                        R"({"text":"d\u00e9j\u00e0","type":"x"})");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"text\":\"d\xc3\xa9j\xc3\xa0\",\"user\":\"anonymous\"}");
}

TEST_F(FrameTest, BodyOverOneMebibyteIs413) {
  // The text alone is 1048576 bytes, exactly one mebibyte; the 22 characters of JSON around it
  // take the body over the limit.
  std::string big = R"({"text":")" + std::string(1 << 20, 'a') + R"(","type":"x"})";
  EXPECT_EQ(http_request("POST", server.url("/test/echo"), kJson, big).status, 413);
}

TEST_F(FrameTest, SlowHandlerDoesNotDelayOtherRequests) {
  // The flags are globals that outlive a test, so they are reset before the request starts. A
  // stale slow_entered would end the wait below before the handler holds its worker.
  slow_entered = false;
  slow_released = false;
  // Runs on its own thread because http_request returns only with the reply.
  auto slow_reply =
      std::async(std::launch::async, [&] { return http_request("GET", server.url("/test/slow")); });
  while (!slow_entered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // /infos answers while the slow handler still holds its worker.
  auto fast = http_request("GET", server.url("/infos"));
  // An expectation rather than an assertion, so that a failure still reaches the release below.
  EXPECT_EQ(fast.status, 200) << fast.error;
  // A wait of zero only asks whether the reply is there. A timeout proves that the slow request
  // was still open when /infos had answered.
  EXPECT_EQ(slow_reply.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // Must come before get(), which would otherwise wait until the handler's own time limit runs
  // out.
  slow_released = true;
  EXPECT_EQ(slow_reply.get().status, 200);
}

TEST_F(FrameTest, OpenApiDescribesEveryRouteWithoutToken) {
  // Switched on after the server has started, yet the document and /docs must still answer 200
  // without a token.
  ctx->args.authentification = true;
  auto r = http_request("GET", server.url("/openapi.json"));
  ASSERT_EQ(r.status, 200);
  auto doc = json::parse(r.body).as_object();
  EXPECT_EQ(std::string(doc.at("openapi").as_string()).substr(0, 2), "3.");
  EXPECT_EQ(doc.at("info").at("title"), "Corvanel API");
  EXPECT_EQ(doc.at("info").at("description"), "Corvanel API by Hestrova");
  const auto& paths = doc.at("paths").as_object();
  for (const char* path : {"/token", "/infos", "/intent/", "/intents/", "/entities", "/resumer",
                           "/working-hours", "/prompt"})
    EXPECT_TRUE(paths.contains(path)) << path;
  EXPECT_EQ(paths.at("/intent/").at("post").at("tags"), (json::array{"inents"}));
  EXPECT_EQ(http_request("GET", server.url("/docs")).status, 200);
}

}  // namespace
}  // namespace corvanel::testing
