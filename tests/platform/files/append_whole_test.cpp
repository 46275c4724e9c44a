// append_whole: a record reaches the file whole or not at all. The partial
// case runs in a child process under a small file-size limit, so that the
// write really stops part-way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/files/append_whole.h"
#include "support/service_process.h"

namespace corvanel::files {
namespace {
namespace fs = std::filesystem;

fs::path scratch(const std::string& name) {
  return fs::temp_directory_path() / ("append-whole-" + std::to_string(getpid()) + "-" + name);
}

int open_append(const fs::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

TEST(AppendWhole, AppendsAfterWhatIsThere) {
  const fs::path path = scratch("ok");
  const int fd = open_append(path);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(append_whole(fd, "first\n").ok());
  EXPECT_TRUE(append_whole(fd, "second\n").ok());
  ::close(fd);
  EXPECT_EQ(testing::read_text_file(path), "first\nsecond\n");
  fs::remove(path);
}

TEST(AppendWhole, AWriteStoppedPartWayLeavesNoFragment) {
  const fs::path path = scratch("limit");
  {
    const int fd = open_append(path);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(append_whole(fd, "0123456789\n").ok());
    ::close(fd);
  }
  const pid_t child = fork();
  if (child == 0) {
    // The limit lets 5 bytes of the record through, then the write fails
    // with EFBIG (SIGXFSZ ignored, as the service does).
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    const int fd = open_append(path);
    const AppendOutcome outcome = append_whole(fd, "a record of thirty bytes long\n");
    _exit(outcome.error == EFBIG && outcome.cut_error == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "the failure was not reported as EFBIG with the fragment cut";
  EXPECT_EQ(testing::read_text_file(path), "0123456789\n");
  fs::remove(path);
}

TEST(AppendWhole, AFullDeviceIsReportedWithNothingToCut) {
  const int fd = ::open("/dev/full", O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const AppendOutcome outcome = append_whole(fd, "line\n");
  ::close(fd);
  EXPECT_EQ(outcome.error, ENOSPC);
  EXPECT_EQ(outcome.cut_error, 0);
}

}  // namespace
}  // namespace corvanel::files
