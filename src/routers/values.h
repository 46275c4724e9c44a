#pragma once
#include "routers/call.h"
namespace corvanel::routers::values {
boost::json::value read_values(const Call& call);  // POST /values
}
