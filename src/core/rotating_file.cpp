#include "core/rotating_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

RotatingFileWriter::RotatingFileWriter(std::string path, std::uint64_t max_bytes, int backup_count)
    : path_(std::move(path)),
      max_bytes_(max_bytes),
      backup_count_(backup_count < 0 ? 0 : backup_count) {
  fd_ = open_append(path_);
  if (fd_ < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot open the log file " + path_);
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
      length = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)
                   ? static_cast<std::uint64_t>(st.st_size)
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

}  // namespace corvanel::logging
