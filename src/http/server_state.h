#pragma once
// The state a server shares with each of its connections: the options, the
// router, the worker pool, the connections that may be displaced, and the
// counts that the connection cap and the drain at stop read. Internal to
// the server (server.cpp, listener.cpp, session.cpp).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>

#include "http/message.h"
#include "http/server.h"
#include "http/waiting_connections.h"
#include "http/worker_queue.h"

namespace spdlog {
class logger;
}

namespace corvanel::http {

class Router;
struct Route;

struct ServerState {
  ServerState(ServerOptions options, const Router& router);

  const ServerOptions options;
  const Router& router;
  WorkerQueue workers;
  // Held rather than looked up by name for every access line: a channel
  // lives as long as the process, whatever the log set-up becomes.
  const std::shared_ptr<spdlog::logger> access_log;
  WaitingConnections waiting;  // connections a new one may displace at the cap
  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> in_flight{0};  // requests taken and not yet fully answered
  std::atomic<bool> stopping{false};
  std::atomic<bool> draining{false};  // a stop signal came: replies close their connection

  // The router's reply of `route` to `request`, or a 500 for a failure
  // that escaped it.
  HttpResponse answer(const Route& route, const HttpRequest& request) const;

  // A request's reply is written, or failed to be.
  void request_done();

  // Tells the observer, if any, of an answered request; its failure is
  // logged and the reply goes on.
  void observe(std::string_view method, std::string_view route, int status,
               const RequestTimes& times, bool on_worker) const;

  // Waits until no request is in flight or `deadline` passes.
  void wait_idle(std::chrono::steady_clock::time_point deadline);

 private:
  // Signalled when in_flight drops to zero (stop() waits on it).
  std::mutex idle_mutex_;
  std::condition_variable idle_;
};

}  // namespace corvanel::http
