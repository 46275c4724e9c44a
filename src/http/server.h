#pragma once
// The HTTP(S) server: Asio I/O threads for the sockets, a bounded worker
// pool for request handling, per-connection time-outs and size limits, the
// request id of each exchange, HEAD replies without their body, and the
// drain period on a stop signal. Each request is resolved once by the
// router, on the I/O thread that read it, and answered there or on a worker
// as its route says. Beast and Asio stay inside the server's own .cpp files
// (server.cpp: its life; listener.cpp: accepting; session.cpp: the
// connections); the bytes of a reply are http/wire_reply.h's.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "http/request_times.h"

namespace corvanel::http {

// Connections held at once, at most, whatever the open-file limit.
inline constexpr std::size_t kMaxConnections = 1024;
// Descriptors that the connection cap leaves to the rest of the process:
// log files, models, the listening socket, the event loop's own.
inline constexpr std::uint64_t kDescriptorReserve = 64;
// Connections over the cap while displaced ones are closing (well inside
// the descriptor reserve).
inline constexpr std::size_t kDisplacementSlack = 16;

// The connection cap for an open-file limit: the limit less the reserve
// (less half the limit when that is smaller, so that a small limit still
// serves), never above kMaxConnections. Every connection holds a
// descriptor. Past the cap a new connection displaces the connection that
// has waited longest for a request (fresh or kept alive); when every
// connection is busy with a request, the new one is accepted and closed at
// once rather than left to fail in accept.
std::size_t max_connections_for(std::uint64_t descriptor_limit);

// One answered request, as the server reports it to an observer.
struct AnsweredRequest {
  std::string_view method;  // as received; "" when the request could not be read
  std::string_view route;   // the request's name in metrics (Resolution::name)
  int status = 0;
  // From the whole request read (its wait for a worker included) to the
  // reply ready to be written.
  std::chrono::steady_clock::duration duration{};
  // Where that time went (times.total is `duration`).
  RequestTimes times{};
  bool on_worker = false;  // a worker answered it (else its connection's loop)
};
using RequestObserver = std::function<void(const AnsweredRequest&)>;

struct ServerOptions {
  std::string address = "0.0.0.0";
  unsigned short port = 8000;
  bool tls = false;
  std::string certfile;  // PEM chain, when tls
  std::string keyfile;   // PEM key without pass phrase, when tls
  int io_threads =
      2;  // each runs an event loop of its own; connections are spread over them in turn
  int worker_threads = 8;
  std::size_t body_limit = 1 << 20;      // bigger bodies: 413
  std::size_t header_limit = 16 * 1024;  // bigger headers: 431
  // To receive a whole request, from its first byte; a connection's first
  // request from the moment the connection is ready (a TLS handshake has
  // this bound of its own before that).
  std::chrono::milliseconds read_timeout{30000};
  // A kept-alive connection's wait for the first byte of its next request.
  std::chrono::milliseconds idle_timeout{60000};
  std::chrono::milliseconds write_timeout{30000};
  std::size_t max_connections = kMaxConnections;  // see max_connections_for
  // Wait before accepting again after accept failed (no descriptor or
  // memory left): the connection stays queued, so retrying at once would
  // fail at once and hold a core.
  std::chrono::milliseconds accept_retry_pause{100};
  std::chrono::seconds shutdown_grace{10};  // wait for requests in flight
  // Told once per answered request, on the thread that answered it, where
  // its access line is written (metrics count there). May be empty.
  RequestObserver on_answered;
  // Told of each request refused because the worker queue was full (on the
  // I/O thread, before its 503 goes out). May be empty.
  std::function<void()> on_refused;
  // Requests that may wait for a worker while every worker is busy. One
  // more is answered at once with 503, `Retry-After: 1` and a JSON detail.
  // Requests answered on the I/O threads (Resolution::runs_inline) never
  // count.
  std::size_t max_queued_requests = 256;
  // On SIGINT or SIGTERM: `on_stop_signal` runs (readiness turns to
  // failing), the listener stays open `drain_period` so that load balancers
  // see the failing probe and move traffic away, then stop(). Replies in
  // the drain period close their connection. A second signal stops at once.
  std::chrono::milliseconds drain_period{0};
  std::function<void()> on_stop_signal;
  // When set, the server takes SIGHUP while it runs and tells this, on the
  // first I/O loop, at each one; it must return at once (hand the work to
  // a thread of its own). Unset: SIGHUP is left as the process has it.
  std::function<void()> on_reload_signal;
};

class Router;

class Server {
 public:
  // Binds and listens at once; throws std::runtime_error with a clear
  // message when the port cannot be bound or the certificate or key cannot
  // be read. `router` answers every request and must outlive the server.
  Server(ServerOptions options, const Router& router);
  ~Server();

  unsigned short port() const;  // the bound port (useful with port 0)

  // Serves until stop() is called; returns when everything has ended.
  void run();
  // Stops accepting, lets requests in flight finish (bounded wait), ends
  // run(). Safe to call from any thread, several times.
  void stop();

  // Requests refused because the worker queue was full, since start.
  std::uint64_t refused_requests() const;
  // Requests waiting for or running on a worker, now.
  std::size_t requests_on_workers() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvanel::http
