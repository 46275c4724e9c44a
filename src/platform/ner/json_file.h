#pragma once
// Reading the JSON files of a pipeline directory. Includes Boost.JSON: for
// the .cpp files of this directory only.
#include <boost/json/value.hpp>

#include <string>

namespace corvanel::ner {

// The whole file as text. Throws std::runtime_error "cannot read {path}".
std::string read_text_file(const std::string& path);

// The file parsed as one JSON value. Throws std::runtime_error naming the
// path when the file cannot be read or is not valid JSON.
boost::json::value read_json_file(const std::string& path);

// A JSON value for an error message, cut to a readable length.
std::string json_excerpt(const boost::json::value& value);

}  // namespace corvanel::ner
