#pragma once
#include "http/handler.h"
namespace corvanel::routers::entities {
boost::json::value extract_entities(const http::HandlerCall& call);  // POST /entities
}
