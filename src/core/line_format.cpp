#include "core/line_format.h"

#include <time.h>

#include <cstdio>

namespace corvanel::logging {

std::string_view level_name(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return "TRACE";
    case spdlog::level::debug:
      return "DEBUG";
    case spdlog::level::info:
      return "INFO";
    case spdlog::level::warn:
      return "WARNING";
    case spdlog::level::err:
      return "ERROR";
    case spdlog::level::critical:
      return "CRITICAL";
    default:
      return "NOTSET";
  }
}

namespace {

// The whole second of `t` and its fraction in microseconds (never negative).
struct SecondAndMicros {
  time_t second;
  long micros;
};

SecondAndMicros split_second(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto since = t.time_since_epoch();
  auto secs = duration_cast<seconds>(since);
  auto fraction = duration_cast<microseconds>(since - secs).count();
  if (fraction < 0) {  // before 1970: keep the fraction positive
    secs -= seconds(1);
    fraction += 1000000;
  }
  return {static_cast<time_t>(secs.count()), static_cast<long>(fraction)};
}

// "2025-03-14 09:26:53" for `second` in local time. Every line of the same
// second has the same text: the conversion to local time (which takes the C
// library's time-zone lock) runs once a second per thread rather than once
// a line. The text stays valid until the thread's next call.
const std::string& local_second_text(time_t second) {
  thread_local time_t cached_second = 0;
  thread_local std::string cached_text;
  if (cached_text.empty() || second != cached_second) {
    struct tm tm_local;
    localtime_r(&second, &tm_local);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm_local.tm_year + 1900,
                  tm_local.tm_mon + 1, tm_local.tm_mday, tm_local.tm_hour, tm_local.tm_min,
                  tm_local.tm_sec);
    cached_text = buf;
    cached_second = second;
  }
  return cached_text;
}

// Appends format_log_time(t) to `dest`, without a string of its own: every
// log line starts with it.
void append_log_time(spdlog::memory_buf_t& dest, std::chrono::system_clock::time_point t) {
  const SecondAndMicros split = split_second(t);
  const std::string& text = local_second_text(split.second);
  const long millis = split.micros / 1000;
  const char fraction[4] = {',', static_cast<char>('0' + millis / 100),
                            static_cast<char>('0' + millis / 10 % 10),
                            static_cast<char>('0' + millis % 10)};
  dest.append(text.data(), text.data() + text.size());
  dest.append(fraction, fraction + sizeof fraction);
}

}  // namespace

LocalSecond split_local_time(std::chrono::system_clock::time_point t, long units_per_second) {
  const SecondAndMicros split = split_second(t);
  return {local_second_text(split.second), split.micros / (1000000 / units_per_second)};
}

std::string format_log_time(std::chrono::system_clock::time_point t) {
  spdlog::memory_buf_t buf;
  append_log_time(buf, t);
  return std::string(buf.data(), buf.size());
}

void LineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  auto append = [&](std::string_view s) { dest.append(s.data(), s.data() + s.size()); };
  append_log_time(dest, msg.time);
  append(" - ");
  if (style_ == LineStyle::standard) {
    append(std::string_view(msg.logger_name.data(), msg.logger_name.size()));
    append(" - ");
  }
  append(level_name(msg.level));
  append(" - ");
  append(std::string_view(msg.payload.data(), msg.payload.size()));
  append("\n");
}

std::unique_ptr<spdlog::formatter> LineFormatter::clone() const {
  return std::make_unique<LineFormatter>(style_);
}

LineSink::LineSink(std::shared_ptr<LineWriter> writer, LineStyle style)
    : spdlog::sinks::base_sink<std::mutex>(std::make_unique<LineFormatter>(style)),
      writer_(std::move(writer)) {}

void LineSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t buf;
  formatter_->format(msg, buf);
  writer_->write_line(std::string_view(buf.data(), buf.size()));
}

}  // namespace corvanel::logging
