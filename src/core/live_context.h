#pragma once
// The service context as requests see it while serving. Start-up publishes
// the first one; a model reload publishes another, built beside it, in one
// atomic step. Each request takes the context once, at its start, and reads
// that one to its end: requests in flight finish on the models they started
// with, and no request mixes two sets. A context that no request holds any
// more is freed by the last one that let it go.
#include <atomic>
#include <memory>
#include <utility>

#include "core/service_context.h"

namespace corvanel {

class LiveContext {
 public:
  explicit LiveContext(std::shared_ptr<const ServiceContext> first) : current_(std::move(first)) {}

  // Not a copy to keep open for long: it holds the models of its set.
  // Thread-safe.
  std::shared_ptr<const ServiceContext> current() const { return current_.load(); }

  // Requests that start from now on read `next`. Thread-safe.
  void publish(std::shared_ptr<const ServiceContext> next) { current_.store(std::move(next)); }

 private:
  std::atomic<std::shared_ptr<const ServiceContext>> current_;
};

}  // namespace corvanel
