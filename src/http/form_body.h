#pragma once
// Form bodies (application/x-www-form-urlencoded and multipart/form-data)
// read into an object of text fields.
#include <boost/json/object.hpp>
#include <optional>
#include <string_view>

namespace corvanel::http {

// Reads `body` according to the media type of `content_type` (compared
// without regard to case; parameters allowed):
// - application/x-www-form-urlencoded: "name=value" pairs joined by "&",
//   percent escapes decoded and "+" read as a blank; a pair without "=" is a
//   field with an empty value; empty pairs are skipped.
// - multipart/form-data with a boundary parameter: each part needs a
//   Content-Disposition of form-data with a name; parts that carry a filename
//   (file uploads) are left out. Line ends must be CRLF; the value is the
//   part's content exactly, inner CRLFs included.
// Returns the fields in body order, each a string. When a name comes back,
// the last value wins, at the position of its first appearance. Byte
// sequences that are not UTF-8 are replaced by U+FFFD. Returns nullopt for any
// other media type and for a body that cannot be read (bad percent escape,
// missing boundary, unterminated multipart body, part without a name).
std::optional<boost::json::object> parse_form_body(std::string_view content_type,
                                                   std::string_view body);

}  // namespace corvanel::http
