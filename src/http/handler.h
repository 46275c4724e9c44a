#pragma once
// What a route handler sees and returns. Handlers are plain functions from a
// validated request to a JSON value; they never touch sockets or tokens.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanel::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;
// The values of a route's path template segments ("/models/{name}/ready"
// gives {"name", ...}), in path order, as the request path holds them.
using PathParameters = std::vector<std::pair<std::string, std::string>>;

// Thrown by a handler to end a request with a
// chosen status and a one-line detail, sent as {"detail": detail}.
class HttpError : public std::runtime_error {
 public:
  HttpError(int status, std::string detail, HeaderList headers = {})
      : std::runtime_error(detail),
        status_(status),
        detail_(std::move(detail)),
        headers_(std::move(headers)) {}
  int status() const { return status_; }
  const std::string& detail() const { return detail_; }
  const HeaderList& headers() const { return headers_; }

 private:
  int status_;
  std::string detail_;
  HeaderList headers_;
};

// Thrown by a handler when a member of a body that passed record validation
// still holds a value the handler cannot use (a text that is not a time, a
// date that cannot be read). Answered 422 exactly as a failed record
// validation: {"detail": problems}, one {"loc", "msg", "type"} object per
// problem (make_problem in http/validation.h builds one), so callers meet a
// single shape for every 422.
class RequestValidationError : public std::runtime_error {
 public:
  explicit RequestValidationError(boost::json::array problems)
      : std::runtime_error("request validation failed"), problems_(std::move(problems)) {}
  const boost::json::array& problems() const { return problems_; }

 private:
  boost::json::array problems_;
};

// What the router hands a handler. `body` is the request body after
// validation against the route's record (form fields arrive as an object of
// strings); it is empty for routes without a body. `current_user` is the
// caller as the route's steps named it ("" when no step names one).
// `traceparent` goes on every call the handler makes to another service
// ("" outside a server, as in tests). `path_parameters`: the values of the
// route path's template segments (none for a plain path).
struct HandlerInput {
  const boost::json::object& body;
  const std::string& current_user;
  std::string_view traceparent = {};
  PathParameters path_parameters = {};
};

// A handler returns the reply body (status 200). Objects keep the order in
// which the handler inserted their members.
using Handler = std::function<boost::json::value(const HandlerInput&)>;

// A handler's input together with the read-only context it serves from (the
// objects built before the service listens). The router knows no context:
// the one who builds the route table wraps each handler in a Handler that
// builds this call with the context it serves from.
template <class Context>
struct HandlerCall {
  const Context& ctx;
  const boost::json::object& body;
  const std::string& current_user;
  std::string_view traceparent = {};
  PathParameters path_parameters = {};

  // The value of template segment `name` of the route path; "" when the
  // route has none of that name.
  std::string_view path_parameter(std::string_view name) const {
    for (const auto& [key, value] : path_parameters)
      if (key == name) return value;
    return {};
  }
};

}  // namespace corvanel::http
