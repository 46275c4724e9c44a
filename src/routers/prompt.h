#pragma once
#include "routers/call.h"
namespace corvanel::routers::prompt {
boost::json::value extract_entities(const Call& call);  // POST /prompt
}
