#include "routers/resumer.h"

namespace corvanel::routers::resumer {

// Not built yet: answers 501 until its component lands.
boost::json::value resumer_conversation(const http::HandlerCall&) {
  throw http::HttpError(501, "Not Implemented");
}
}
