#pragma once
// Validation of request bodies against the declared records, and the check
// of handler results against a declared response record.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "http/record_spec.h"

namespace corvanel::http {

struct ValidationResult {
  boost::json::object value;    // declared members only, in record order, defaults filled in
  boost::json::array problems;  // one {"loc", "msg", "type"} object per problem
  bool ok() const { return problems.empty(); }
};

// Validates `body` against `record`. `body` null means no body was sent.
// Locations start with "body", then member names and list positions.
ValidationResult validate_record(const boost::json::value* body, const RecordSpec& record);

// One validation problem, for failures found before record validation (a
// body that is not JSON, for instance).
boost::json::object make_problem(boost::json::array loc, std::string_view msg,
                                 std::string_view type);

// Keeps the declared members of a handler result, in the record's order.
// Throws std::runtime_error when the result does not fit the record. A
// result already in the record's exact shape is returned as it is, moved.
boost::json::object project_response(boost::json::value result, const RecordSpec& record);

}  // namespace corvanel::http
