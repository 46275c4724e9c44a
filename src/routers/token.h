#pragma once
#include "http/handler.h"
namespace corvanel::routers::token {
// POST /token: body holds the form fields as strings.
boost::json::value login_for_access_token(const http::HandlerCall& call);
}
