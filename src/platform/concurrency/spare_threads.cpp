#include "platform/concurrency/spare_threads.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace corvanel::concurrency {

struct SpareThreads::State {
  std::mutex mutex;
  std::condition_variable wake;
  // Tasks handed over and not yet picked up: never more than the threads
  // idle when each was handed over.
  std::deque<std::function<void()>> handed;
  std::size_t idle = 0;
  bool stopping = false;
  std::vector<std::thread> threads;

  void serve() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      ++idle;
      wake.wait(lock, [&] { return stopping || !handed.empty(); });
      --idle;
      if (handed.empty()) return;  // stopping, nothing left to run
      std::function<void()> task = std::move(handed.front());
      handed.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // what it holds is released before the thread idles
      lock.lock();
    }
  }
};

SpareThreads::SpareThreads(std::size_t threads)
    : state_(std::make_unique<State>()), threads_(threads) {
  state_->threads.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i)
    state_->threads.emplace_back([state = state_.get()] { state->serve(); });
}

SpareThreads::~SpareThreads() {
  {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  for (std::thread& thread : state_->threads) thread.join();
}

bool SpareThreads::try_run(std::function<void()> task) {
  {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->stopping || state_->idle <= state_->handed.size()) return false;
    state_->handed.push_back(std::move(task));
  }
  state_->wake.notify_one();
  return true;
}

}  // namespace corvanel::concurrency
