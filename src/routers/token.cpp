#include "routers/token.h"

namespace corvanel::routers::token {

// Not built yet: answers 501 until its component lands.
boost::json::value login_for_access_token(const http::HandlerCall&) {
  throw http::HttpError(501, "Not Implemented");
}
}
