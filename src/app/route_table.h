#pragma once
// The service's route table: one row per endpoint, registered in this order.
#include <vector>

#include "http/route.h"

namespace corvanel::app {

// The routes of the service, in registration order (token, infos, intents,
// entities, resumer, working_hours, prompt, metrics, health).
const std::vector<http::Route>& route_table();

}  // namespace corvanel::app
