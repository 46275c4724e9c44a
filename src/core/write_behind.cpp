#include "core/write_behind.h"

#include <algorithm>

namespace corvanel::logging {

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
  written_cv_.wait(
      lock, [&] { return queued_.empty() || queued_.size() + line.size() <= max_queued_bytes_; });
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

}  // namespace corvanel::logging
