#pragma once
// The service context as requests see it while serving. Start-up publishes
// the first one; a model reload publishes another, built beside it, in one
// atomic step. Each request takes the context once, at its start, and reads
// that one to its end: requests in flight finish on the models they started
// with, and no request mixes two sets. A replaced context lives on as long
// as anything holds it (a request in flight, the model reloader).
#include <memory>
#include <mutex>
#include <utility>

#include "core/service_context.h"

namespace corvanel {

class LiveContext {
 public:
  explicit LiveContext(std::shared_ptr<const ServiceContext> first) : current_(std::move(first)) {}

  // Not a copy to keep open for long: it holds the models of its set.
  // Thread-safe.
  std::shared_ptr<const ServiceContext> current() const {
    std::lock_guard lock(mutex_);
    return current_;
  }

  // Requests that start from now on read `next`. Thread-safe. The context
  // replaced is let go outside the lock: should this be its last holder,
  // freeing its models holds up no request.
  void publish(std::shared_ptr<const ServiceContext> next) {
    {
      std::lock_guard lock(mutex_);
      current_.swap(next);
    }
  }

 private:
  // A lock rather than std::atomic<std::shared_ptr>: GCC 12's libstdc++
  // reads the pointer under a lock bit that load() releases with relaxed
  // order, which is no happens-before for the store that follows (a data
  // race by the memory model, that ThreadSanitizer reports). Held for a
  // reference count's change only.
  mutable std::mutex mutex_;
  std::shared_ptr<const ServiceContext> current_;
};

}  // namespace corvanel
