#pragma once
// Request handling as a plain function: route matching, the order of checks
// (body read, the route's steps, validation, handler, response check) and
// the error replies. Thread-safe: routes, pages and the API document are
// fixed when the router is built.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "http/docs_page.h"
#include "http/message.h"
#include "http/route.h"

namespace corvanel::http {

// Arrays and objects nested in a JSON body, at most; a well-formed body
// nested deeper is refused with 422 before anything else looks at it, so
// that no step (decoding, validation, a handler walking it) recurses
// without bound on a caller's say.
inline constexpr std::size_t kMaxJsonDepth = 32;

class Router {
 public:
  // `routes` is normally the service's route table; tests may pass their
  // own rows. `records`: every record the API document lists, in order.
  Router(std::vector<Route> routes, std::vector<const RecordSpec*> records);

  // HEAD is answered as GET (the server leaves the body out); GET / is
  // redirected to the documentation page.
  HttpResponse handle(const HttpRequest& request) const;

  // True when the request can be answered on the I/O thread: its route is
  // marked `inline_on_io`, or no route takes it (built-in pages, redirects,
  // 404 and 405 replies cost nothing). Cheap and thread-safe: the server's
  // InlineCheck.
  bool runs_inline(const HttpRequest& request) const;

 private:
  // The route that answers this method on this path, or null.
  const Route* find(const std::string& method, const std::string& path) const;
  HttpResponse dispatch(const Route& route, const HttpRequest& request) const;
  HttpResponse builtin_page(const std::string& path) const;

  std::vector<Route> routes_;
  DocsPages docs_;       // read once: the assets never change
  std::string openapi_;  // written once: routes and records never change
};

}  // namespace corvanel::http
