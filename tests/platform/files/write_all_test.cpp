// write_all: every byte goes out past short writes, and a failure says how
// far it got and why.
#include "platform/files/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace corvanel::files {
namespace {

// A pipe holds far less than this, so the writer sees short writes while
// the reader drains it.
TEST(WriteAll, WritesEveryByteThroughShortWrites) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string data(1 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 % 251);
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, n);
  });
  const WriteOutcome outcome = write_all(fds[1], data);
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.written, data.size());
  EXPECT_EQ(received, data);
}

TEST(WriteAll, AFullDeviceReportsNoSpaceAndNothingWritten) {
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  const WriteOutcome outcome = write_all(fd, "line\n");
  ::close(fd);
  EXPECT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error, ENOSPC);
  EXPECT_EQ(outcome.written, 0u);
}

TEST(WriteAll, AClosedReaderStopsTheWriteWithItsError) {
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  const WriteOutcome outcome = write_all(fds[1], "lost");
  ::close(fds[1]);
  ::sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_EQ(outcome.error, EPIPE);
  EXPECT_EQ(outcome.written, 0u);
}

TEST(WriteAll, NothingToWriteIsDoneAtOnce) {
  const WriteOutcome outcome = write_all(-1, "");
  EXPECT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.written, 0u);
}

}  // namespace
}  // namespace corvanel::files
