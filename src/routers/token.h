#pragma once
#include "routers/call.h"
namespace corvanel::routers::token {
// POST /token: body holds the form fields as strings.
boost::json::value login_for_access_token(const Call& call);
}  // namespace corvanel::routers::token
