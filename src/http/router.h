#pragma once
// Request handling as plain functions, in two parts: where a request goes
// (resolve: the route, a built-in page, a redirect, 404 or 405), found once
// on the thread that read it; and a route's reply (answer: body read, the
// route's steps, validation, handler, response check, error replies), on
// whichever thread the route runs. Thread-safe: routes, pages and the API
// document are fixed when the router is built.
#include <cstddef>
#include <optional>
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

// Where a request goes.
struct Resolution {
  // The route that answers it; null when `reply` already does.
  const Route* route = nullptr;
  // The reply when no route runs: a built-in page, a redirect, 404 or 405.
  // None of these can block.
  std::optional<HttpResponse> reply;
  // Names the request in metrics, where a raw path must not: the route's
  // path template, a built-in page's path, or the path whose methods a 405
  // lists; "" when nothing matched. Lives as long as the router.
  std::string_view name;

  // Whether it may be answered on the I/O thread that read it: everything
  // but a route that may block.
  bool runs_inline() const { return route == nullptr || route->inline_on_io; }
};

class Router {
 public:
  // `routes` is normally the service's route table; tests may pass their
  // own rows. `records`: every record the API document lists, in order.
  Router(std::vector<Route> routes, std::vector<const RecordSpec*> records);
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // HEAD is answered as GET (the server leaves the body out); GET / is
  // redirected to the documentation page. Cheap: a scan of the table.
  Resolution resolve(const HttpRequest& request) const;

  // The reply of `route`, a route of this router, to `request`. Failures
  // of the steps or the handler become their replies (HttpError,
  // RequestValidationError, 500 for anything else); it does not throw.
  HttpResponse answer(const Route& route, const HttpRequest& request) const;

 private:
  const StaticPage* builtin_page(std::string_view path) const;

  std::vector<Route> routes_;
  DocsPages docs_;
  StaticPage openapi_;  // written once: routes and records never change
};

}  // namespace corvanel::http
