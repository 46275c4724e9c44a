// The accept loop when the process has no descriptor left: it waits before
// trying again instead of holding a core, and serves the waiting
// connection once descriptors are free again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_connection.h"
#include "support/test_server.h"

namespace corvanel::testing {
namespace {

// Takes every free descriptor of this process (under a soft limit lowered
// just above the descriptors in use), and gives them back on release or
// destruction, restoring the limit.
class DescriptorExhaustion {
 public:
  DescriptorExhaustion() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(highest + 16);
    setrlimit(RLIMIT_NOFILE, &lowered);
    source_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
    for (int fd; source_ >= 0 && (fd = fcntl(source_, F_DUPFD_CLOEXEC, 0)) >= 0;)
      taken_.push_back(fd);
  }
  ~DescriptorExhaustion() { release(); }

  bool exhausted() const {
    const int fd = fcntl(source_, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) close(fd);
    return fd < 0 && !taken_.empty();
  }

  // Frees one descriptor, for the test's own next socket.
  void free_one() {
    close(taken_.back());
    taken_.pop_back();
  }

  void release() {
    for (int fd : taken_) close(fd);
    taken_.clear();
    if (source_ >= 0) close(source_);
    source_ = -1;
    setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  rlimit saved_{};
  int source_ = -1;
  std::vector<int> taken_;
};

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

TEST(AcceptBackoffTest, NoDescriptorLeftNeitherSpinsNorLosesTheConnection) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own: UndefinedBehaviorSanitizer "
                  "probes a vtable's memory through a pipe, and with no descriptor left it "
                  "reports sound objects as having an invalid vptr";
#endif
  auto ctx = make_test_context();
  TestServer server(*ctx);

  DescriptorExhaustion exhaustion;
  ASSERT_TRUE(exhaustion.exhausted());
  exhaustion.free_one();
  // The connection completes in the listen queue; the server's accept for
  // it fails for want of a descriptor, again and again.
  RawConnection client(server.port());

  // A fault check, not a benchmark: a loop that retries at once burns about
  // a whole CPU-second per second; a paced one next to nothing.
  const double cpu_before = process_cpu_seconds();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double cpu_used = process_cpu_seconds() - cpu_before;
  EXPECT_LT(cpu_used, 0.3) << "CPU seconds used in one second while accept kept failing";

  exhaustion.release();
  client.send("GET /infos HTTP/1.1\r\nHost: test\r\nConnection: close\r\n\r\n");
  const std::string reply = client.read_to_end();
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 ", 0), 0u) << reply;
}

TEST(AcceptBackoffTest, ConnectionCapLeavesDescriptorsToTheRest) {
  struct Case {
    std::string what;
    std::uint64_t limit;
    std::size_t cap;
  } cases[] = {
      {"common soft limit: the reserve comes off", 1024, 960},
      {"large limit: never above the fixed cap", 1u << 20, 1024},
      {"just enough for the fixed cap and the reserve", 1088, 1024},
      {"small limit: half of it stays for connections", 64, 32},
      {"unlimited", RLIM_INFINITY, 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(http::max_connections_for(c.limit), c.cap);
  }
}

}  // namespace
}  // namespace corvanel::testing
