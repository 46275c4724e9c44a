/*
 * Opens the path, checks the open descriptor with fstat, then reads to end of file in 64 KiB
 * pieces. Type and size are taken from the descriptor, not the path, so they describe the very
 * file being read. Failures return early with the text unset, and the descriptor is closed on each
 * way out.
 */
#include "platform/files/read_whole.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace corvanel::files {
namespace {

ReadOutcome failed(const std::string& path, ReadProblem problem, int error = 0) {
  ReadOutcome out;
  out.failure = {path, problem, error};
  return out;
}

// Sole owner of the descriptor; a copy would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string ReadError::reason() const {
  switch (problem) {
    case ReadProblem::kMissing:
      return "missing";
    case ReadProblem::kNotRegular:
      return "not a regular file";
    case ReadProblem::kTooLarge:
      return "too large";
    // Both carry an errno, so the system's text explains them.
    case ReadProblem::kCannotOpen:
    case ReadProblem::kReadFailed:
      break;
  }
  return std::strerror(error);
}

ReadOutcome read_whole(const std::string& path, std::uintmax_t max_bytes) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0)
    return failed(
        path,
        errno == ENOENT || errno == ENOTDIR ? ReadProblem::kMissing : ReadProblem::kCannotOpen,
        errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failed(path, ReadProblem::kReadFailed, errno);
  if (!S_ISREG(info.st_mode)) return failed(path, ReadProblem::kNotRegular);
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes)
    return failed(path, ReadProblem::kTooLarge);

  std::string text;
  text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(path, ReadProblem::kReadFailed, errno);
    // An empty file ends here at once: the text is set but empty, and ok() is true.
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // The file can grow after fstat: with a limit of 10, 8 bytes then but 12 read is refused.
    if (text.size() > max_bytes) return failed(path, ReadProblem::kTooLarge);
  }
  ReadOutcome out;
  out.text = std::move(text);
  return out;
}

}  // namespace corvanel::files
