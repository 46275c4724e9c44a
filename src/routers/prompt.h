#pragma once
#include "http/handler.h"
namespace corvanel::routers::prompt {
boost::json::value extract_entities(const http::HandlerCall& call);  // POST /prompt
}
