#pragma once
// The write-behind thread of a log destination: callers queue their lines
// and return; one thread per destination writes them.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/line_writer.h"

namespace corvanel::logging {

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
  std::condition_variable queued_cv_;     // to the writing thread: lines or stop
  std::condition_variable written_cv_;    // to callers: room made, lines written
  std::string queued_;                    // the waiting lines, one after another
  std::vector<std::size_t> queued_ends_;  // where each waiting line ends in queued_
  std::uint64_t queued_lines_ = 0;        // lines ever queued
  std::uint64_t written_lines_ = 0;       // lines ever handed to target_
  std::uint64_t flush_mark_ = 0;          // a flush waits for the lines before this
  bool stopping_ = false;
  bool writer_idle_ = false;  // the thread sleeps until woken
  std::thread thread_;        // last: starts once the rest is set
};

}  // namespace corvanel::logging
