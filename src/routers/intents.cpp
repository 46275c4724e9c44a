#include "routers/intents.h"

namespace corvanel::routers::intents {

// Not built yet: answers 501 until its component lands.
boost::json::value intent_pred(const http::HandlerCall&) {
  throw http::HttpError(501, "Not Implemented");
}

// Not built yet: answers 501 until its component lands.
boost::json::value intents_pred(const http::HandlerCall&) {
  throw http::HttpError(501, "Not Implemented");
}
}
