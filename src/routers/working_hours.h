#pragma once
#include "routers/call.h"
namespace corvanel::routers::working_hours {
boost::json::value get_working_hours(const Call& call);  // POST /working-hours
}
