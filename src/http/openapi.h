#pragma once
// The OpenAPI 3 description of the service, generated from the route table
// and the declared records.
#include <boost/json/object.hpp>
#include <vector>

#include "http/route.h"

namespace corvanel::http {

boost::json::object openapi_document(const std::vector<Route>& routes);

}  // namespace corvanel::http
