/*
 * Runs an http::Server on its own thread for the lifetime of a TestServer. The constructor builds
 * the router, then the server that uses it, marks the context as serving and starts the thread;
 * the destructor stops the server and joins.
 */
#include "support/test_server.h"

namespace corvanel::testing {

std::unique_ptr<ServiceContext> make_test_context() {
  auto ctx = std::make_unique<ServiceContext>();
  ctx->params.jwt_secret_key = "5f09485f33ff2980d63c09fdfdbb0ea9dc9046fadd07752fd52dda9cd49b3cee";
  ctx->args.authentification = false;
  return ctx;
}

TestServer::TestServer(const ServiceContext& ctx, http::ServerOptions options)
    : TestServer(ctx, app::route_table(ctx), std::move(options)) {}

TestServer::TestServer(const ServiceContext& ctx, std::vector<http::Route> routes,
                       http::ServerOptions options)
    : router_(std::move(routes), app::api_records()) {
  // Address, port and grace period replace what the caller passed. Port 0 lets the system choose,
  // so url() asks the server for the real one.
  options.address = "127.0.0.1";
  options.port = 0;
  options.shutdown_grace = std::chrono::seconds(2);
  scheme_ = options.tls ? "https" : "http";
  server_ = std::make_unique<http::Server>(options, router_);
  ctx.readiness->serving();
  thread_ = std::thread([this] { server_->run(); });
}

TestServer::~TestServer() {
  server_->stop();
  // Destroying a thread that was not joined would terminate the program.
  thread_.join();
}

std::string TestServer::url(const std::string& path) const {
  return scheme_ + "://127.0.0.1:" + std::to_string(server_->port()) + path;
}

unsigned short TestServer::port() const { return server_->port(); }

const http::Server& TestServer::server() const { return *server_; }

}  // namespace corvanel::testing
