#include "http/worker_queue.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "core/logging_config.h"

namespace corvanel::http {

namespace {
// Refusals are reported at most this often.
constexpr auto kReportInterval = std::chrono::seconds(1);
}  // namespace

WorkerQueue::WorkerQueue(int threads, std::size_t max_queued)
    : pool_(std::make_unique<boost::asio::thread_pool>(std::max(threads, 1))),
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
  boost::asio::post(*pool_, [this, task = std::move(task)] {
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
      ->warn("Worker queue full ({} workers busy, {} requests waiting): {} requests refused "
             "with 503 since the last report, {} in all",
             threads_, capacity_ - threads_, unreported_, refused_.load(std::memory_order_relaxed));
  unreported_ = 0;
  last_report_ = now;
}

}  // namespace corvanel::http
