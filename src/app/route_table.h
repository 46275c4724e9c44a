#pragma once
// The service's route table: one row per endpoint, registered in this order,
// each handler bound to the service context and the authentication step
// attached to the routes that ask for a token.
#include <memory>
#include <vector>

#include "http/record_spec.h"
#include "http/route.h"

namespace corvanel {
struct ServiceContext;
class LiveContext;
}  // namespace corvanel

namespace corvanel::app {

// The routes of the service, in registration order (token, infos, intents,
// entities, resumer, working_hours, prompt, values, metrics, health,
// models). Each request reads the context that `live` holds when it
// starts, to its end; the authentication step reads the switch and the
// signing key there on each request, [params] metrics_open is read when
// the table is built.
std::vector<http::Route> route_table(std::shared_ptr<const LiveContext> live);
// The same over one context that never changes; `ctx` must outlive them.
std::vector<http::Route> route_table(const ServiceContext& ctx);

// The records the API document lists under its components, in order.
std::vector<const http::RecordSpec*> api_records();

}  // namespace corvanel::app
