#include "core/rotating_file_sink.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "platform/files/append_whole.h"

namespace corvanel::logging {
namespace {

int open_append(const std::string& path, bool truncate = false) {
  int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
  if (truncate) flags |= O_TRUNC;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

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

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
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

RotatingFileWriter::RotatingFileWriter(std::string path,
                                       std::uint64_t max_bytes,
                                       int backup_count)
    : path_(std::move(path)),
      max_bytes_(max_bytes),
      backup_count_(backup_count < 0 ? 0 : backup_count) {
  fd_ = open_append(path_);
  if (fd_ < 0) {
    throw std::system_error(errno, std::generic_category(),
                            "cannot open the log file " + path_);
  }
}

RotatingFileWriter::~RotatingFileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

bool RotatingFileWriter::make_room(std::size_t incoming) {
  if (fd_ < 0) fd_ = open_append(path_);
  if (fd_ < 0) return false;
  if (max_bytes_ > 0) {
    struct stat st;
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<std::uint64_t>(st.st_size) + incoming >= max_bytes_) {
      rotate();
      if (fd_ < 0) return false;
    }
  }
  return true;
}

// Writes go through append_whole: a line or batch cut by a failed write
// (disk full, file-size limit) is removed again, so the next line is never
// glued onto its fragment.
void RotatingFileWriter::write_line(std::string_view line) {
  std::lock_guard lock(mutex_);
  if (make_room(line.size())) files::append_whole(fd_, line);  // else the line is lost
}

void RotatingFileWriter::write_lines(const std::vector<std::string_view>& lines) {
  std::lock_guard lock(mutex_);
  if (max_bytes_ == 0) {
    // Never rotated: the whole batch in one write.
    std::string joined;
    for (std::string_view line : lines) joined += line;
    if (make_room(joined.size())) files::append_whole(fd_, joined);
    return;
  }
  // Each line decides the rotation exactly as write_line would, so lines
  // are joined only while the file's length stays known without a stat.
  std::string run;
  std::uint64_t length = 0;  // of the open file, with `run` written
  for (std::string_view line : lines) {
    if (!run.empty() && length + line.size() >= max_bytes_) {
      files::append_whole(fd_, run);
      run.clear();
    }
    if (run.empty()) {
      if (!make_room(line.size())) continue;  // the line is lost
      struct stat st;
      length = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size)
                                                              : 0;
    }
    run += line;
    length += line.size();
  }
  if (!run.empty()) files::append_whole(fd_, run);
}

void RotatingFileWriter::rotate() {
  ::close(fd_);
  fd_ = -1;
  if (backup_count_ == 0) {
    fd_ = open_append(path_, /*truncate=*/true);
    return;
  }
  auto backup = [&](int i) { return path_ + "." + std::to_string(i); };
  for (int i = backup_count_ - 1; i >= 1; --i) {
    std::string from = backup(i);
    if (!exists(from)) continue;
    std::string to = backup(i + 1);
    ::unlink(to.c_str());
    ::rename(from.c_str(), to.c_str());
  }
  std::string first = backup(1);
  ::unlink(first.c_str());
  ::rename(path_.c_str(), first.c_str());
  // A failed rename leaves the old file in place: go on appending to it
  // rather than lose lines.
  fd_ = open_append(path_);
}

WriteBehindWriter::WriteBehindWriter(std::shared_ptr<LineWriter> target,
                                     std::size_t max_queued_bytes)
    : target_(std::move(target)),
      max_queued_bytes_(max_queued_bytes == 0 ? 1 : max_queued_bytes),
      thread_([this] { run(); }) {}

WriteBehindWriter::~WriteBehindWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_cv_.notify_one();
  thread_.join();  // run() writes everything queued before it ends
}

void WriteBehindWriter::write_line(std::string_view line) {
  std::unique_lock lock(mutex_);
  // A line longer than the whole bound still goes in, once the queue is empty.
  written_cv_.wait(lock, [&] {
    return queued_.empty() || queued_.size() + line.size() <= max_queued_bytes_;
  });
  const bool was_empty = queued_.empty();
  queued_.append(line);
  queued_ends_.push_back(queued_.size());
  ++queued_lines_;
  const bool half_full = queued_.size() >= max_queued_bytes_ / 2;
  // A thread that is gathering or about to look again needs no wake-up.
  const bool wake = (was_empty && writer_idle_) || half_full;
  lock.unlock();
  if (wake) queued_cv_.notify_one();
}

void WriteBehindWriter::flush() {
  std::unique_lock lock(mutex_);
  const std::uint64_t mark = queued_lines_;
  if (written_lines_ < mark) {
    flush_mark_ = std::max(flush_mark_, mark);
    queued_cv_.notify_one();  // no gathering time: write now
    written_cv_.wait(lock, [&] { return written_lines_ >= mark; });
  }
  lock.unlock();
  target_->flush();
}

void WriteBehindWriter::run() {
  std::string batch;
  std::vector<std::size_t> ends;
  std::vector<std::string_view> lines;
  std::unique_lock lock(mutex_);
  auto write_now = [&] {
    return stopping_ || written_lines_ < flush_mark_ || queued_.size() >= max_queued_bytes_ / 2;
  };
  bool just_wrote = false;
  for (;;) {
    if (!just_wrote) {
      writer_idle_ = true;
      queued_cv_.wait(lock, [&] { return stopping_ || !queued_.empty(); });
      writer_idle_ = false;
    }
    // Let the lines of the next moments join this one: one system call and
    // one wake-up for many lines, rather than a wake-up per line. Right
    // after a write this is also where the next lines are picked up.
    queued_cv_.wait_for(lock, kGatherTime, write_now);
    if (queued_.empty()) {
      if (stopping_) return;  // nothing left
      just_wrote = false;     // a quiet moment: sleep until a line comes
      continue;
    }
    batch.swap(queued_);
    ends.swap(queued_ends_);
    lock.unlock();
    written_cv_.notify_all();  // room again for waiting callers

    lines.clear();
    std::size_t start = 0;
    for (std::size_t end : ends) {
      lines.emplace_back(batch.data() + start, end - start);
      start = end;
    }
    target_->write_lines(lines);
    const std::uint64_t count = ends.size();
    batch.clear();
    ends.clear();

    lock.lock();
    written_lines_ += count;
    written_cv_.notify_all();
    just_wrote = true;
  }
}

std::string_view level_name(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return "TRACE";
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::info: return "INFO";
    case spdlog::level::warn: return "WARNING";
    case spdlog::level::err: return "ERROR";
    case spdlog::level::critical: return "CRITICAL";
    default: return "NOTSET";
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
  const char fraction[4] = {',', static_cast<char>('0' + millis / 100), static_cast<char>('0' + millis / 10 % 10),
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

void LineFormatter::format(const spdlog::details::log_msg& msg,
                           spdlog::memory_buf_t& dest) {
  auto append = [&](std::string_view s) {
    dest.append(s.data(), s.data() + s.size());
  };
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
    : spdlog::sinks::base_sink<std::mutex>(
          std::make_unique<LineFormatter>(style)),
      writer_(std::move(writer)) {}

void LineSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t buf;
  formatter_->format(msg, buf);
  writer_->write_line(std::string_view(buf.data(), buf.size()));
}

}  // namespace corvanel::logging
