#pragma once
// Runs the same checks from several threads at once, to show that a shared
// object gives every thread the answer it gives one thread alone.
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace corvanel::testing {

// Calls `holds(i)` for every i below `count`, `rounds` times over, from
// `threads` threads each starting at a different i (so that different
// inputs run side by side). Returns how many calls returned false.
inline int failures_across_threads(std::size_t count, const std::function<bool(std::size_t)>& holds,
                                   int threads = 6, int rounds = 40) {
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < count; ++i)
          if (!holds((i + static_cast<std::size_t>(t)) % count)) ++failures;
    });
  }
  for (std::thread& worker : workers) worker.join();
  return failures.load();
}

}  // namespace corvanel::testing
