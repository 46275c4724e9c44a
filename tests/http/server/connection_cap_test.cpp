// The connection cap: connections that send nothing cannot lock other
// clients out. Past the cap a new connection displaces the one that has
// waited longest for a request; connections busy with a request are never
// displaced, and when all are busy the new one is closed at once.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "support/gate.h"
#include "support/http_client.h"
#include "support/raw_connection.h"
#include "support/test_server.h"

namespace corvanel::testing {
namespace {

http::ServerOptions capped(std::size_t cap) {
  http::ServerOptions options;
  options.max_connections = cap;
  options.worker_threads = 4;
  return options;
}

const char kLiveRequest[] = "GET /health/live HTTP/1.1\r\nHost: x\r\n\r\n";

class ConnectionCapTest : public ::testing::Test {
 protected:
  void SetUp() override { blocked_gate.reset(); }
  void TearDown() override { blocked_gate.open(); }
  std::unique_ptr<ServiceContext> ctx = make_test_context();
};

TEST_F(ConnectionCapTest, NewConnectionDisplacesTheLongestWaitingOne) {
  constexpr int kCap = 4;
  TestServer server(*ctx, app::route_table(*ctx), capped(kCap));
  std::vector<std::unique_ptr<RawConnection>> silent;
  for (int i = 0; i < kCap; ++i) silent.push_back(std::make_unique<RawConnection>(server.port()));

  // A new client over the cap is served, displacing the connection that
  // has waited longest.
  const HttpResult live = http_request("GET", server.url("/health/live"));
  EXPECT_EQ(live.status, 200) << live.error;
  silent[0]->read_to_end();
  EXPECT_TRUE(silent[0]->peer_closed());
  // The newer ones kept their place and are still served.
  for (int i = 1; i < kCap; ++i) {
    SCOPED_TRACE(i);
    silent[i]->send(kLiveRequest);
    EXPECT_NE(silent[i]->read_until("\r\n\r\n").find(" 200 "), std::string::npos);
  }
}

TEST_F(ConnectionCapTest, KeptAliveConnectionIsDisplacedBetweenRequests) {
  TestServer server(*ctx, app::route_table(*ctx), capped(1));
  RawConnection kept(server.port());
  kept.send(kLiveRequest);
  ASSERT_NE(kept.read_until("\r\n\r\n").find(" 200 "), std::string::npos);

  // The reply reaches the client a moment before the server waits for the
  // next request: until then the connection is busy, and a newcomer is
  // closed unanswered, so it tries again.
  HttpResult live;
  for (int attempt = 0; attempt < 100 && live.status != 200; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    live = http_request("GET", server.url("/health/live"));
  }
  EXPECT_EQ(live.status, 200) << live.error;
  kept.read_to_end();
  EXPECT_TRUE(kept.peer_closed());
}

TEST_F(ConnectionCapTest, BusyConnectionsAreNeverDisplaced) {
  constexpr int kCap = 2;
  TestServer server(*ctx, routes_with_blocked(*ctx), capped(kCap));
  OpenOnExit open_on_exit(blocked_gate);
  std::vector<std::future<HttpResult>> busy;
  for (int i = 0; i < kCap; ++i)
    busy.push_back(std::async(std::launch::async, [&server] {
      return http_request("GET", server.url("/test/blocked"), {}, "", 60);
    }));
  ASSERT_TRUE(blocked_gate.wait_inside(kCap));

  // Every connection is inside a request: the new one is closed unanswered.
  RawConnection extra(server.port());
  extra.send(kLiveRequest);
  EXPECT_EQ(extra.read_to_end(), "");
  EXPECT_TRUE(extra.peer_closed());

  blocked_gate.open();
  for (auto& reply : busy) {
    const HttpResult r = reply.get();
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(r.body, R"({"done":true})");
  }
}

}  // namespace
}  // namespace corvanel::testing
