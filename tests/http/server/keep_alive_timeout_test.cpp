// Which time-out bounds a kept-alive connection: the idle one while no byte
// of the next request has come, the read one from its first byte on. Short
// time-outs here stand for the 30 s read and 60 s idle of the service.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/raw_connection.h"
#include "support/test_server.h"

namespace corvanel::testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kRead{400};
constexpr milliseconds kIdle{3000};
const std::string kProbe = "GET /health/live HTTP/1.1\r\nHost: t\r\n\r\n";

class KeepAliveTimeouts : public ::testing::Test {
 protected:
  static http::ServerOptions options() {
    http::ServerOptions o;
    o.read_timeout = kRead;
    o.idle_timeout = kIdle;
    return o;
  }

  // Sends one whole request and reads its reply; the connection stays open.
  static void exchange(RawConnection& client) {
    client.send(kProbe);
    const std::string head = client.read_until("\r\n\r\n");
    ASSERT_EQ(head.rfind("HTTP/1.1 200 ", 0), 0u) << head;
    ASSERT_EQ(client.read_until("}"), R"({"status":"alive"})");
  }

  std::unique_ptr<ServiceContext> ctx = make_test_context();
  TestServer server{*ctx, app::route_table(*ctx), options()};
};

// The second request's first bytes come, then nothing: the connection
// ends after the read time-out, long before the idle one.
TEST_F(KeepAliveTimeouts, AStalledSecondRequestIsClosedAfterTheReadTimeout) {
  RawConnection client(server.port());
  ASSERT_NO_FATAL_FAILURE(exchange(client));
  client.send("POST /prompt HTTP/1.1\r\nHost: t\r\nContent-Le");
  const auto stalled_at = Clock::now();
  EXPECT_EQ(client.read_to_end(milliseconds(10000)), "");
  const auto waited = Clock::now() - stalled_at;
  EXPECT_TRUE(client.peer_closed());
  EXPECT_GE(waited, kRead - milliseconds(50));
  EXPECT_LT(waited, kIdle - milliseconds(1000)) << "the idle time-out applied";
}

// The read time-out runs from the first byte even while bytes keep
// trickling in: it bounds the whole request, not each pause.
TEST_F(KeepAliveTimeouts, ATricklingSecondRequestIsClosedAfterTheReadTimeout) {
  RawConnection client(server.port());
  ASSERT_NO_FATAL_FAILURE(exchange(client));
  const std::string request = "GET /health/live HTTP/1.1\r\nHost: t\r\nX-Slow: aaaaaaaaaaaaaaaa";
  const auto first_byte_at = Clock::now();
  std::string answer;
  for (std::size_t i = 0; i < request.size() && !client.peer_closed();
       ++i) {  // a byte every 100 ms
    client.send(request.substr(i, 1));
    answer += client.read_to_end(milliseconds(100));
  }
  const auto waited = Clock::now() - first_byte_at;
  EXPECT_TRUE(client.peer_closed());
  EXPECT_EQ(answer, "");
  EXPECT_LT(waited, kIdle - milliseconds(1000)) << "the idle time-out applied";
}

// No byte at all: the connection outlives the read time-out and takes a
// request after it; it ends at the idle time-out.
TEST_F(KeepAliveTimeouts, AConnectionWithoutBytesWaitsTheIdleTimeout) {
  RawConnection client(server.port());
  ASSERT_NO_FATAL_FAILURE(exchange(client));
  std::this_thread::sleep_for(kRead * 3);
  ASSERT_NO_FATAL_FAILURE(exchange(client));
  const auto answered_at = Clock::now();
  EXPECT_EQ(client.read_to_end(milliseconds(10000)), "");
  const auto waited = Clock::now() - answered_at;
  EXPECT_TRUE(client.peer_closed());
  EXPECT_GE(waited, kIdle - milliseconds(100));
}

}  // namespace
}  // namespace corvanel::testing
