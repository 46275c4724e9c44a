#include "routers/entities.h"

namespace corvanel::routers::entities {

// Not built yet: answers 501 until its component lands.
boost::json::value extract_entities(const http::HandlerCall&) {
  throw http::HttpError(501, "Not Implemented");
}
}
