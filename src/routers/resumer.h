#pragma once
#include "routers/call.h"
namespace corvanel::routers::resumer {
boost::json::value resumer_conversation(const Call& call);  // POST /resumer
}
