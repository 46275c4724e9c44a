#include "routers/working_hours.h"

namespace corvanel::routers::working_hours {

// Not built yet: answers 501 until its component lands.
boost::json::value get_working_hours(const http::HandlerCall&) {
  throw http::HttpError(501, "Not Implemented");
}
}
