#pragma once
#include "routers/call.h"
namespace corvanel::routers::entities {
boost::json::value extract_entities(const Call& call);  // POST /entities
}
