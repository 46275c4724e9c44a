#pragma once
// The worker pool that runs request handlers, and its back-pressure: at most
// `threads` tasks run and at most `max_queued` wait for a thread. A task
// beyond that is refused at once (the server answers it 503 with
// Retry-After) instead of waiting without limit while its caller times out
// and memory grows. Refusals are counted for export and reported in the log
// at most once a second, with the count since the last report, so that a
// burst of thousands leaves a few lines, not thousands.
//
// A worker that finishes a task and finds none waiting keeps looking for
// kSpinTime before it sleeps (one such worker at a time): waking a sleeping
// thread costs tens of microseconds, more on virtual machines, and at the
// pace of a single caller the next request usually comes within that time.
// An idle service thus spends at most kSpinTime of one core after its last
// task.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace corvanel::http {

class WorkerQueue {
 public:
  static constexpr std::chrono::microseconds kSpinTime{250};

  // Starts `threads` worker threads (at least 1).
  WorkerQueue(int threads, std::size_t max_queued);
  // Joins the threads (after join(), at once).
  ~WorkerQueue();
  WorkerQueue(const WorkerQueue&) = delete;
  WorkerQueue& operator=(const WorkerQueue&) = delete;

  // Runs `task` on a worker, unless threads + max_queued tasks are taken
  // (waiting or running): then returns false, counts a refusal and does not
  // run it. Thread-safe. `task` must not throw.
  bool try_post(std::function<void()> task);

  // Tasks taken and not yet finished (waiting or running).
  std::size_t taken() const { return taken_.load(std::memory_order_relaxed); }
  // Tasks refused since the queue was made.
  std::uint64_t refused() const { return refused_.load(std::memory_order_relaxed); }
  std::size_t capacity() const { return capacity_; }

  // Waits for every taken task to finish and the threads to end; reports
  // refusals not yet reported. No task may be posted afterwards.
  void join();

 private:
  void report_refusals(bool final);

  struct Pool;  // the threads and the tasks waiting for them
  std::unique_ptr<Pool> pool_;
  const std::size_t threads_;
  const std::size_t capacity_;  // threads + max_queued
  std::atomic<std::size_t> taken_{0};
  std::atomic<std::uint64_t> refused_{0};
  // Log reports: refusals since the last report, and when it was written.
  std::mutex report_mutex_;
  std::uint64_t unreported_ = 0;
  std::chrono::steady_clock::time_point last_report_{};
};

}  // namespace corvanel::http
