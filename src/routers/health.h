#pragma once
#include "routers/call.h"
namespace corvanel::routers::health {
// GET /health/live: {"status":"alive"} while the process serves at all.
boost::json::value live(const Call& call);
// GET /health/ready: {"status":"ready"} once start-up has finished; 503
// {"detail": ...} while starting or draining after a stop signal.
boost::json::value ready(const Call& call);
}  // namespace corvanel::routers::health
