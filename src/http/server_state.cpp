/*
 * Turns a routed request into a reply, a 500 if the handler throws, reports answered requests to
 * the optional observer, and counts requests down so that a stop can wait for the last reply.
 */
#include "http/server_state.h"

#include <spdlog/spdlog.h>

#include "core/logging_config.h"
#include "http/router.h"
#include "http/wire_reply.h"

namespace corvanel::http {

// The pool sizes are read from the member, as `o` is already moved from; this needs `options`
// declared before `workers`.
ServerState::ServerState(ServerOptions o, const Router& r)
    : options(std::move(o)),
      router(r),
      workers(options.worker_threads, options.max_queued_requests),
      access_log(logging::get_logger(logging::kServerAccessChannel)) {}

HttpResponse ServerState::answer(const Route& route, const HttpRequest& request) const {
  try {
    return router.answer(route, request);
  } catch (const std::exception& error) {
    logging::get_logger(logging::kServerErrorChannel)
        ->error("Exception in request handling: {}", error.what());
  } catch (...) {
    logging::get_logger(logging::kServerErrorChannel)
        ->error("Exception in request handling: unknown failure");
  }
  return internal_error_reply();
}

void ServerState::request_done() {
  // Pairs with the session's increment: with two in flight, the first call leaves 1 and takes no
  // lock, the second reaches 0 and wakes the waiters.
  if (--in_flight == 0) {
    // Under the mutex: a waiter between its check and its wait still hears it.
    std::lock_guard lock(idle_mutex_);
    idle_.notify_all();
  }
}

void ServerState::observe(std::string_view method, std::string_view route, int status,
                          const RequestTimes& times, bool on_worker) const {
  if (!options.on_answered) return;
  try {
    options.on_answered({method, route, status, times.total, times, on_worker});
  } catch (const std::exception& error) {
    logging::get_logger(logging::kServerErrorChannel)
        ->error("Request observer failed: {}", error.what());
  }
}

void ServerState::wait_idle(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(idle_mutex_);
  // Returns at once when the count is already zero, and at the deadline even with requests still
  // in flight.
  idle_.wait_until(lock, deadline, [this] { return in_flight == 0; });
}

}  // namespace corvanel::http
