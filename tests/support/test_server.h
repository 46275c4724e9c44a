#pragma once
// Runs the real server on a loopback port (chosen by the system) over a
// ServiceContext the test builds, for the duration of one test. Routes run
// inline or on the workers as their rows say, as in the service; the
// context's readiness is set to serving.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/route_table.h"
#include "core/service_context.h"
#include "http/router.h"
#include "http/server.h"

namespace corvanel::testing {

// A ServiceContext with a known signing key and authentication off.
std::unique_ptr<ServiceContext> make_test_context();

class TestServer {
 public:
  // The service's routes (app::route_table(ctx)).
  explicit TestServer(const ServiceContext& ctx, http::ServerOptions options = {});
  TestServer(const ServiceContext& ctx, std::vector<http::Route> routes,
             http::ServerOptions options = {});
  ~TestServer();

  // "http://127.0.0.1:<port>" (or https).
  std::string url(const std::string& path = "") const;
  // The bound loopback port.
  unsigned short port() const;
  // The server itself, for its counters.
  const http::Server& server() const;

 private:
  http::Router router_;
  std::unique_ptr<http::Server> server_;
  std::thread thread_;
  std::string scheme_;
};

}  // namespace corvanel::testing
