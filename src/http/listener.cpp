#include "http/listener.h"

#include <spdlog/spdlog.h>

#include <string>

#include "core/logging_config.h"
#include "http/server_state.h"
#include "http/session.h"

namespace corvanel::http {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

Listener::Listener(const std::vector<std::unique_ptr<asio::io_context>>& loops,
                   std::shared_ptr<ServerState> state, asio::ssl::context* tls)
    : loops_(loops),
      state_(std::move(state)),
      tls_(tls),
      acceptor_(asio::make_strand(*loops.front())),
      accept_pause_(acceptor_.get_executor()) {
  const auto& o = state_->options;
  error_code ec;
  auto address = asio::ip::make_address(o.address, ec);
  if (ec) throw std::runtime_error("invalid listening address '" + o.address + "'");
  tcp::endpoint endpoint(address, o.port);
  auto fail = [&](const char* what) {
    throw std::runtime_error(std::string("cannot listen on ") + o.address + ":" +
                             std::to_string(o.port) + " (" + what + "): " + ec.message());
  };
  acceptor_.open(endpoint.protocol(), ec);
  if (ec) fail("open");
  acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  acceptor_.bind(endpoint, ec);
  if (ec) fail("bind");
  acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) fail("listen");
}

unsigned short Listener::port() const { return acceptor_.local_endpoint().port(); }

void Listener::start() { do_accept(); }

void Listener::close() {
  error_code ec;
  acceptor_.close(ec);
  accept_pause_.cancel();
}

void Listener::do_accept() {
  asio::io_context& loop = *loops_[next_loop_++ % loops_.size()];
  acceptor_.async_accept(loop.get_executor(), [this](error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (ec) return pause_accepting(ec);
    if (failed_accepts_ > 0) {
      logging::get_logger(logging::kServerErrorChannel)
          ->warn("Accepting connections again after {} failed attempts", failed_accepts_);
      failed_accepts_ = 0;
    }
    accept(std::move(socket));
    do_accept();
  });
}

// After a failed accept (EMFILE, ENFILE, ENOMEM...) the connection is still
// queued: accept again after a pause, not at once (it would fail at once and
// hold a core). The first failure of a run is logged, not every retry.
void Listener::pause_accepting(const error_code& ec) {
  if (failed_accepts_++ == 0)
    logging::get_logger(logging::kServerErrorChannel)
        ->error("Cannot accept a connection: {}; trying again every {} ms", ec.message(),
                state_->options.accept_retry_pause.count());
  accept_pause_.expires_after(state_->options.accept_retry_pause);
  accept_pause_.async_wait([this](error_code wait_ec) {
    if (wait_ec || !acceptor_.is_open()) return;
    do_accept();
  });
}

// Past the cap, a new connection displaces the one that has waited longest
// for a request; with none waiting it is closed at once. Displaced
// connections close on their own threads a moment later, so the count may
// pass the cap by kDisplacementSlack while they do, never more.
void Listener::accept(tcp::socket socket) {
  const auto cap = state_->options.max_connections;
  bool admitted = !state_->stopping && state_->connections < cap;
  if (!admitted && !state_->stopping && state_->connections < cap + kDisplacementSlack) {
    if (auto oldest = state_->waiting.take_oldest()) {
      oldest->displace();
      admitted = true;
    }
  }
  if (!admitted) {
    error_code ignored;
    socket.close(ignored);
    return;
  }
  error_code ec;
  auto peer = socket.remote_endpoint(ec);
  std::string remote = ec ? "-" : peer.address().to_string() + ":" + std::to_string(peer.port());
  ++state_->connections;
  start_session(std::move(socket), state_, tls_, std::move(remote));
}

}  // namespace corvanel::http
