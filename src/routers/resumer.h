#pragma once
#include "http/handler.h"
namespace corvanel::routers::resumer {
boost::json::value resumer_conversation(const http::HandlerCall& call);  // POST /resumer
}
