#pragma once
// The listening socket of a server: accepts connections and hands each to
// an I/O loop in turn; backs off after a failed accept; holds the
// connection cap, displacing the connection that has waited longest for a
// request when the cap is reached. Internal to the server (server.cpp).
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <cstddef>
#include <memory>
#include <vector>

namespace corvanel::http {

struct ServerState;

class Listener {
 public:
  using Executor = boost::asio::any_io_executor;

  // Binds and listens at once on the address and port of the options;
  // throws std::runtime_error naming the address, the port and the step
  // that failed. Connections go to `loops` in turn (the first one also
  // runs the acceptor); with `tls`, they are TLS connections. `loops` and
  // `tls` must outlive the listener.
  Listener(const std::vector<std::unique_ptr<boost::asio::io_context>>& loops,
           std::shared_ptr<ServerState> state, boost::asio::ssl::context* tls);

  unsigned short port() const;  // the bound port
  // The acceptor's strand, where every handler of the listener runs.
  Executor executor() { return acceptor_.get_executor(); }

  // Begins accepting (the handlers run on executor()).
  void start();
  // Stops accepting and closes the socket; on executor() only.
  void close();

 private:
  void do_accept();
  void pause_accepting(const boost::system::error_code& ec);
  void accept(boost::asio::ip::tcp::socket socket);

  const std::vector<std::unique_ptr<boost::asio::io_context>>& loops_;
  std::shared_ptr<ServerState> state_;
  boost::asio::ssl::context* tls_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer accept_pause_;  // between failed accepts
  std::size_t failed_accepts_ = 0;          // in the current run of failures
  std::size_t next_loop_ = 0;               // the loop of the next connection
};

}  // namespace corvanel::http
