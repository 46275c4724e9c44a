#pragma once
#include "routers/call.h"
namespace corvanel::routers::intents {
boost::json::value intent_pred(const Call& call);   // POST /intent/
boost::json::value intents_pred(const Call& call);  // POST /intents/
}  // namespace corvanel::routers::intents
