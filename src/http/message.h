#pragma once
// Socket-free request and response, so that request handling is a plain
// function that tests can call directly.
#include <string>
#include <utility>
#include <vector>

#include "http/handler.h"

namespace corvanel::http {

struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // path and query as received
  HeaderList headers;  // as received
  std::string body;
  // The trace context for calls this request makes to other services: a
  // "traceparent" value naming the request's own span. Set by the server.
  std::string outbound_traceparent;

  // First header of that name (case-blind), or nullptr.
  const std::string* header(std::string_view name) const;
  std::string path() const;   // target without the query
  std::string query() const;  // after '?', without it; "" when none
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "application/json";
  HeaderList headers;
  std::string body;
};

}  // namespace corvanel::http
