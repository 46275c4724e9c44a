#pragma once
// Where the serving process stands: readiness probes read it, the composition
// root moves it on. The one piece of ServiceContext that changes after
// start-up; every step is a single atomic store, so handlers on any thread
// read it without a lock.
#include <atomic>

namespace corvanel {

class Readiness {
 public:
  enum class Phase {
    starting,  // models loading, the listener not yet serving
    serving,   // start-up finished: ready for traffic
    draining,  // a stop signal came: still answering, but traffic should go elsewhere
  };

  Phase phase() const { return phase_.load(std::memory_order_acquire); }
  bool ready() const { return phase() == Phase::serving; }

  // starting -> serving. Does nothing once draining has begun.
  void serving() {
    Phase expected = Phase::starting;
    phase_.compare_exchange_strong(expected, Phase::serving, std::memory_order_acq_rel);
  }
  // Any phase -> draining; final.
  void draining() { phase_.store(Phase::draining, std::memory_order_release); }

 private:
  std::atomic<Phase> phase_{Phase::starting};
};

}  // namespace corvanel
