#pragma once
// Time one request spends in model calls, for its reply's Server-Timing.
// An account belongs to the thread that does a request's work: the server
// opens one around that work, every model call made on the thread adds its
// time to it, and the server reads it when the reply is ready. A model call
// made with no account open (start-up trials, benchmarks) adds nothing.
// A forward pass run on another thread for a gathered batch is counted by
// the caller that waited for it, as the time it waited; so is a call a
// request hands to another thread, timed while the request waits for it.
#include <chrono>

namespace corvanel::metrics {

class ModelTimeAccount;

namespace detail {
// The account open on this thread. Header-only so that the engine, which
// is built apart from the rest of the platform, shares the one variable.
inline thread_local ModelTimeAccount* open_account = nullptr;
}  // namespace detail

class ModelTimeAccount {
 public:
  // Opens the account on this thread; an inner account hides the outer one
  // until it closes.
  ModelTimeAccount() : outer_(detail::open_account) { detail::open_account = this; }
  ~ModelTimeAccount() { detail::open_account = outer_; }
  ModelTimeAccount(const ModelTimeAccount&) = delete;
  ModelTimeAccount& operator=(const ModelTimeAccount&) = delete;

  // Seconds of model calls so far.
  double seconds() const { return seconds_; }

 private:
  friend class ModelCallTimer;
  double seconds_ = 0;
  ModelTimeAccount* outer_;
};

// Adds the time from construction to destruction to the account open on
// this thread, if any.
class ModelCallTimer {
 public:
  ModelCallTimer() : start_(std::chrono::steady_clock::now()) {}
  ~ModelCallTimer() {
    if (ModelTimeAccount* account = detail::open_account)
      account->seconds_ +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  ModelCallTimer(const ModelCallTimer&) = delete;
  ModelCallTimer& operator=(const ModelCallTimer&) = delete;

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace corvanel::metrics
