#pragma once
// What every handler of the service sees: the service context, the body
// validated against its route's record, and the caller the route's steps
// named. The route table (app/) binds the context to each handler.
#include "http/handler.h"

namespace corvanel {
struct ServiceContext;
}

namespace corvanel::routers {

using Call = http::HandlerCall<ServiceContext>;

}  // namespace corvanel::routers
