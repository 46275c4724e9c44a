#include "routers/health.h"

#include "core/service_context.h"

namespace corvanel::routers::health {

boost::json::value live(const Call&) { return boost::json::object{{"status", "alive"}}; }

boost::json::value ready(const Call& call) {
  switch (call.ctx.readiness->phase()) {
    case Readiness::Phase::serving:
      return boost::json::object{{"status", "ready"}};
    case Readiness::Phase::starting:
      throw http::HttpError(503, "Not ready: starting");
    case Readiness::Phase::draining:
      break;
  }
  throw http::HttpError(503, "Not ready: draining before stop");
}

}  // namespace corvanel::routers::health
