#include "http/worker_queue.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "core/logging_config.h"

namespace corvanel::http {

namespace {
// Refusals are reported at most this often.
constexpr auto kReportInterval = std::chrono::seconds(1);

// Tells the processor that this thread is waiting in a loop.
inline void pause_in_loop() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}
}  // namespace

// Tasks run in the order they were posted. `waiting` mirrors tasks.size()
// for the spinning worker, which reads it without the lock; `spinning` is
// true while a worker looks for work before it sleeps, and a post then
// needs no wake-up. A worker that takes a task and leaves others behind
// wakes the next sleeper, so that tasks posted while a worker spun are not
// left to it alone.
struct WorkerQueue::Pool {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  bool joining = false;
  std::atomic<std::size_t> waiting{0};
  std::atomic<bool> spinning{false};
  std::vector<std::thread> threads;

  explicit Pool(std::size_t count) {
    threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) threads.emplace_back([this] { work(); });
  }

  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex);
      tasks.push_back(std::move(task));
      waiting.fetch_add(1, std::memory_order_relaxed);
    }
    // Read after the lock: a spinner that gave up before this post's lock
    // is seen as not spinning, and then waits on `wake` for this notify.
    if (!spinning.load(std::memory_order_seq_cst)) wake.notify_one();
  }

  // Runs tasks until the pool is joined and no task is left.
  void work() {
    bool just_worked = false;
    for (;;) {
      if (just_worked) spin();
      std::function<void()> task;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return !tasks.empty() || joining; });
        if (tasks.empty()) return;  // joining, nothing left
        task = std::move(tasks.front());
        tasks.pop_front();
        waiting.fetch_sub(1, std::memory_order_relaxed);
        if (!tasks.empty()) wake.notify_one();
      }
      task();
      just_worked = true;
    }
  }

  // Looks for a task for at most kSpinTime, unless another worker already does.
  void spin() {
    if (spinning.exchange(true, std::memory_order_seq_cst)) return;
    const auto until = std::chrono::steady_clock::now() + kSpinTime;
    unsigned rounds = 0;
    while (waiting.load(std::memory_order_relaxed) == 0) {
      pause_in_loop();
      if (++rounds % 64 != 0) continue;
      if (std::chrono::steady_clock::now() >= until) break;
      // Threads ready to run on this core (the one that writes the reply,
      // the caller itself on a small machine) go first.
      std::this_thread::yield();
    }
    spinning.store(false, std::memory_order_seq_cst);
  }

  void join() {
    {
      std::lock_guard lock(mutex);
      joining = true;
    }
    wake.notify_all();
    for (std::thread& thread : threads)
      if (thread.joinable()) thread.join();
  }
};

WorkerQueue::WorkerQueue(int threads, std::size_t max_queued)
    : pool_(std::make_unique<Pool>(static_cast<std::size_t>(std::max(threads, 1)))),
      threads_(static_cast<std::size_t>(std::max(threads, 1))),
      capacity_(threads_ + max_queued) {}

WorkerQueue::~WorkerQueue() { pool_->join(); }

bool WorkerQueue::try_post(std::function<void()> task) {
  // Take a place first, give it back when over: two callers racing for the
  // last place cannot both get it.
  if (taken_.fetch_add(1, std::memory_order_relaxed) >= capacity_) {
    taken_.fetch_sub(1, std::memory_order_relaxed);
    refused_.fetch_add(1, std::memory_order_relaxed);
    report_refusals(false);
    return false;
  }
  pool_->post([this, task = std::move(task)] {
    task();
    taken_.fetch_sub(1, std::memory_order_relaxed);
  });
  return true;
}

void WorkerQueue::join() {
  pool_->join();
  report_refusals(true);
}

void WorkerQueue::report_refusals(bool final) {
  std::lock_guard lock(report_mutex_);
  if (!final) ++unreported_;
  if (unreported_ == 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (!final && now - last_report_ < kReportInterval) return;
  logging::get_logger(logging::kServerErrorChannel)
      ->warn(
          "Worker queue full ({} workers busy, {} requests waiting): {} requests refused "
          "with 503 since the last report, {} in all",
          threads_, capacity_ - threads_, unreported_, refused_.load(std::memory_order_relaxed));
  unreported_ = 0;
  last_report_ = now;
}

}  // namespace corvanel::http
