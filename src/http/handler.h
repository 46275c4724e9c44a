#pragma once
// What a route handler sees and returns. Handlers are plain functions from a
// validated request to a JSON value; they never touch sockets or tokens.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace corvanel {
struct ServiceContext;
}

namespace corvanel::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Thrown by a handler or the authentication step to end a request with a
// chosen status and a one-line detail, sent as {"detail": detail}.
class HttpError : public std::runtime_error {
 public:
  HttpError(int status, std::string detail, HeaderList headers = {})
      : std::runtime_error(detail), status_(status), detail_(std::move(detail)),
        headers_(std::move(headers)) {}
  int status() const { return status_; }
  const std::string& detail() const { return detail_; }
  const HeaderList& headers() const { return headers_; }

 private:
  int status_;
  std::string detail_;
  HeaderList headers_;
};

// The input of a handler. `body` is the request body after validation against
// the route's record (form fields arrive as an object of strings); it is empty
// for routes without a body. `current_user` is the result of the
// authentication step ("anonymous" when authentication is off).
struct HandlerCall {
  const ServiceContext& ctx;
  const boost::json::object& body;
  const std::string& current_user;
};

// A handler returns the reply body (status 200). Objects keep the order in
// which the handler inserted their members.
using Handler = boost::json::value (*)(const HandlerCall&);

}  // namespace corvanel::http
