#include "http/session.h"

#include <spdlog/spdlog.h>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <iterator>
#include <optional>
#include <stdexcept>

#include "core/logging_config.h"
#include "http/request_id.h"
#include "http/request_times.h"
#include "http/router.h"
#include "http/server_state.h"
#include "http/wire_reply.h"
#include "platform/metrics/model_time.h"
#include "platform/tracing/trace_context.h"

namespace corvanel::http {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

using BeastRequest = bhttp::request<bhttp::string_body>;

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
  bool head = false;            // a HEAD request: the reply goes without its body
  std::string line;             // the request line, for the access line
  std::string request_id;       // echoed in the reply and the access line
  std::string method;           // as the observer is told ("" when unread)
  std::string_view route;       // as the observer is told; lives as long as the router
  tracing::TraceContext trace;  // written in the access line
  std::chrono::steady_clock::time_point read_at = std::chrono::steady_clock::now();
  // When a worker took the request (read_at for a request answered on its
  // connection's loop), and the seconds its model calls took.
  std::optional<std::chrono::steady_clock::time_point> worker_at;
  double model_seconds = 0;
};

// A reply as it goes on the wire.
struct WireReply {
  std::string bytes;
  bool close = false;  // the connection ends once it is written
};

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
  Session(std::shared_ptr<ServerState> state, std::string remote)
      : state_(std::move(state)), remote_(std::move(remote)) {}
  ~Session() override {
    state_->waiting.remove(*this);
    --state_->connections;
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
    state_->waiting.add(*this, derived().shared_from_this());
  }

  // Reads the next request. A connection's first request, or one whose
  // bytes are already buffered (pipelined), is read at once under the read
  // time-out. A kept-alive connection first waits for the next request's
  // first byte under the idle time-out; the read time-out starts with that
  // byte, so that a request trickling in never gets the longer idle bound.
  void do_read() {
    await_request();
    parser_.emplace();
    parser_->body_limit(state_->options.body_limit);
    parser_->header_limit(static_cast<std::uint32_t>(state_->options.header_limit));
    if (first_ || buffer_.size() > 0) {
      first_ = false;
      return read_header();
    }
    beast::get_lowest_layer(derived().stream()).expires_after(state_->options.idle_timeout);
    derived().stream().async_read_some(
        buffer_.prepare(kFirstReadSize),
        [self = derived().shared_from_this()](beast::error_code ec, std::size_t bytes) {
          if (ec == asio::error::eof)
            ec = bhttp::error::end_of_stream;  // the peer closed between requests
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
    beast::get_lowest_layer(derived().stream()).expires_after(state_->options.read_timeout);
    bhttp::async_read_header(derived().stream(), buffer_, *parser_,
                             [self = derived().shared_from_this()](
                                 beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  // The headers are in (a body announced over the limit has already failed
  // with body_limit). A client that asked "Expect: 100-continue" waits for
  // the interim reply before it sends the body: give it, then read on.
  void on_header(beast::error_code ec) {
    awaiting_request_ = false;
    state_->waiting.remove(*this);
    if (ec) return on_read(ec);
    if (!parse_buffered_body(ec) || parser_->is_done()) return on_read(ec);
    if (!wants_interim_reply()) return read_body();
    auto interim =
        std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, 11);
    bhttp::async_write(
        derived().stream(), *interim,
        [self = derived().shared_from_this(), interim](beast::error_code write_error, std::size_t) {
          if (write_error)
            return note_socket_error("writing the interim reply", self->remote_, write_error);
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
    if (ec && is_http_parse_error(ec))
      return reply_and_close(detail_reply(400, "Bad Request"), "-");
    if (ec) return note_socket_error("reading a request", remote_, ec);  // the connection just ends

    BeastRequest request = parser_->release();
    beast::get_lowest_layer(derived().stream()).expires_never();
    Exchange exchange;
    exchange.version = request.version();
    exchange.keep_alive = request.keep_alive() && !state_->stopping && !state_->draining;
    exchange.head = request.method() == bhttp::verb::head;
    exchange.line = request_line(request.method_string(), request.target(), request.version());
    HttpRequest req = to_request(std::move(request));
    exchange.request_id = request_id_for(req.header(kRequestIdHeader));
    exchange.trace = tracing::continue_or_start(req.header(tracing::kTraceParentHeader));
    req.outbound_traceparent = exchange.trace.traceparent();
    exchange.method = req.method;
    ++state_->in_flight;

    // Where the request goes, found once. What cannot block is answered
    // here, on this connection's loop; a route that may block goes to a
    // worker with its route in hand.
    Resolution resolution = resolve(req);
    exchange.route = resolution.name;
    if (!resolution.route) return write(finish(exchange, *resolution.reply));
    const Route& route = *resolution.route;
    if (route.inline_on_io) return write(finish(exchange, state_->answer(route, req)));

    auto self = derived().shared_from_this();
    const bool taken =
        state_->workers.try_post([self, route = &route, req = std::move(req), exchange]() mutable {
          exchange.worker_at = std::chrono::steady_clock::now();
          HttpResponse response;
          {
            const metrics::ModelTimeAccount model_time;
            response = self->state_->answer(*route, req);
            exchange.model_seconds = model_time.seconds();
          }
          auto message = self->finish(exchange, response);
          asio::post(self->derived().stream().get_executor(),
                     [self, message] { self->write(message); });
        });
    if (!taken) {
      if (state_->options.on_refused) state_->options.on_refused();
      write(finish(exchange, overloaded_reply()));
    }
  }

  // The router's resolution; a failure in it (none expected) is a 500.
  Resolution resolve(const HttpRequest& request) const {
    try {
      return state_->router.resolve(request);
    } catch (const std::exception& error) {
      logging::get_logger(logging::kServerErrorChannel)
          ->error("Exception in request routing: {}", error.what());
    }
    return Resolution{nullptr, internal_error_reply(), {}};
  }

  // The access line of a reply, then the reply as it goes out.
  std::shared_ptr<WireReply> finish(const Exchange& exchange, const HttpResponse& response) {
    log_access(exchange, response.status);
    const auto now = std::chrono::steady_clock::now();
    const RequestTimes times{exchange.worker_at.value_or(exchange.read_at) - exchange.read_at,
                             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(exchange.model_seconds)),
                             now - exchange.read_at};
    state_->observe(exchange.method, exchange.route, response.status, times,
                    exchange.worker_at.has_value());
    const std::string timing = server_timing(times);
    const ReplyFraming framing{exchange.version, exchange.keep_alive, exchange.head,
                               exchange.request_id, timing};
    return std::make_shared<WireReply>(
        WireReply{wire_bytes(response, framing), !exchange.keep_alive});
  }

  // The client, the request line, the status, the request id and the
  // request's place in its trace.
  void log_access(const Exchange& exchange, int status) {
    state_->access_log->info("{} - \"{}\" {} {} trace={} span={}", remote_, exchange.line, status,
                             exchange.request_id, exchange.trace.trace_id, exchange.trace.span_id);
  }

  void write(std::shared_ptr<WireReply> message) {
    beast::get_lowest_layer(derived().stream()).expires_after(state_->options.write_timeout);
    asio::async_write(
        derived().stream(), asio::buffer(message->bytes),
        [self = derived().shared_from_this(), message](beast::error_code ec, std::size_t) {
          self->state_->request_done();
          if (ec) return note_socket_error("writing a reply", self->remote_, ec);
          if (message->close || self->state_->stopping) return self->derived().do_eof();
          self->do_read();
        });
  }

  // Replies to a request that could not be read, then closes.
  void reply_and_close(HttpResponse response, const std::string& line) {
    Exchange exchange;
    exchange.line = line;
    exchange.request_id = new_request_id();
    exchange.trace = tracing::continue_or_start(nullptr);
    ++state_->in_flight;
    write(finish(exchange, std::move(response)));
  }

  std::shared_ptr<ServerState> state_;
  std::string remote_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  bool first_ = true;
  bool awaiting_request_ = false;  // on this connection's loop only
};

class PlainSession : public Session<PlainSession>,
                     public std::enable_shared_from_this<PlainSession> {
 public:
  PlainSession(tcp::socket&& socket, std::shared_ptr<ServerState> state, std::string remote)
      : Session(std::move(state), std::move(remote)), stream_(std::move(socket)) {}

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
  TlsSession(tcp::socket&& socket, asio::ssl::context& tls, std::shared_ptr<ServerState> state,
             std::string remote)
      : Session(state, std::move(remote)),
        stream_(std::move(socket), tls),
        handshake_timeout_(state->options.read_timeout) {}

  beast::ssl_stream<beast::tcp_stream>& stream() { return stream_; }

  void start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      self->await_request();
      beast::get_lowest_layer(self->stream_).expires_after(self->handshake_timeout_);
      self->stream_.async_handshake(asio::ssl::stream_base::server, [self](beast::error_code ec) {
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

// The TLS 1.2 suites offered, best first: ECDHE key exchange (forward
// secrecy) with AES-GCM or ChaCha20-Poly1305 only. No CBC suite (the
// padding-oracle family: Lucky13 and its kin), no static RSA or finite-field
// DHE key exchange.
constexpr const char* kTls12Suites =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

}  // namespace

void start_session(tcp::socket socket, std::shared_ptr<ServerState> state, asio::ssl::context* tls,
                   std::string remote) {
  auto begin = [&state](auto session) {
    state->waiting.add(*session, session);
    session->start();
  };
  if (tls)
    begin(std::make_shared<TlsSession>(std::move(socket), *tls, state, std::move(remote)));
  else
    begin(std::make_shared<PlainSession>(std::move(socket), state, std::move(remote)));
}

// The common "intermediate" server profile: TLS 1.2 and 1.3 only; under
// TLS 1.2 only ECDHE key exchange with AEAD suites (kTls12Suites), chosen in
// the server's order; TLS 1.3 with the library's own suites, all AEAD.
void configure_server_tls(asio::ssl::context& tls, const ServerOptions& o) {
  tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                  asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                  asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
  SSL_CTX_set_options(tls.native_handle(), SSL_OP_CIPHER_SERVER_PREFERENCE);
  if (SSL_CTX_set_cipher_list(tls.native_handle(), kTls12Suites) != 1)
    throw std::runtime_error(std::string("the TLS library accepts none of the TLS 1.2 suites ") +
                             kTls12Suites);
  try {
    tls.use_certificate_chain_file(o.certfile);
  } catch (const std::exception& error) {
    throw std::runtime_error("cannot read the SSL certificate file '" + o.certfile +
                             "' (ssl_certfile): " + error.what());
  }
  try {
    tls.use_private_key_file(o.keyfile, asio::ssl::context::pem);
  } catch (const std::exception& error) {
    throw std::runtime_error("cannot read the SSL key file '" + o.keyfile +
                             "' (ssl_keyfile): " + error.what());
  }
}

}  // namespace corvanel::http
