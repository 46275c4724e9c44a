// The service under a small open-file limit, with more idle connections
// than descriptors: it does not burn a core while they are open, and it
// answers again once they close.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.h"
#include "support/raw_connection.h"
#include "support/service_process.h"

namespace corvanel::testing {
namespace {

// User plus system CPU time of a process, in seconds (/proc/<pid>/stat).
double cpu_seconds(pid_t pid) {
  const std::string stat = read_text_file("/proc/" + std::to_string(pid) + "/stat");
  // Fields after the command name (which may hold blanks) start at state.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST(DescriptorLimitTest, MoreIdleConnectionsThanDescriptors) {
  constexpr int kLimit = 64;
  constexpr int kIdle = 80;
  const int port = free_port();
  ServiceProcess service(base_config(port));
  SpawnOptions options;
  options.descriptor_limit = kLimit;
  service.start(options);
  ASSERT_TRUE(service.wait_listening()) << service.output();
  // The cap follows from the limit and is told at start-up.
  EXPECT_NE(service.log().find("open-file limit " + std::to_string(kLimit)), std::string::npos)
      << service.log();

  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < kIdle; ++i) idle.push_back(std::make_unique<RawConnection>(port));

  // A fault check, not a benchmark: an accept loop that retries at once
  // burns about a CPU-second per second; an idle service next to nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double before = cpu_seconds(service.pid());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double used = cpu_seconds(service.pid()) - before;
  EXPECT_LT(used, 0.3) << "CPU seconds used in one second with idle connections";

  idle.clear();
  auto r = http_request("GET", "http://127.0.0.1:" + std::to_string(port) + "/infos");
  EXPECT_EQ(r.status, 200) << r.error;
  EXPECT_TRUE(service.alive());
}

}  // namespace
}  // namespace corvanel::testing
