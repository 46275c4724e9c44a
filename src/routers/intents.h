#pragma once
#include "http/handler.h"
namespace corvanel::routers::intents {
boost::json::value intent_pred(const http::HandlerCall& call);   // POST /intent/
boost::json::value intents_pred(const http::HandlerCall& call);  // POST /intents/
}
