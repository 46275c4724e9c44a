#pragma once
// Steps that run before a route's handler, in the order the route lists
// them: each either answers the request or passes it on. Authentication is
// one: the table's builder attaches it to the routes that need a token, and
// handlers never look at tokens.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http/message.h"

namespace corvanel::http {

// What a step makes of a request.
struct StepOutcome {
  // Set when the step answers: this reply goes out, and neither the later
  // steps nor the handler run.
  std::optional<HttpResponse> reply;
  // When the request is passed on: the caller the step names for the
  // handler ("" when the step does not name one).
  std::string caller;

  static StepOutcome pass_on(std::string caller = {}) { return {std::nullopt, std::move(caller)}; }
  static StepOutcome answer(HttpResponse reply) { return {std::move(reply), {}}; }
};

// One step. It runs on the thread that answers the request, once the body
// is read and before it is validated; many requests run it at once, so
// run() must be thread-safe. An exception that leaves it ends the request
// with 500, as one from a handler does.
class RouteStep {
 public:
  virtual ~RouteStep() = default;
  virtual StepOutcome run(const HttpRequest& request) const = 0;
};

using StepList = std::vector<std::shared_ptr<const RouteStep>>;

}  // namespace corvanel::http
