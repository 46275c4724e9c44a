#pragma once
// A destination of whole log lines, and the process's standard error as
// one. The other writers: core/rotating_file.h (a file rotated by size) and
// core/write_behind.h (a thread that writes behind its callers); lines are
// made by core/line_format.h.
#include <memory>
#include <string_view>
#include <vector>

namespace corvanel::logging {

// A destination of whole lines. write_line is thread-safe and writes the
// line in one piece: lines of concurrent writers never interleave. A line
// that cannot be written is lost; write_line never throws.
class LineWriter {
 public:
  virtual ~LineWriter() = default;
  // `line` includes its final "\n".
  virtual void write_line(std::string_view line) = 0;
  // Writes `lines` in order, as write_line would one by one; a writer may
  // join them into fewer system calls.
  virtual void write_lines(const std::vector<std::string_view>& lines) {
    for (std::string_view line : lines) write_line(line);
  }
  // Returns once every line given before the call is written. Writers that
  // write as they are called have nothing to do.
  virtual void flush() {}
};

// The process's standard error; one instance shared by every sink.
std::shared_ptr<LineWriter> stderr_writer();

}  // namespace corvanel::logging
