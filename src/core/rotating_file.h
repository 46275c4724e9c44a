#pragma once
// The log file: whole lines appended, rotated by size into numbered backups.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/line_writer.h"

namespace corvanel::logging {

// A file opened for appending. With max_bytes > 0 it is rotated before a
// line is written when the file's length plus the line's length would
// reach or pass max_bytes: path.(n-1) becomes path.n (the old path.n, n =
// backup_count, is deleted), ..., path becomes path.1, and a new empty file
// is started. An empty file is never rotated, and neither is anything that
// is not a regular file (/dev/null). With max_bytes == 0 the file is never
// rotated. A line that cannot be written whole is lost without a trace:
// the part written before the failure is cut off again.
class RotatingFileWriter : public LineWriter {
 public:
  // Opens (creates) the file; throws std::system_error when it cannot.
  RotatingFileWriter(std::string path, std::uint64_t max_bytes, int backup_count);
  ~RotatingFileWriter() override;
  RotatingFileWriter(const RotatingFileWriter&) = delete;
  RotatingFileWriter& operator=(const RotatingFileWriter&) = delete;

  void write_line(std::string_view line) override;
  // One write for each run of lines between rotations.
  void write_lines(const std::vector<std::string_view>& lines) override;

  const std::string& path() const { return path_; }

 private:
  // With mutex_ held: rotates first when `incoming` bytes would reach the
  // limit. False when no file is open (the bytes are lost).
  bool make_room(std::size_t incoming);
  void rotate();  // with mutex_ held

  std::string path_;
  std::uint64_t max_bytes_;
  int backup_count_;
  std::mutex mutex_;
  int fd_ = -1;  // -1 after a failed reopen: lines are lost until one works
};

}  // namespace corvanel::logging
