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
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/logging_config.h"
#include "http/request_id.h"
#include "http/waiting_connections.h"
#include "http/wire_reply.h"
#include "http/worker_queue.h"

namespace corvanel::http {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

using BeastRequest = bhttp::request<bhttp::string_body>;

// State that every connection shares with the server.
struct Shared {
  ServerOptions options;
  RequestHandler handler;
  InlineCheck runs_inline;
  WorkerQueue workers;
  // Held rather than looked up by name for every access line: a channel
  // lives as long as the process, whatever the log set-up becomes.
  const std::shared_ptr<spdlog::logger> access_log = logging::get_logger(logging::kServerAccessChannel);
  WaitingConnections waiting;  // connections a new one may displace at the cap
  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> in_flight{0};  // requests taken and not yet fully answered
  std::atomic<bool> stopping{false};
  std::atomic<bool> draining{false};  // a stop signal came: replies close their connection
  // Signalled when in_flight drops to zero (stop() waits on it).
  std::mutex idle_mutex;
  std::condition_variable idle;

  Shared(ServerOptions o, RequestHandler h, InlineCheck inline_check)
      : options(std::move(o)), handler(std::move(h)), runs_inline(std::move(inline_check)),
        workers(options.worker_threads, options.max_queued_requests) {}

  // The handler's reply; a failure that escaped it is a 500.
  HttpResponse handle(const HttpRequest& request) const {
    try {
      return handler(request);
    } catch (const std::exception& error) {
      logging::get_logger(logging::kServerErrorChannel)->error("Exception in request handling: {}", error.what());
    } catch (...) {
      logging::get_logger(logging::kServerErrorChannel)->error("Exception in request handling: unknown failure");
    }
    return internal_error_reply();
  }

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

// The request as handlers see it; its body is moved, not copied.
HttpRequest to_request(BeastRequest&& request) {
  HttpRequest out;
  out.method = std::string(request.method_string());
  out.target = std::string(request.target());
  out.headers.reserve(static_cast<std::size_t>(std::distance(request.begin(), request.end())));
  for (const auto& field : request)
    out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  out.body = std::move(request.body());
  return out;
}

// What the server keeps of a request while its reply is being made.
struct Exchange {
  unsigned version = 11;
  bool keep_alive = false;
  bool head = false;       // a HEAD request: the reply goes without its body
  std::string line;        // the request line, for the access line
  std::string request_id;  // echoed in the reply and the access line
  std::string method;      // as the observer is told ("" when unread)
  std::chrono::steady_clock::time_point read_at = std::chrono::steady_clock::now();
};

// A reply as it goes on the wire.
struct WireReply {
  std::string bytes;
  bool close = false;  // the connection ends once it is written
};

// The TLS 1.2 suites offered, best first: ECDHE key exchange (forward
// secrecy) with AES-GCM or ChaCha20-Poly1305 only. No CBC suite (the
// padding-oracle family: Lucky13 and its kin), no static RSA or finite-field
// DHE key exchange.
constexpr const char* kTls12Suites =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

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
class Session : public WaitingConnection {
 public:
  Session(std::shared_ptr<Shared> shared, std::string remote)
      : shared_(std::move(shared)), remote_(std::move(remote)) {}
  ~Session() override {
    shared_->waiting.remove(*this);
    --shared_->connections;
  }

  void displace() override {
    asio::post(derived().stream().get_executor(), [self = derived().shared_from_this()] {
      if (!self->awaiting_request_) return;  // its request started arriving meanwhile
      logging::get_logger(logging::kServerErrorChannel)
          ->debug("Connection {} closed while waiting for a request: the connection cap is reached",
                  self->remote_);
      beast::get_lowest_layer(self->derived().stream()).close();
    });
  }

 protected:
  Derived& derived() { return static_cast<Derived&>(*this); }
  const std::string& remote() const { return remote_; }

  // From now until a request's headers are in, the connection may be
  // displaced by a new one when the cap is reached.
  void await_request() {
    awaiting_request_ = true;
    shared_->waiting.add(*this, derived().shared_from_this());
  }

  // Reads the next request. A connection's first request, or one whose
  // bytes are already buffered (pipelined), is read at once under the read
  // time-out. A kept-alive connection first waits for the next request's
  // first byte under the idle time-out; the read time-out starts with that
  // byte, so that a request trickling in never gets the longer idle bound.
  void do_read() {
    await_request();
    parser_.emplace();
    parser_->body_limit(shared_->options.body_limit);
    parser_->header_limit(static_cast<std::uint32_t>(shared_->options.header_limit));
    if (first_ || buffer_.size() > 0) {
      first_ = false;
      return read_header();
    }
    beast::get_lowest_layer(derived().stream()).expires_after(shared_->options.idle_timeout);
    derived().stream().async_read_some(
        buffer_.prepare(kFirstReadSize),
        [self = derived().shared_from_this()](beast::error_code ec, std::size_t bytes) {
          if (ec == asio::error::eof) ec = bhttp::error::end_of_stream;  // the peer closed between requests
          if (ec) return self->on_header(ec);
          self->buffer_.commit(bytes);
          self->read_header();
        });
  }

 private:
  // What one read takes while waiting for a kept-alive connection's next
  // request: the start of it, the header read takes the rest.
  static constexpr std::size_t kFirstReadSize = 4096;

  // Reads the request's headers within the read time-out (which also bounds
  // its body, read on without re-arming).
  void read_header() {
    beast::get_lowest_layer(derived().stream()).expires_after(shared_->options.read_timeout);
    bhttp::async_read_header(derived().stream(), buffer_, *parser_,
                             [self = derived().shared_from_this()](beast::error_code ec, std::size_t) {
                               self->on_header(ec);
                             });
  }

  // The headers are in (a body announced over the limit has already failed
  // with body_limit). A client that asked "Expect: 100-continue" waits for
  // the interim reply before it sends the body: give it, then read on.
  void on_header(beast::error_code ec) {
    awaiting_request_ = false;
    shared_->waiting.remove(*this);
    if (ec) return on_read(ec);
    if (!parse_buffered_body(ec) || parser_->is_done()) return on_read(ec);
    if (!wants_interim_reply()) return read_body();
    auto interim = std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, 11);
    bhttp::async_write(derived().stream(), *interim,
                       [self = derived().shared_from_this(), interim](beast::error_code ec, std::size_t) {
                         if (ec) return note_socket_error("writing the interim reply", self->remote_, ec);
                         self->read_body();
                       });
  }

  // Most bodies arrive with their headers: they are parsed here from the
  // buffer, without another read operation. False (with `ec` set) when the
  // bytes do not parse or pass the body limit; what is still missing, if
  // anything, is read by read_body.
  bool parse_buffered_body(beast::error_code& ec) {
    while (!parser_->is_done() && buffer_.size() > 0) {
      const std::size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec == bhttp::error::need_more) {
        ec = {};
        return true;
      }
      if (ec) return false;
      if (used == 0) return true;
    }
    return true;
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
      return reply_and_close(detail_reply(413, "Request Entity Too Large"), "-");
    if (ec == bhttp::error::header_limit)
      return reply_and_close(detail_reply(431, "Request Header Fields Too Large"), "-");
    if (ec && is_http_parse_error(ec)) return reply_and_close(detail_reply(400, "Bad Request"), "-");
    if (ec) return note_socket_error("reading a request", remote_, ec);  // the connection just ends

    BeastRequest request = parser_->release();
    beast::get_lowest_layer(derived().stream()).expires_never();
    Exchange exchange;
    exchange.version = request.version();
    exchange.keep_alive = request.keep_alive() && !shared_->stopping && !shared_->draining;
    exchange.head = request.method() == bhttp::verb::head;
    exchange.line = request_line(request.method_string(), request.target(), request.version());
    HttpRequest req = to_request(std::move(request));
    exchange.request_id = request_id_for(req.header(kRequestIdHeader));
    exchange.method = req.method;
    ++shared_->in_flight;

    // A handler that cannot block runs here, on this connection's loop.
    if (shared_->runs_inline && shared_->runs_inline(req))
      return write(finish(exchange, shared_->handle(req)));

    auto self = derived().shared_from_this();
    const bool taken = shared_->workers.try_post([self, req = std::move(req), exchange] {
      auto message = self->finish(exchange, self->shared_->handle(req));
      asio::post(self->derived().stream().get_executor(), [self, message] { self->write(message); });
    });
    if (!taken) {
      if (shared_->options.on_refused) shared_->options.on_refused();
      write(finish(exchange, overloaded_reply()));
    }
  }

  // The access line of a reply, then the reply as it goes out.
  std::shared_ptr<WireReply> finish(const Exchange& exchange, HttpResponse response) {
    log_access(exchange, response.status);
    shared_->observe(exchange.method, response, exchange.read_at);
    const ReplyFraming framing{exchange.version, exchange.keep_alive, exchange.head, exchange.request_id};
    return std::make_shared<WireReply>(WireReply{wire_bytes(response, framing), !exchange.keep_alive});
  }

  // The client, the request line, the status and the request id.
  void log_access(const Exchange& exchange, int status) {
    shared_->access_log->info("{} - \"{}\" {} {}", remote_, exchange.line, status, exchange.request_id);
  }

  void write(std::shared_ptr<WireReply> message) {
    beast::get_lowest_layer(derived().stream()).expires_after(shared_->options.write_timeout);
    asio::async_write(derived().stream(), asio::buffer(message->bytes),
                       [self = derived().shared_from_this(), message](beast::error_code ec, std::size_t) {
                         self->shared_->request_done();
                         if (ec) return note_socket_error("writing a reply", self->remote_, ec);
                         if (message->close || self->shared_->stopping) return self->derived().do_eof();
                         self->do_read();
                       });
  }

  // Replies to a request that could not be read, then closes.
  void reply_and_close(HttpResponse response, const std::string& line) {
    Exchange exchange;
    exchange.line = line;
    exchange.request_id = new_request_id();
    ++shared_->in_flight;
    write(finish(exchange, std::move(response)));
  }

  std::shared_ptr<Shared> shared_;
  std::string remote_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  bool first_ = true;
  bool awaiting_request_ = false;  // on this connection's loop only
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
      self->await_request();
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
  std::chrono::milliseconds handshake_timeout_;
};

}  // namespace

std::size_t max_connections_for(std::uint64_t descriptor_limit) {
  const std::uint64_t reserve = std::min(kDescriptorReserve, descriptor_limit / 2);
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(descriptor_limit - reserve, kMaxConnections));
}

class Server::Impl {
 public:
  Impl(ServerOptions options, RequestHandler handler, InlineCheck runs_inline)
      : shared_(std::make_shared<Shared>(std::move(options), std::move(handler), std::move(runs_inline))),
        loops_(make_loops(shared_->options.io_threads)),
        tls_(asio::ssl::context::tls_server),
        acceptor_(asio::make_strand(*loops_.front())),
        accept_pause_(acceptor_.get_executor()),
        drain_timer_(acceptor_.get_executor()),
        signals_(acceptor_.get_executor()) {
    if (shared_->options.tls) configure_tls();
    listen();
  }

  ~Impl() {
    std::lock_guard lock(stopper_mutex_);
    if (stopper_.joinable()) stopper_.join();
  }

  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  std::uint64_t refused_requests() const { return shared_->workers.refused(); }
  std::size_t requests_on_workers() const { return shared_->workers.taken(); }

  void run() {
    signals_.add(SIGINT);
    signals_.add(SIGTERM);
    wait_for_signal();
    do_accept();
    for (auto& loop : loops_) keep_running_.push_back(asio::make_work_guard(*loop));
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < loops_.size(); ++i) threads.emplace_back([this, i] { loops_[i]->run(); });
    loops_.front()->run();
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
      drain_timer_.cancel();
      signals_.cancel(ec);
    });
    // Requests in flight finish within the grace period; then the I/O
    // threads stop, ending idle keep-alive connections.
    std::lock_guard lock(stopper_mutex_);
    stopper_ = std::thread([this] {
      shared_->wait_idle(std::chrono::steady_clock::now() + shared_->options.shutdown_grace);
      for (auto& loop : loops_) loop->stop();
    });
  }

 private:
  // Signal, drain timer and acceptor handlers all run on the acceptor's strand.
  void wait_for_signal() {
    signals_.async_wait([this](beast::error_code ec, int signal) {
      if (!ec) on_stop_signal(signal);
    });
  }

  // The first stop signal turns readiness off and starts the drain period
  // (or stops at once without one); a second one stops at once.
  void on_stop_signal(int signal) {
    const bool first = !shared_->draining.exchange(true);
    if (first && shared_->options.on_stop_signal) shared_->options.on_stop_signal();
    const auto drain = shared_->options.drain_period;
    if (!first || drain.count() <= 0) return stop();
    logging::get_logger(logging::kServerChannel)
        ->info("Stop signal ({}): draining for {:g} s (readiness fails, the listener stays open), "
               "then stopping; a second signal stops at once",
               signal == SIGTERM ? "SIGTERM" : "SIGINT", static_cast<double>(drain.count()) / 1000.0);
    drain_timer_.expires_after(drain);
    drain_timer_.async_wait([this](beast::error_code ec) {
      if (!ec) stop();
    });
    wait_for_signal();
  }

  // The common "intermediate" server profile: TLS 1.2 and 1.3 only; under
  // TLS 1.2 only ECDHE key exchange with AEAD suites (kTls12Suites), chosen
  // in the server's order; TLS 1.3 with the library's own suites, all AEAD.
  void configure_tls() {
    const auto& o = shared_->options;
    tls_.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                     asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                     asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
    SSL_CTX_set_options(tls_.native_handle(), SSL_OP_CIPHER_SERVER_PREFERENCE);
    if (SSL_CTX_set_cipher_list(tls_.native_handle(), kTls12Suites) != 1)
      throw std::runtime_error(std::string("the TLS library accepts none of the TLS 1.2 suites ") +
                               kTls12Suites);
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
    asio::io_context& loop = *loops_[next_loop_++ % loops_.size()];
    acceptor_.async_accept(loop.get_executor(), [this](beast::error_code ec, tcp::socket socket) {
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

  // Past the cap, a new connection displaces the one that has waited
  // longest for a request; with none waiting it is closed at once. Displaced
  // connections close on their own threads a moment later, so the count may
  // pass the cap by kDisplacementSlack while they do, never more.
  void accept(tcp::socket socket) {
    const auto cap = shared_->options.max_connections;
    bool admitted = !shared_->stopping && shared_->connections < cap;
    if (!admitted && !shared_->stopping && shared_->connections < cap + kDisplacementSlack) {
      if (auto oldest = shared_->waiting.take_oldest()) {
        oldest->displace();
        admitted = true;
      }
    }
    if (!admitted) {
      beast::error_code ignored;
      socket.close(ignored);
      return;
    }
    beast::error_code ec;
    auto peer = socket.remote_endpoint(ec);
    std::string remote = ec ? "-" : peer.address().to_string() + ":" + std::to_string(peer.port());
    ++shared_->connections;
    if (shared_->options.tls)
      start(std::make_shared<TlsSession>(std::move(socket), tls_, shared_, remote));
    else
      start(std::make_shared<PlainSession>(std::move(socket), shared_, remote));
  }

  // Listed as waiting here, on the acceptor's strand, so that the list is
  // in the order connections came (their own loops start them in any order).
  template <class S>
  void start(std::shared_ptr<S> session) {
    shared_->waiting.add(*session, session);
    session->start();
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
      tcp::socket socket(*loops.back());
    }
    return loops;
  }

  std::shared_ptr<Shared> shared_;
  std::vector<std::unique_ptr<asio::io_context>> loops_;
  // Keep each loop running while it has no connection; stop() ends them.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep_running_;
  std::size_t next_loop_ = 0;  // the loop of the next connection; on the acceptor's strand
  asio::ssl::context tls_;
  tcp::acceptor acceptor_;
  asio::steady_timer accept_pause_;  // between failed accepts
  std::size_t failed_accepts_ = 0;   // in the current run of failures
  asio::steady_timer drain_timer_;   // from the first stop signal to stop()
  asio::signal_set signals_;
  std::mutex stopper_mutex_;
  std::thread stopper_;  // waits for requests in flight, then stops the I/O
};

Server::Server(ServerOptions options, RequestHandler handler, InlineCheck runs_inline)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handler), std::move(runs_inline))) {}
Server::~Server() = default;
unsigned short Server::port() const { return impl_->port(); }
void Server::run() { impl_->run(); }
void Server::stop() { impl_->stop(); }
std::uint64_t Server::refused_requests() const { return impl_->refused_requests(); }
std::size_t Server::requests_on_workers() const { return impl_->requests_on_workers(); }

}  // namespace corvanel::http
