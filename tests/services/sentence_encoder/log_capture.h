#pragma once
// Records the lines of one log channel while a test runs.
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/logging_config.h"

namespace corvanel::testing {

struct LogLine {
  spdlog::level::level_enum level;
  std::string text;
};

class LogCapture {
 public:
  explicit LogCapture(const std::string& channel)
      : logger_(logging::get_logger(channel)), sink_(std::make_shared<Sink>()) {
    logger_->sinks().push_back(sink_);
  }
  ~LogCapture() {
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const {
    std::lock_guard lock(sink_->lines_mutex);
    return sink_->lines;
  }
  // True when a line of that level is exactly `text`.
  bool has(spdlog::level::level_enum level, const std::string& text) const {
    for (const LogLine& line : lines()) {
      if (line.level == level && line.text == text) return true;
    }
    return false;
  }
  // True when a line of that level starts with `prefix`.
  bool has_prefix(spdlog::level::level_enum level, const std::string& prefix) const {
    for (const LogLine& line : lines()) {
      if (line.level == level && line.text.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  // The texts of all lines, one a line, for failure messages.
  std::string dump() const {
    std::string out;
    for (const LogLine& line : lines()) out += line.text + "\n";
    return out;
  }
  void clear() {
    std::lock_guard lock(sink_->lines_mutex);
    sink_->lines.clear();
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    std::mutex lines_mutex;
    std::vector<LogLine> lines;
    void sink_it_(const spdlog::details::log_msg& msg) override {
      std::lock_guard lock(lines_mutex);
      lines.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}
  };

  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<Sink> sink_;
};

}  // namespace corvanel::testing
