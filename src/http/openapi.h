#pragma once
// The OpenAPI 3 description of the service, generated from the route table
// and the declared records.
#include <boost/json/object.hpp>
#include <vector>

#include "http/route.h"

namespace corvanel::http {

// `records`: every record the document lists under its components, in
// that order (the records of the routes and those they nest).
boost::json::object openapi_document(const std::vector<Route>& routes,
                                     const std::vector<const RecordSpec*>& records);

}  // namespace corvanel::http
