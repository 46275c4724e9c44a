#pragma once
// The service's route table: one row per endpoint, registered in this order,
// each handler bound to the service context and the authentication step
// attached to the routes that ask for a token.
#include <vector>

#include "http/record_spec.h"
#include "http/route.h"

namespace corvanel {
struct ServiceContext;
}

namespace corvanel::app {

// The routes of the service, in registration order (token, infos, intents,
// entities, resumer, working_hours, prompt, metrics, health). `ctx` must
// outlive them; its authentication switch and signing key are read by the
// authentication step on each request, [params] metrics_open when the table
// is built.
std::vector<http::Route> route_table(const ServiceContext& ctx);

// The records the API document lists under its components, in order.
std::vector<const http::RecordSpec*> api_records();

}  // namespace corvanel::app
