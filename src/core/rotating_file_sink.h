#pragma once
// Log destinations: writers of whole lines (standard error, a file that is
// rotated by size) and the spdlog sink that formats a record into one line
// and hands it to a writer. Several sinks may share one writer, so that a
// file written in two formats is rotated once for both.
#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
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
  RotatingFileWriter(std::string path, std::uint64_t max_bytes,
                     int backup_count);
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

// Writes lines behind its callers, for destinations on the request path:
// write_line queues a copy of the line and returns, and one thread of its
// own hands the queued lines, in the order they were queued, to `target`.
// Lines are gathered for at most kGatherTime before they are written
// (sooner when the queue fills half its bound), so that a burst costs one
// wake-up and one write rather than one per line. After a write the thread
// looks again kGatherTime later without being woken: under steady traffic
// callers only queue their lines, and only a thread idle since a quiet
// moment is woken by the next line.
// No line is dropped: flush() returns once every line queued before it has
// been written, and the destructor writes every queued line before it
// returns, so a clean stop loses nothing. When `max_queued_bytes` are
// already waiting, write_line waits for room: a destination slower than the
// traffic then slows the callers instead of growing memory or losing lines.
// Thread-safe.
class WriteBehindWriter : public LineWriter {
 public:
  static constexpr std::size_t kDefaultMaxQueuedBytes = std::size_t{8} << 20;
  static constexpr std::chrono::milliseconds kGatherTime{5};

  explicit WriteBehindWriter(std::shared_ptr<LineWriter> target,
                             std::size_t max_queued_bytes = kDefaultMaxQueuedBytes);
  ~WriteBehindWriter() override;
  WriteBehindWriter(const WriteBehindWriter&) = delete;
  WriteBehindWriter& operator=(const WriteBehindWriter&) = delete;

  void write_line(std::string_view line) override;
  void flush() override;

 private:
  void run();  // the writing thread

  const std::shared_ptr<LineWriter> target_;
  const std::size_t max_queued_bytes_;
  std::mutex mutex_;
  std::condition_variable queued_cv_;   // to the writing thread: lines or stop
  std::condition_variable written_cv_;  // to callers: room made, lines written
  std::string queued_;                  // the waiting lines, one after another
  std::vector<std::size_t> queued_ends_;  // where each waiting line ends in queued_
  std::uint64_t queued_lines_ = 0;      // lines ever queued
  std::uint64_t written_lines_ = 0;     // lines ever handed to target_
  std::uint64_t flush_mark_ = 0;        // a flush waits for the lines before this
  bool stopping_ = false;
  bool writer_idle_ = false;            // the thread sleeps until woken
  std::thread thread_;                  // last: starts once the rest is set
};

// How a record becomes a line.
enum class LineStyle {
  standard,  // "{time} - {channel} - {level} - {message}"
  access,    // "{time} - {level} - {message}"
};

// Formats records as lines of the log: {time} is the local time as
// "2025-03-14 09:26:53,589", {level} one of TRACE, DEBUG, INFO, WARNING,
// ERROR, CRITICAL.
class LineFormatter : public spdlog::formatter {
 public:
  explicit LineFormatter(LineStyle style) : style_(style) {}
  void format(const spdlog::details::log_msg& msg,
              spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override;

 private:
  LineStyle style_;
};

// Level name as written in log lines.
std::string_view level_name(spdlog::level::level_enum level);

// "2025-03-14 09:26:53" in local time, and the fraction of its second
// counted in 1/`units_per_second` (truncated, never negative).
struct LocalSecond {
  std::string text;
  long fraction = 0;
};
LocalSecond split_local_time(std::chrono::system_clock::time_point t, long units_per_second);

// "2025-03-14 09:26:53,589": local time, milliseconds truncated.
std::string format_log_time(std::chrono::system_clock::time_point t);

// An spdlog sink that formats each record with its formatter and writes
// the line through a (possibly shared) LineWriter.
class LineSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  LineSink(std::shared_ptr<LineWriter> writer, LineStyle style);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override { writer_->flush(); }

 private:
  std::shared_ptr<LineWriter> writer_;
};

}  // namespace corvanel::logging
