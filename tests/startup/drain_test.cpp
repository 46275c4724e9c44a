// Stopping behind a load balancer: on SIGTERM readiness fails at once while
// the listener stays open for the drain period, then the clean stop; a
// second signal cuts the drain short.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "support/http_client.h"
#include "support/service_process.h"

namespace corvanel::testing {
namespace {

std::map<std::string, std::string> config_with_drain(int port, const std::string& seconds) {
  auto config = base_config(port);
  config["params"] += "drain_seconds = " + seconds + "\n";
  return config;
}

// Polls `url` (a new connection each time) until it answers `status`;
// the last reply when it never does within a minute.
HttpResult poll_until(const std::string& url, long status) {
  HttpResult r;
  for (int i = 0; i < 600; ++i) {
    r = http_request("GET", url);
    if (r.status == status) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return r;
}

// True when the process ends within a minute.
bool ends(ServiceProcess& service) {
  for (int i = 0; i < 600 && service.alive(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return !service.alive();
}

TEST(DrainTest, ReadinessFailsOnSigtermBeforeTheListenerCloses) {
  const int port = free_port();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  ServiceProcess service(config_with_drain(port, "5"));
  service.start();
  ASSERT_TRUE(service.wait_listening()) << service.output();
  const HttpResult before = http_request("GET", base + "/health/ready");
  EXPECT_EQ(before.status, 200);
  EXPECT_EQ(before.body, R"({"status":"ready"})");

  service.terminate();
  // Each poll opens a new connection: a 503 proves the listener still took it.
  const HttpResult draining = poll_until(base + "/health/ready", 503);
  ASSERT_EQ(draining.status, 503) << draining.error << service.log();
  EXPECT_EQ(draining.body, R"({"detail":"Not ready: draining before stop"})");
  EXPECT_EQ(draining.header("connection"), "close");  // clients reconnect elsewhere
  const HttpResult live = http_request("GET", base + "/health/live");
  EXPECT_EQ(live.status, 200) << live.error;
  EXPECT_EQ(http_request("GET", base + "/infos").status, 200);  // still serving
  EXPECT_TRUE(service.alive());

  EXPECT_EQ(service.wait_exit(), 0) << service.output();
  EXPECT_EQ(http_request("GET", base + "/health/live").status, 0);  // the listener is gone
  const std::string log = service.log();
  EXPECT_NE(log.find("drain period on a stop signal: 5 s"), std::string::npos) << log;
  const auto drain_line = log.find("Stop signal (SIGTERM): draining for 5 s");
  ASSERT_NE(drain_line, std::string::npos) << log;
  EXPECT_GT(log.find("Corvanel stopped", drain_line), drain_line) << log;
}

TEST(DrainTest, SecondSignalStopsAtOnce) {
  const int port = free_port();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  ServiceProcess service(config_with_drain(port, "600"));
  service.start();
  ASSERT_TRUE(service.wait_listening()) << service.output();
  service.terminate();
  ASSERT_EQ(poll_until(base + "/health/ready", 503).status, 503) << service.log();
  kill(service.pid(), SIGINT);
  ASSERT_TRUE(ends(service)) << "still draining after a second signal";
  EXPECT_EQ(service.wait_exit(), 0) << service.output();
}

TEST(DrainTest, WithoutTheSettingSigtermStopsWithoutDraining) {
  const int port = free_port();
  ServiceProcess service(base_config(port));
  service.start();
  ASSERT_TRUE(service.wait_listening()) << service.output();
  service.terminate();
  EXPECT_EQ(service.wait_exit(), 0) << service.output();
  const std::string log = service.log();
  EXPECT_NE(log.find("drain period on a stop signal: 0 s"), std::string::npos) << log;
  EXPECT_EQ(log.find("draining for"), std::string::npos) << log;
}

}  // namespace
}  // namespace corvanel::testing
