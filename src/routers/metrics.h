#pragma once
#include "routers/call.h"
namespace corvanel::routers::metrics {
// GET /metrics: every metric of the service in the Prometheus text format
// (the route's media type is that format's).
boost::json::value scrape(const Call& call);
}  // namespace corvanel::routers::metrics
