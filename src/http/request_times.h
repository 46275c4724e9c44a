#pragma once
// Where one request's time went, from the whole request read to its reply
// ready: the figures of the reply's Server-Timing field and of the
// server's observer.
#include <chrono>
#include <string>

namespace corvanel::http {

struct RequestTimes {
  // Waiting for a worker; zero for a request answered on its connection's
  // loop.
  std::chrono::steady_clock::duration queue{};
  // In model calls (forward passes, a wait for a gathered pass included).
  std::chrono::steady_clock::duration model{};
  std::chrono::steady_clock::duration total{};
};

// The Server-Timing field's value, in milliseconds with three decimals:
// "queue;dur=0.012, model;dur=1.234, total;dur=1.300".
std::string server_timing(const RequestTimes& times);

}  // namespace corvanel::http
