// Connections that end on a socket error leave a debug line on the server's
// error channel, and nothing at info; a client that simply hangs up leaves
// none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "core/logging_config.h"
#include "support/raw_connection.h"
#include "support/service_process.h"
#include "support/test_server.h"

namespace corvanel::testing {
namespace {
namespace fs = std::filesystem;

bool has_error_line(const std::string& log) {
  return log.find(" - server.error - DEBUG - Connection 127.0.0.1:") != std::string::npos &&
         log.find(" ended while reading a request: ") != std::string::npos;
}

TEST(SocketErrorsTest, NotedAtDebugLevelOnly) {
  struct Case {
    const char* what;
    std::string level;
    bool hang_up;  // the client closes instead of waiting for the time-out
    bool line_expected;
  } cases[] = {
      {"read time-out at debug", "debug", false, true},
      {"read time-out at info: nothing", "info", false, false},
      {"client hangs up between requests: no error", "debug", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path log =
        fs::temp_directory_path() / ("corvanel-socket-errors-" + std::to_string(getpid()) + "-" +
                                     c.level + (c.hang_up ? "-hangup" : "") + ".log");
    fs::remove(log);
    logging::apply_server_log_config(logging::build_server_log_config(log.string(), c.level));
    {
      auto ctx = make_test_context();
      http::ServerOptions options;
      options.read_timeout = std::chrono::seconds(1);
      TestServer server(*ctx, app::route_table(*ctx), options);
      RawConnection client(server.port());
      if (c.hang_up) {
        client.send("GET /infos HTTP/1.1\r\nHost: t\r\n\r\n");
        EXPECT_NE(client.read_until("\r\n\r\n").find(" 200 "), std::string::npos);
        client.close();
      } else {
        client.send("GET /infos HTTP/1.1\r\nHost: t\r\n");  // headers never finished
        client.read_to_end();  // the server gives up after its read time-out
        EXPECT_TRUE(client.peer_closed());
      }
      // The client may see the close before the server's handler has run:
      // give the expected line a moment while the server still runs.
      const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (c.line_expected && !has_error_line(read_text_file(log)) &&
             std::chrono::steady_clock::now() < patience)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    logging::flush_logs();
    const std::string text = read_text_file(log);
    EXPECT_EQ(has_error_line(text), c.line_expected) << text;
    EXPECT_EQ(text.find(" - server.error - INFO - "), std::string::npos) << text;
    fs::remove(log);
  }
  logging::apply_server_log_config(logging::build_server_log_config(
      (fs::temp_directory_path() / "corvanel-socket-errors-rest.log").string()));
}

}  // namespace
}  // namespace corvanel::testing
