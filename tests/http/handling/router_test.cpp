// The router without a socket: where each request goes (found once, with
// whether it may be answered on the I/O thread), and a route's steps in
// front of its handler: their order, an answering step that ends the
// request, the caller a step names, and where steps stand among the checks.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "http/router.h"
#include "http/wire_reply.h"

namespace corvanel::testing {
namespace {
namespace json = boost::json;
using http::HttpRequest;
using http::HttpResponse;
using http::Route;
using http::RouteStep;
using http::StepOutcome;

HttpRequest request(std::string method, std::string target, std::string body = {}) {
  HttpRequest r;
  r.method = std::move(method);
  r.target = std::move(target);
  r.body = std::move(body);
  return r;
}

json::value reply_ok(const http::HandlerInput&) { return json::object{{"ok", true}}; }

TEST(RouterResolve, EachRequestIsResolvedToOneRouteOrAReadyReply) {
  const std::vector<Route> routes = {
      {.method = "GET", .path = "/a", .name = "get_a", .handler = reply_ok, .inline_on_io = true},
      {.method = "POST", .path = "/a", .name = "post_a", .handler = reply_ok},
      {.method = "POST", .path = "/b/", .name = "post_b", .handler = reply_ok},
  };
  const http::Router router(routes, {});
  struct Case {
    std::string what, method, target;
    std::string route;  // name of the route found; "" when a reply is ready
    int status;         // of the ready reply
    std::string name;   // as metrics see it
    bool runs_inline;
  };
  const std::vector<Case> cases = {
      {"a route that cannot block", "GET", "/a", "get_a", 0, "/a", true},
      {"HEAD takes the GET route", "HEAD", "/a?x=1", "get_a", 0, "/a", true},
      {"a route that may block goes to the workers", "POST", "/a", "post_a", 0, "/a", false},
      {"a method no route on the path takes", "DELETE", "/a", "", 405, "/a", true},
      {"a path no route has", "GET", "/zzz", "", 404, "", true},
      {"a path one slash away is redirected", "POST", "/b", "", 307, "", true},
      {"the root leads to the documentation", "GET", "/", "", 307, "", true},
      {"the API document", "GET", "/openapi.json", "", 200, "/openapi.json", true},
      {"the documentation page", "HEAD", "/docs", "", 200, "/docs", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const http::Resolution resolution = router.resolve(request(c.method, c.target));
    EXPECT_EQ(resolution.name, c.name);
    EXPECT_EQ(resolution.runs_inline(), c.runs_inline);
    if (c.route.empty()) {
      EXPECT_EQ(resolution.route, nullptr);
      ASSERT_TRUE(resolution.reply.has_value());
      EXPECT_EQ(resolution.reply->status, c.status);
    } else {
      ASSERT_NE(resolution.route, nullptr);
      EXPECT_EQ(resolution.route->name, c.route);
      EXPECT_FALSE(resolution.reply.has_value());
    }
  }
  const http::Resolution refused = router.resolve(request("DELETE", "/a"));
  EXPECT_EQ(refused.reply->headers, (http::HeaderList{{"Allow", "GET, HEAD, POST"}}));
  const http::Resolution moved = router.resolve(request("POST", "/b?q=1"));
  EXPECT_EQ(moved.reply->headers, (http::HeaderList{{"Location", "/b/?q=1"}}));
}

// A step that writes down that it ran, then passes the request on (naming
// `caller`) or answers `status`.
class RecordingStep : public RouteStep {
 public:
  RecordingStep(std::vector<std::string>& ran, std::string name, std::string caller = {},
                int status = 0)
      : ran_(ran), name_(std::move(name)), caller_(std::move(caller)), status_(status) {}
  StepOutcome run(const HttpRequest&) const override {
    ran_.push_back(name_);
    if (status_ != 0) return StepOutcome::answer(http::detail_reply(status_, name_ + " answers"));
    return StepOutcome::pass_on(caller_);
  }

 private:
  std::vector<std::string>& ran_;
  std::string name_, caller_;
  int status_;
};

class ThrowingStep : public RouteStep {
 public:
  StepOutcome run(const HttpRequest&) const override { throw std::runtime_error("step broke"); }
};

class RouteSteps : public ::testing::Test {
 protected:
  // POST /r: a JSON body validated as {"text"}; the handler echoes the
  // caller and counts its calls.
  HttpResponse answer(http::StepList steps, const std::string& body = R"({"text":"x"})") {
    Route route{.method = "POST",
                .path = "/r",
                .name = "r",
                .handler = [this](const http::HandlerInput& input) -> json::value {
                  ++handled;
                  return json::object{{"user", input.current_user}};
                },
                .body = http::BodyKind::Json,
                .request = &record,
                .steps = std::move(steps)};
    const http::Router router({route}, {&record});
    const http::Resolution resolution = router.resolve(request("POST", "/r", body));
    EXPECT_NE(resolution.route, nullptr);
    return router.answer(*resolution.route, request("POST", "/r", body));
  }
  std::shared_ptr<const RouteStep> step(std::string name, std::string caller = {}, int status = 0) {
    return std::make_shared<const RecordingStep>(ran, std::move(name), std::move(caller), status);
  }

  http::RecordSpec record{"R", {http::FieldSpec{.name = "text"}}};
  std::vector<std::string> ran;
  std::atomic<int> handled{0};
};

TEST_F(RouteSteps, RunInOrderAndTheLastNamedCallerReachesTheHandler) {
  const HttpResponse r = answer({step("first", "alice"), step("second"), step("third", "bob")});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"user":"bob"})");
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(RouteSteps, WithoutStepsTheHandlerSeesNoCaller) {
  EXPECT_EQ(answer({}).body, R"({"user":""})");
}

TEST_F(RouteSteps, AnAnsweringStepEndsTheRequest) {
  const HttpResponse r = answer({step("first"), step("guard", {}, 401), step("never")});
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.body, R"({"detail":"guard answers"})");
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "guard"}));
  EXPECT_EQ(handled, 0);
}

// Steps come after the body is read and before it is validated: a body
// that is not JSON is refused before any step; one that fails validation
// is refused only once the steps let it through.
TEST_F(RouteSteps, StandBetweenReadingTheBodyAndValidatingIt) {
  EXPECT_EQ(answer({step("guard", {}, 401)}, "{not json").status, 422);
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(answer({step("guard", {}, 401)}, R"({"other":1})").status, 401);
  EXPECT_EQ(answer({step("pass")}, R"({"other":1})").status, 422);
  EXPECT_EQ(handled, 0);
}

TEST_F(RouteSteps, AFailingStepIsA500) {
  const HttpResponse r = answer({std::make_shared<const ThrowingStep>()});
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "Internal Server Error");
  EXPECT_EQ(handled, 0);
}

// Path templates: "{name}" takes one non-empty segment, which the handler
// receives by name; metrics name the request by the template, never by the
// caller's text.
TEST(RouterPathTemplates, MatchOneSegmentPerTemplateAndHandTheValueOn) {
  struct Case {
    std::string route_path, path;
    bool matches;
    http::PathParameters values;
  };
  const std::vector<Case> cases = {
      {"/models/{name}/ready", "/models/banque/ready", true, {{"name", "banque"}}},
      {"/models/{name}/ready", "/models//ready", false, {}},
      {"/models/{name}/ready", "/models/a/b/ready", false, {}},
      {"/models/{name}/ready", "/models/banque", false, {}},
      {"/models/{name}/ready", "/models/banque/ready/", false, {}},
      {"/models/{name}/ready", "/models/banque/readyx", false, {}},
      {"/{a}/{b}", "/x/y", true, {{"a", "x"}, {"b", "y"}}},
      {"/models", "/models", true, {}},
      {"/models", "/models/", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route_path + " against " + c.path);
    http::PathParameters values;
    EXPECT_EQ(http::path_matches(c.route_path, c.path, &values), c.matches);
    EXPECT_EQ(values, c.values);
  }

  std::string seen;
  const std::vector<Route> routes = {
      {.method = "GET",
       .path = "/models/{name}/ready",
       .name = "ready",
       .handler = [&seen](const http::HandlerInput& input) -> json::value {
         for (const auto& [key, value] : input.path_parameters) seen += key + "=" + value;
         return json::object{};
       }},
  };
  const http::Router router(routes, {});
  const HttpRequest asked = request("GET", "/models/intent_demo/ready?x=1");
  const http::Resolution resolution = router.resolve(asked);
  ASSERT_NE(resolution.route, nullptr);
  EXPECT_EQ(resolution.name, "/models/{name}/ready");
  EXPECT_EQ(router.answer(*resolution.route, asked).status, 200);
  EXPECT_EQ(seen, "name=intent_demo");
  EXPECT_EQ(router.resolve(request("POST", "/models/x/ready")).reply->status, 405);
  EXPECT_EQ(router.resolve(request("GET", "/models/x/y/ready")).reply->status, 404);
}

}  // namespace
}  // namespace corvanel::testing
