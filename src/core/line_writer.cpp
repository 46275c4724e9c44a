#include "core/line_writer.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/files/write_all.h"

namespace corvanel::logging {
namespace {

class StderrWriter : public LineWriter {
 public:
  void write_line(std::string_view line) override {
    std::lock_guard lock(mutex_);
    std::fflush(stderr);                    // keep order with anything written through stdio
    files::write_all(STDERR_FILENO, line);  // nowhere to report a failed stderr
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
