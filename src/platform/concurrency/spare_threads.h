#pragma once
// Threads kept for work that may run beside a caller's own thread while a
// core would otherwise idle. A task is taken only by a thread that is idle
// at that moment, never queued: when every spare thread is busy the caller
// is told at once and does the work itself, so a loaded service runs as it
// would without them and no task ever waits behind another.
//
// Waking an idle thread costs tens of microseconds; hand over only work
// that takes much longer (a model call of a millisecond or more).
#include <cstddef>
#include <functional>
#include <memory>

namespace corvanel::concurrency {

class SpareThreads {
 public:
  // Starts `threads` threads; 0 makes a set that never takes a task.
  explicit SpareThreads(std::size_t threads);
  // Waits for the tasks running, then ends the threads.
  ~SpareThreads();
  SpareThreads(const SpareThreads&) = delete;
  SpareThreads& operator=(const SpareThreads&) = delete;

  // Runs `task` on a thread that is idle now and returns true, or returns
  // false at once (and drops `task`) when none is. Thread-safe. `task`
  // must not throw.
  bool try_run(std::function<void()> task);

  std::size_t threads() const { return threads_; }

 private:
  struct State;  // the threads, the task handed over, the idle count
  std::unique_ptr<State> state_;
  const std::size_t threads_;
};

}  // namespace corvanel::concurrency
