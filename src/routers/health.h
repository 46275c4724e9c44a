#pragma once
#include "http/handler.h"
namespace corvanel::routers::health {
// GET /health/live: {"status":"alive"} while the process serves at all.
boost::json::value live(const http::HandlerCall& call);
// GET /health/ready: {"status":"ready"} once start-up has finished; 503
// {"detail": ...} while starting or draining after a stop signal.
boost::json::value ready(const http::HandlerCall& call);
}  // namespace corvanel::routers::health
