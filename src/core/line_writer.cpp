#include "core/line_writer.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace corvanel::logging {
namespace {

// Writes all of `data`; false when the system refuses (disk full, ...).
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

class StderrWriter : public LineWriter {
 public:
  void write_line(std::string_view line) override {
    std::lock_guard lock(mutex_);
    std::fflush(stderr);  // keep order with anything written through stdio
    write_all(STDERR_FILENO, line);
  }
  void write_lines(const std::vector<std::string_view>& lines) override {
    std::string joined;
    for (std::string_view line : lines) joined += line;
    write_line(joined);
  }

 private:
  std::mutex mutex_;
};

}  // namespace

std::shared_ptr<LineWriter> stderr_writer() {
  static const auto writer = std::make_shared<StderrWriter>();
  return writer;
}

}  // namespace corvanel::logging
