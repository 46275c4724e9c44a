// GET /metrics through the real binary: the reply parses as Prometheus
// text, its counters move by exactly the requests sent, raw paths never
// become labels, and the token rule follows [params] metrics_open.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <map>
#include <string>

#include "services/authentification.h"
#include "support/http_client.h"
#include "support/prometheus_text.h"
#include "support/service_process.h"

namespace corvanel::testing {
namespace {

const std::string kData = CORVANEL_TEST_DATA;
const std::string kUser = "scraper";
const std::string kPassword = "mot de passe";

// The service with one intent classifier and one client; authentication
// and metrics_open as given.
class MetricsService {
 public:
  MetricsService(bool authentication, const std::string& metrics_open_line = "")
      : port_(free_port()), service_(config(port_, authentication, metrics_open_line)) {
    service_.write("conf/intent_models.ini",
                   "[banque]\npath = " + kData +
                       "/models/intent_keywords\n"
                       "classes = salutation,paiement,autre\nmax_length = 16\nactivation = true\n");
    service_.write("conf/clients.ini", "[c]\nusername = " + kUser +
                                           "\npassword = " + get_password_hash(kPassword, 4) +
                                           "\nenabled = true\ntoken_duration = 60\n");
  }

  ::testing::AssertionResult start() {
    service_.start();
    if (service_.wait_listening()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << service_.output();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  HttpResult get(const std::string& path, const std::vector<std::string>& headers = {}) const {
    return http_request("GET", url(path), headers, "", 60);
  }

  HttpResult post_json(const std::string& path, const std::string& body,
                       std::vector<std::string> headers = {}) const {
    headers.push_back("Content-Type: application/json");
    return http_request("POST", url(path), headers, body, 60);
  }

  std::string bearer() const {
    const HttpResult issued =
        http_request("POST", url("/token"), {"Content-Type: application/x-www-form-urlencoded"},
                     "username=" + kUser + "&password=mot+de+passe", 60);
    if (issued.status != 200) return "";
    const boost::json::object token = boost::json::parse(issued.body).as_object();
    return "Authorization: Bearer " + std::string(token.at("access_token").as_string());
  }

  ServiceProcess& process() { return service_; }

 private:
  static std::map<std::string, std::string> config(int port, bool authentication,
                                                   const std::string& metrics_open_line) {
    auto sections = base_config(port);
    if (authentication) {
      std::string& args = sections["args"];
      args.replace(args.find("authentification = false"), 24, "authentification = true");
    }
    sections["params"] += metrics_open_line;
    return sections;
  }

  int port_;
  ServiceProcess service_;
};

// A scrape, checked to parse and to have the format's media type.
PromScrape scrape(const MetricsService& service, const std::vector<std::string>& headers = {}) {
  const HttpResult reply = service.get("/metrics", headers);
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
  try {
    return parse_prometheus_text(reply.body);
  } catch (const std::exception& error) {
    ADD_FAILURE() << error.what() << "\n" << reply.body;
    return {};
  }
}

using Labels = std::map<std::string, std::string>;

TEST(MetricsScrape, CountersMoveByExactlyTheRequestsSent) {
  MetricsService service(/*authentication=*/false);
  ASSERT_TRUE(service.start());

  const PromScrape before = scrape(service);
  constexpr int kPrompts = 5;
  for (int i = 0; i < kPrompts; ++i)
    ASSERT_EQ(service.post_json("/prompt", R"({"text":"0612345678","type":"phone"})").status, 200);
  ASSERT_EQ(service.post_json("/prompt", R"({"text":"0612345678"})").status, 422);
  ASSERT_EQ(service.post_json("/prompt", R"({"text":"0612345678"})").status, 422);
  ASSERT_EQ(service.get("/no/such/path/a1b2").status, 404);
  ASSERT_EQ(service.get("/prompt").status, 405);
  ASSERT_EQ(service
                .post_json("/intent/",
                           R"({"text":"je veux payer","model":"banque","client":"c","regex":""})")
                .status,
            200);
  const PromScrape after = scrape(service);

  const auto moved = [&](const std::string& name, const Labels& labels) {
    return after.value(name, labels) - before.value(name, labels);
  };
  const std::string requests = "corvanel_http_requests_total";
  struct Expected {
    std::string what;
    Labels labels;
    double delta;
  };
  const std::vector<Expected> table = {
      {"answered prompts", {{"route", "/prompt"}, {"method", "POST"}, {"status", "200"}}, kPrompts},
      {"refused prompt bodies", {{"route", "/prompt"}, {"method", "POST"}, {"status", "422"}}, 2},
      {"a method the route does not take, under the route",
       {{"route", "/prompt"}, {"method", "GET"}, {"status", "405"}},
       1},
      {"an unknown path, under one label",
       {{"route", "unmatched"}, {"method", "GET"}, {"status", "404"}},
       1},
      {"the intent request", {{"route", "/intent/"}, {"method", "POST"}, {"status", "200"}}, 1},
      {"the first scrape, counted once its reply was ready",
       {{"route", "/metrics"}, {"method", "GET"}, {"status", "200"}},
       1},
  };
  for (const Expected& e : table) {
    SCOPED_TRACE(e.what);
    EXPECT_EQ(moved(requests, e.labels), e.delta);
  }
  EXPECT_EQ(moved("corvanel_http_request_duration_seconds_count",
                  {{"route", "/prompt"}, {"method", "POST"}}),
            kPrompts + 2);
  EXPECT_EQ(moved("corvanel_model_inference_seconds_count",
                  {{"kind", "intent_classifier"}, {"model", "banque"}}),
            1);

  EXPECT_EQ(after.types.at(requests), "counter");
  EXPECT_EQ(after.types.at("corvanel_http_request_duration_seconds"), "histogram");
  for (const char* family :
       {"corvanel_requests_rejected_total", "corvanel_prediction_log_write_failures_total",
        "corvanel_completion_calls_total", "corvanel_completion_failures_total",
        "corvanel_ofc_decisions_total", "corvanel_model_inference_seconds"})
    EXPECT_TRUE(after.types.count(family)) << family;
  // Build information: one series, value 1.
  int builds = 0;
  for (const PromSample& s : after.samples) {
    if (s.name != "corvanel_build_info") continue;
    ++builds;
    EXPECT_EQ(s.value, 1);
    EXPECT_EQ(s.labels.count("version"), 1u);
    EXPECT_EQ(s.labels.count("build"), 1u);
  }
  EXPECT_EQ(builds, 1);
  // Raw paths never become labels.
  for (const PromSample& s : after.samples)
    for (const auto& [name, value] : s.labels)
      EXPECT_EQ(value.find("a1b2"), std::string::npos) << s.name;
}

TEST(MetricsScrape, NeedsATokenWhenAuthenticationIsOn) {
  MetricsService service(/*authentication=*/true);
  ASSERT_TRUE(service.start());
  const HttpResult refused = service.get("/metrics");
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.body, R"({"detail":"Missing token"})");
  const std::string bearer = service.bearer();
  ASSERT_NE(bearer, "");
  const PromScrape scraped = scrape(service, {bearer});
  EXPECT_EQ(scraped.value("corvanel_http_requests_total",
                          {{"route", "/metrics"}, {"method", "GET"}, {"status", "401"}}),
            1);
}

struct OpenCase {
  std::string what;
  std::string line;  // added to [params]
  long status;       // of a scrape without a token, authentication on
};

TEST(MetricsScrape, TheOperatorSettingOpensItWithoutAToken) {
  const std::vector<OpenCase> cases = {
      {"opened", "metrics_open = true\n", 200},
      {"explicitly closed", "metrics_open = false\n", 401},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    MetricsService service(/*authentication=*/true, c.line);
    ASSERT_TRUE(service.start());
    EXPECT_EQ(service.get("/metrics").status, c.status);
    EXPECT_EQ(service.get("/infos").status, 401) << "other routes keep their token";
  }
}

TEST(MetricsScrape, AnUnreadableSettingStopsStartUp) {
  MetricsService service(/*authentication=*/true, "metrics_open = maybe\n");
  ServiceProcess& process = service.process();
  process.start();
  EXPECT_FALSE(process.wait_listening());
  EXPECT_NE(process.output().find("metrics_open"), std::string::npos) << process.output();
}

TEST(MetricsScrape, IsListedInTheOpenApiDocument) {
  MetricsService service(/*authentication=*/false);
  ASSERT_TRUE(service.start());
  const HttpResult doc = service.get("/openapi.json");
  ASSERT_EQ(doc.status, 200);
  const boost::json::value parsed = boost::json::parse(doc.body);
  const boost::json::value* op = parsed.at("paths").as_object().if_contains("/metrics");
  ASSERT_NE(op, nullptr) << doc.body;
  EXPECT_TRUE(
      op->at("get").at("responses").at("200").at("content").as_object().contains("text/plain"));
}

}  // namespace
}  // namespace corvanel::testing
