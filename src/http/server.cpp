#include "http/server.h"

#include <spdlog/spdlog.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include "core/logging_config.h"
#include "http/listener.h"
#include "http/server_state.h"
#include "http/session.h"

namespace corvanel::http {
namespace asio = boost::asio;
using error_code = boost::system::error_code;

std::size_t max_connections_for(std::uint64_t descriptor_limit) {
  const std::uint64_t reserve = std::min(kDescriptorReserve, descriptor_limit / 2);
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(descriptor_limit - reserve, kMaxConnections));
}

// The server's life: its loops and threads, the stop signals and the drain
// period, and the stop that waits for requests in flight.
class Server::Impl {
 public:
  Impl(ServerOptions options, const Router& router)
      : state_(std::make_shared<ServerState>(std::move(options), router)),
        loops_(make_loops(state_->options.io_threads)),
        tls_(make_tls(state_->options)),
        listener_(loops_, state_, state_->options.tls ? &tls_ : nullptr),
        drain_timer_(listener_.executor()),
        signals_(listener_.executor()),
        reload_signals_(listener_.executor()) {}

  ~Impl() {
    std::lock_guard lock(stopper_mutex_);
    if (stopper_.joinable()) stopper_.join();
  }

  unsigned short port() const { return listener_.port(); }
  std::uint64_t refused_requests() const { return state_->workers.refused(); }
  std::size_t requests_on_workers() const { return state_->workers.taken(); }

  void run() {
    signals_.add(SIGINT);
    signals_.add(SIGTERM);
    wait_for_signal();
    if (state_->options.on_reload_signal) {
      reload_signals_.add(SIGHUP);
      wait_for_reload_signal();
    }
    listener_.start();
    for (auto& loop : loops_) keep_running_.push_back(asio::make_work_guard(*loop));
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < loops_.size(); ++i)
      threads.emplace_back([this, i] { loops_[i]->run(); });
    loops_.front()->run();
    for (auto& t : threads) t.join();
    state_->workers.join();
    std::lock_guard lock(stopper_mutex_);
    if (stopper_.joinable()) stopper_.join();
  }

  void stop() {
    if (state_->stopping.exchange(true)) return;
    asio::post(listener_.executor(), [this] {
      error_code ec;
      listener_.close();
      drain_timer_.cancel();
      signals_.cancel(ec);
      reload_signals_.cancel(ec);
    });
    // Requests in flight finish within the grace period; then the I/O
    // threads stop, ending idle keep-alive connections.
    std::lock_guard lock(stopper_mutex_);
    stopper_ = std::thread([this] {
      state_->wait_idle(std::chrono::steady_clock::now() + state_->options.shutdown_grace);
      for (auto& loop : loops_) loop->stop();
    });
  }

 private:
  // Signal and drain timer handlers run on the listener's strand.
  void wait_for_signal() {
    signals_.async_wait([this](error_code ec, int signal) {
      if (!ec) on_stop_signal(signal);
    });
  }

  void wait_for_reload_signal() {
    reload_signals_.async_wait([this](error_code ec, int) {
      if (ec) return;
      state_->options.on_reload_signal();
      wait_for_reload_signal();
    });
  }

  // The first stop signal turns readiness off and starts the drain period
  // (or stops at once without one); a second one stops at once.
  void on_stop_signal(int signal) {
    const bool first = !state_->draining.exchange(true);
    if (first && state_->options.on_stop_signal) state_->options.on_stop_signal();
    const auto drain = state_->options.drain_period;
    if (!first || drain.count() <= 0) return stop();
    logging::get_logger(logging::kServerChannel)
        ->info(
            "Stop signal ({}): draining for {:g} s (readiness fails, the listener stays open), "
            "then stopping; a second signal stops at once",
            signal == SIGTERM ? "SIGTERM" : "SIGINT", static_cast<double>(drain.count()) / 1000.0);
    drain_timer_.expires_after(drain);
    drain_timer_.async_wait([this](error_code ec) {
      if (!ec) stop();
    });
    wait_for_signal();
  }

  // The TLS context, set up when the options ask for TLS: a certificate or
  // key that cannot be read fails here, before the port is bound.
  static asio::ssl::context make_tls(const ServerOptions& options) {
    asio::ssl::context tls(asio::ssl::context::tls_server);
    if (options.tls) configure_server_tls(tls, options);
    return tls;
  }

  // One event loop per I/O thread, each run by that thread alone. A
  // connection stays on the loop it was accepted on, taken in turn, for its
  // whole life: its handlers run one after another without a strand, and
  // never wake or wait for another I/O thread (a loop shared by several
  // threads passes every completion through one lock and wakes idle threads
  // for it, which costs more than a small request itself). Other threads
  // (workers, the acceptor) only post to a connection's loop. The first loop
  // also runs the acceptor, the signals and the timers.
  static std::vector<std::unique_ptr<asio::io_context>> make_loops(int threads) {
    std::vector<std::unique_ptr<asio::io_context>> loops;
    for (int i = 0; i < std::max(threads, 1); ++i) {
      loops.push_back(std::make_unique<asio::io_context>(1));
      // A loop opens its event descriptors with its first socket or timer:
      // open them now, while descriptors are certain to be had, rather
      // than at a first connection that may come when none is left.
      asio::steady_timer timer(*loops.back());
      asio::ip::tcp::socket socket(*loops.back());
    }
    return loops;
  }

  std::shared_ptr<ServerState> state_;
  std::vector<std::unique_ptr<asio::io_context>> loops_;
  // Keep each loop running while it has no connection; stop() ends them.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep_running_;
  asio::ssl::context tls_;
  Listener listener_;
  asio::steady_timer drain_timer_;  // from the first stop signal to stop()
  asio::signal_set signals_;
  asio::signal_set reload_signals_;  // SIGHUP, when the options ask for it
  std::mutex stopper_mutex_;
  std::thread stopper_;  // waits for requests in flight, then stops the I/O
};

Server::Server(ServerOptions options, const Router& router)
    : impl_(std::make_unique<Impl>(std::move(options), router)) {}
Server::~Server() = default;
unsigned short Server::port() const { return impl_->port(); }
void Server::run() { impl_->run(); }
void Server::stop() { impl_->stop(); }
std::uint64_t Server::refused_requests() const { return impl_->refused_requests(); }
std::size_t Server::requests_on_workers() const { return impl_->requests_on_workers(); }

}  // namespace corvanel::http
