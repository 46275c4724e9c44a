#pragma once
// The connections of a server, plain or TLS: each reads its requests under
// the time-outs and size limits of the options, resolves each request once
// on its own loop, answers it there or on a worker as the route says, and
// writes the reply. Internal to the server (listener.cpp, server.cpp).
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <string>

#include "http/server.h"

namespace corvanel::http {

struct ServerState;

// Starts a connection on the loop its socket belongs to. It is listed as
// waiting for a request at once, on the calling thread, so that the list
// keeps the order in which connections came (their loops start them in any
// order). With `tls`, the TLS handshake comes first, under the read
// time-out. `remote` ("address:port") names the peer in log lines.
void start_session(boost::asio::ip::tcp::socket socket, std::shared_ptr<ServerState> state,
                   boost::asio::ssl::context* tls, std::string remote);

// Sets `tls` up for serving under the common "intermediate" server profile
// with the certificate chain and key of `options`. Throws
// std::runtime_error naming the file (and its setting) that cannot be read.
void configure_server_tls(boost::asio::ssl::context& tls, const ServerOptions& options);

}  // namespace corvanel::http
