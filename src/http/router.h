#pragma once
// Request handling as a plain function: route matching, the order of checks
// (body read, authentication step, validation, handler, response check) and
// the error replies. Thread-safe: reads only the ServiceContext.
#include <functional>
#include <string>
#include <vector>

#include "http/message.h"
#include "http/route.h"

namespace corvanel::http {

class Router {
 public:
  // `routes` is normally route_table(); tests may pass their own rows.
  Router(const ServiceContext& ctx, std::vector<Route> routes);

  HttpResponse handle(const HttpRequest& request) const;

 private:
  HttpResponse dispatch(const Route& route, const HttpRequest& request) const;
  HttpResponse builtin_page(const std::string& path) const;

  const ServiceContext& ctx_;
  std::vector<Route> routes_;
  std::string openapi_;  // written once: routes and records never change
};

// {"detail": text} with that status and extra headers.
HttpResponse detail_reply(int status, const std::string& detail, HeaderList headers = {});

}  // namespace corvanel::http
