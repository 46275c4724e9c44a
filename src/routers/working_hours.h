#pragma once
#include "http/handler.h"
namespace corvanel::routers::working_hours {
boost::json::value get_working_hours(const http::HandlerCall& call);  // POST /working-hours
}
