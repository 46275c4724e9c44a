#pragma once
// The line format of the log: how a record becomes one line, its time
// stamp and level name, and the spdlog sink that formats each record and
// hands the line to a (possibly shared) LineWriter, so that a file written
// in two formats is rotated once for both.
#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/line_writer.h"

namespace corvanel::logging {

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
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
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
