#include "http/server.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/logging_config.h"

namespace corvanel::http {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

using BeastRequest = bhttp::request<bhttp::string_body>;
using BeastResponse = bhttp::response<bhttp::string_body>;

// State that every connection shares with the server.
struct Shared {
  ServerOptions options;
  RequestHandler handler;
  asio::thread_pool workers;
  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> in_flight{0};  // requests taken and not yet fully answered
  std::atomic<bool> stopping{false};
  // Signalled when in_flight drops to zero (stop() waits on it).
  std::mutex idle_mutex;
  std::condition_variable idle;

  Shared(ServerOptions o, RequestHandler h)
      : options(std::move(o)), handler(std::move(h)), workers(options.worker_threads) {}

  // A request's reply is written, or failed to be.
  void request_done() {
    if (--in_flight == 0) {
      // Under the mutex: a waiter between its check and its wait still hears it.
      std::lock_guard lock(idle_mutex);
      idle.notify_all();
    }
  }

  // Tells the observer, if any, of an answered request; its failure is
  // logged and the reply goes on.
  void observe(std::string_view method, const HttpResponse& response,
               std::chrono::steady_clock::time_point read_at) {
    if (!options.on_answered) return;
    try {
      options.on_answered({method, response.route, response.status,
                           std::chrono::steady_clock::now() - read_at});
    } catch (const std::exception& error) {
      logging::get_logger(logging::kServerErrorChannel)->error("Request observer failed: {}", error.what());
    }
  }

  // Waits until no request is in flight or `deadline` passes.
  void wait_idle(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(idle_mutex);
    idle.wait_until(lock, deadline, [this] { return in_flight == 0; });
  }
};

HttpRequest to_request(const BeastRequest& request) {
  HttpRequest out;
  out.method = std::string(request.method_string());
  out.target = std::string(request.target());
  for (const auto& field : request)
    out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  out.body = request.body();
  return out;
}

std::shared_ptr<BeastResponse> to_beast(const HttpResponse& response, unsigned version,
                                        bool keep_alive) {
  auto out = std::make_shared<BeastResponse>(static_cast<bhttp::status>(response.status), version);
  if (!response.content_type.empty()) out->set(bhttp::field::content_type, response.content_type);
  for (const auto& [name, value] : response.headers) out->insert(name, value);
  out->body() = response.body;
  out->keep_alive(keep_alive);
  out->prepare_payload();
  return out;
}

HttpResponse plain_error(int status, const std::string& detail) {
  HttpResponse response;
  response.status = status;
  response.body = "{\"detail\":\"" + detail + "\"}";
  return response;
}

// A connection that ends on a socket error (a time-out, a reset, a failed
// TLS handshake) is normal traffic for a server: noted at debug level on the
// error channel, for hunting a client's trouble, never above. The ends that
// are no error (the peer's end of stream, our own cancel at stop) are not.
void note_socket_error(const char* step, const std::string& remote, const beast::error_code& ec) {
  if (ec == bhttp::error::end_of_stream || ec == asio::error::operation_aborted) return;
  logging::get_logger(logging::kServerErrorChannel)
      ->debug("Connection {} ended while {}: {}", remote, step, ec.message());
}

bool is_http_parse_error(const beast::error_code& ec) {
  return ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category();
}

// One connection. Derived supplies stream() and do_eof() (plain or TLS).
template <class Derived>
class Session {
 public:
  Session(std::shared_ptr<Shared> shared, std::string remote)
      : shared_(std::move(shared)), remote_(std::move(remote)) {}
  ~Session() { --shared_->connections; }

 protected:
  Derived& derived() { return static_cast<Derived&>(*this); }
  const std::string& remote() const { return remote_; }

  void do_read() {
    parser_.emplace();
    parser_->body_limit(shared_->options.body_limit);
    parser_->header_limit(static_cast<std::uint32_t>(shared_->options.header_limit));
    beast::get_lowest_layer(derived().stream())
        .expires_after(first_ ? shared_->options.read_timeout : shared_->options.idle_timeout);
    first_ = false;
    bhttp::async_read_header(derived().stream(), buffer_, *parser_,
                             [self = derived().shared_from_this()](beast::error_code ec, std::size_t) {
                               self->on_header(ec);
                             });
  }

 private:
  // The headers are in (a body announced over the limit has already failed
  // with body_limit). A client that asked "Expect: 100-continue" waits for
  // the interim reply before it sends the body: give it, then read on.
  void on_header(beast::error_code ec) {
    if (ec) return on_read(ec);
    if (!wants_interim_reply()) return read_body();
    auto interim = std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, 11);
    bhttp::async_write(derived().stream(), *interim,
                       [self = derived().shared_from_this(), interim](beast::error_code ec, std::size_t) {
                         if (ec) return note_socket_error("writing the interim reply", self->remote_, ec);
                         self->read_body();
                       });
  }

  // HTTP/1.1 requests with a body still to come that expect 100-continue
  // (an HTTP/1.0 client never gets an interim reply).
  bool wants_interim_reply() const {
    const auto& header = parser_->get();
    return header.version() >= 11 && !parser_->is_done() &&
           beast::iequals(header[bhttp::field::expect], "100-continue");
  }

  void read_body() {
    bhttp::async_read(derived().stream(), buffer_, *parser_,
                      [self = derived().shared_from_this()](beast::error_code ec, std::size_t) {
                        self->on_read(ec);
                      });
  }

  void on_read(beast::error_code ec) {
    if (ec == bhttp::error::end_of_stream) return derived().do_eof();
    if (ec == bhttp::error::body_limit)
      return reply_and_close(plain_error(413, "Request Entity Too Large"), "-");
    if (ec == bhttp::error::header_limit)
      return reply_and_close(plain_error(431, "Request Header Fields Too Large"), "-");
    if (ec && is_http_parse_error(ec)) return reply_and_close(plain_error(400, "Bad Request"), "-");
    if (ec) return note_socket_error("reading a request", remote_, ec);  // the connection just ends

    BeastRequest request = parser_->release();
    beast::get_lowest_layer(derived().stream()).expires_never();
    const unsigned version = request.version();
    const bool keep_alive = request.keep_alive() && !shared_->stopping;
    std::string line = std::string(request.method_string()) + " " + std::string(request.target()) +
                       " HTTP/" + std::to_string(version / 10) + "." + std::to_string(version % 10);
    ++shared_->in_flight;
    const auto read_at = std::chrono::steady_clock::now();
    asio::post(shared_->workers, [self = derived().shared_from_this(), req = to_request(request),
                                  version, keep_alive, line = std::move(line), read_at]() {
      HttpResponse response;
      try {
        response = self->shared_->handler(req);
      } catch (const std::exception& error) {
        logging::get_logger(logging::kServerErrorChannel)->error("Exception in request handling: {}", error.what());
        response = internal_error_reply();
      }
      self->log_access(line, response.status);
      self->shared_->observe(req.method, response, read_at);
      auto message = to_beast(response, version, keep_alive);
      asio::post(self->derived().stream().get_executor(),
                 [self, message] { self->write(message); });
    });
  }

  void log_access(const std::string& line, int status) {
    logging::get_logger(logging::kServerAccessChannel)->info("{} - \"{}\" {}", remote_, line, status);
  }

  void write(std::shared_ptr<BeastResponse> message) {
    beast::get_lowest_layer(derived().stream()).expires_after(shared_->options.write_timeout);
    bhttp::async_write(derived().stream(), *message,
                       [self = derived().shared_from_this(), message](beast::error_code ec, std::size_t) {
                         self->shared_->request_done();
                         if (ec) return note_socket_error("writing a reply", self->remote_, ec);
                         if (message->need_eof() || self->shared_->stopping) return self->derived().do_eof();
                         self->do_read();
                       });
  }

  // Replies to a request that could not be read, then closes.
  void reply_and_close(HttpResponse response, const std::string& line) {
    log_access(line, response.status);
    shared_->observe("", response, std::chrono::steady_clock::now());
    ++shared_->in_flight;
    write(to_beast(response, 11, false));
  }

  std::shared_ptr<Shared> shared_;
  std::string remote_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  bool first_ = true;
};

class PlainSession : public Session<PlainSession>,
                     public std::enable_shared_from_this<PlainSession> {
 public:
  PlainSession(tcp::socket&& socket, std::shared_ptr<Shared> shared, std::string remote)
      : Session(std::move(shared), std::move(remote)), stream_(std::move(socket)) {}

  beast::tcp_stream& stream() { return stream_; }

  void start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->do_read(); });
  }

  void do_eof() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

 private:
  friend class Session<PlainSession>;
  beast::tcp_stream stream_;
};

class TlsSession : public Session<TlsSession>, public std::enable_shared_from_this<TlsSession> {
 public:
  TlsSession(tcp::socket&& socket, asio::ssl::context& tls, std::shared_ptr<Shared> shared,
             std::string remote)
      : Session(shared, std::move(remote)), stream_(std::move(socket), tls),
        handshake_timeout_(shared->options.read_timeout) {}

  beast::ssl_stream<beast::tcp_stream>& stream() { return stream_; }

  void start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      beast::get_lowest_layer(self->stream_).expires_after(self->handshake_timeout_);
      self->stream_.async_handshake(asio::ssl::stream_base::server,
                                    [self](beast::error_code ec) {
                                      if (ec) return note_socket_error("in the TLS handshake", self->remote(), ec);
                                      self->do_read();
                                    });
    });
  }

  void do_eof() {
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
    stream_.async_shutdown([self = shared_from_this()](beast::error_code) {});
  }

 private:
  beast::ssl_stream<beast::tcp_stream> stream_;
  std::chrono::seconds handshake_timeout_;
};

}  // namespace

std::size_t max_connections_for(std::uint64_t descriptor_limit) {
  const std::uint64_t reserve = std::min(kDescriptorReserve, descriptor_limit / 2);
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(descriptor_limit - reserve, kMaxConnections));
}

class Server::Impl {
 public:
  Impl(ServerOptions options, RequestHandler handler)
      : shared_(std::make_shared<Shared>(std::move(options), std::move(handler))),
        ioc_(shared_->options.io_threads),
        tls_(asio::ssl::context::tls_server),
        acceptor_(asio::make_strand(ioc_)),
        accept_pause_(acceptor_.get_executor()),
        signals_(ioc_) {
    if (shared_->options.tls) configure_tls();
    listen();
  }

  ~Impl() {
    std::lock_guard lock(stopper_mutex_);
    if (stopper_.joinable()) stopper_.join();
  }

  unsigned short port() const { return acceptor_.local_endpoint().port(); }

  void run() {
    signals_.add(SIGINT);
    signals_.add(SIGTERM);
    signals_.async_wait([this](beast::error_code ec, int) {
      if (!ec) stop();
    });
    do_accept();
    std::vector<std::thread> threads;
    for (int i = 1; i < shared_->options.io_threads; ++i) threads.emplace_back([this] { ioc_.run(); });
    ioc_.run();
    for (auto& t : threads) t.join();
    shared_->workers.join();
    std::lock_guard lock(stopper_mutex_);
    if (stopper_.joinable()) stopper_.join();
  }

  void stop() {
    if (shared_->stopping.exchange(true)) return;
    asio::post(acceptor_.get_executor(), [this] {
      beast::error_code ec;
      acceptor_.close(ec);
      accept_pause_.cancel();
      signals_.cancel(ec);
    });
    // Requests in flight finish within the grace period; then the I/O
    // threads stop, ending idle keep-alive connections.
    std::lock_guard lock(stopper_mutex_);
    stopper_ = std::thread([this] {
      shared_->wait_idle(std::chrono::steady_clock::now() + shared_->options.shutdown_grace);
      ioc_.stop();
    });
  }

 private:
  void configure_tls() {
    const auto& o = shared_->options;
    tls_.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                     asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                     asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
    try {
      tls_.use_certificate_chain_file(o.certfile);
    } catch (const std::exception& error) {
      throw std::runtime_error("cannot read the SSL certificate file '" + o.certfile +
                               "' (ssl_certfile): " + error.what());
    }
    try {
      tls_.use_private_key_file(o.keyfile, asio::ssl::context::pem);
    } catch (const std::exception& error) {
      throw std::runtime_error("cannot read the SSL key file '" + o.keyfile +
                               "' (ssl_keyfile): " + error.what());
    }
  }

  void listen() {
    const auto& o = shared_->options;
    beast::error_code ec;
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

  // Accept handlers and the retry timer run on the acceptor's strand.
  void do_accept() {
    acceptor_.async_accept(asio::make_strand(ioc_), [this](beast::error_code ec, tcp::socket socket) {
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

  // After a failed accept (EMFILE, ENFILE, ENOMEM...) the connection is
  // still queued: accept again after a pause, not at once. The first
  // failure of a run is logged, not every retry.
  void pause_accepting(const beast::error_code& ec) {
    if (failed_accepts_++ == 0)
      logging::get_logger(logging::kServerErrorChannel)
          ->error("Cannot accept a connection: {}; trying again every {} ms", ec.message(),
                  shared_->options.accept_retry_pause.count());
    accept_pause_.expires_after(shared_->options.accept_retry_pause);
    accept_pause_.async_wait([this](beast::error_code wait_ec) {
      if (wait_ec || !acceptor_.is_open()) return;
      do_accept();
    });
  }

  void accept(tcp::socket socket) {
    if (shared_->stopping || shared_->connections >= shared_->options.max_connections) {
      beast::error_code ignored;
      socket.close(ignored);
      return;
    }
    beast::error_code ec;
    auto peer = socket.remote_endpoint(ec);
    std::string remote = ec ? "-" : peer.address().to_string() + ":" + std::to_string(peer.port());
    ++shared_->connections;
    if (shared_->options.tls)
      std::make_shared<TlsSession>(std::move(socket), tls_, shared_, remote)->start();
    else
      std::make_shared<PlainSession>(std::move(socket), shared_, remote)->start();
  }

  std::shared_ptr<Shared> shared_;
  asio::io_context ioc_;
  asio::ssl::context tls_;
  tcp::acceptor acceptor_;
  asio::steady_timer accept_pause_;  // between failed accepts
  std::size_t failed_accepts_ = 0;   // in the current run of failures
  asio::signal_set signals_;
  std::mutex stopper_mutex_;
  std::thread stopper_;  // waits for requests in flight, then stops the I/O
};

Server::Server(ServerOptions options, RequestHandler handler)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handler))) {}
Server::~Server() = default;
unsigned short Server::port() const { return impl_->port(); }
void Server::run() { impl_->run(); }
void Server::stop() { impl_->stop(); }

}  // namespace corvanel::http
