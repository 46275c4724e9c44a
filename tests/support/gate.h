#pragma once
// Holds every thread that enters it until opened: handlers that must stay
// busy while a test looks at the server around them.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/route_table.h"
#include "http/route.h"

namespace corvanel::testing {

class Gate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    ++inside_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  // Waits until `n` threads are held (false after a minute: a fault).
  bool wait_inside(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return inside_ >= n; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void reset() {
    std::lock_guard lock(mutex_);
    open_ = false;
    inside_ = 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int inside_ = 0;
  bool open_ = false;
};

// Opens the gate when a test leaves, even on a failed assertion: a server
// cannot stop while its workers are held.
class OpenOnExit {
 public:
  explicit OpenOnExit(Gate& gate) : gate_(gate) {}
  ~OpenOnExit() { gate_.open(); }

 private:
  Gate& gate_;
};

// The gate of the test route below, one per test program.
inline Gate blocked_gate;

inline boost::json::value wait_at_blocked_gate(const http::HandlerInput&) {
  blocked_gate.pass();
  return boost::json::object{{"done", true}};
}

// The service's routes plus GET /test/blocked, answered on the workers
// once blocked_gate opens.
inline std::vector<http::Route> routes_with_blocked(const ServiceContext& ctx) {
  auto routes = app::route_table(ctx);
  routes.push_back({.method = "GET",
                    .path = "/test/blocked",
                    .name = "blocked",
                    .handler = wait_at_blocked_gate,
                    .tag = "test"});
  return routes;
}

}  // namespace corvanel::testing
