#pragma once
// Replies as bytes and the error bodies every layer answers with: pure
// functions of their arguments, thread-safe, no socket in sight.
#include <boost/json/value.hpp>
#include <string>
#include <string_view>

#include "http/message.h"

namespace corvanel::http {

// `value` as a JSON body (see write_json) with that status.
HttpResponse json_reply(int status, const boost::json::value& value);

// {"detail": text} with that status and extra headers; any text makes valid
// JSON (quotes, backslashes and control characters are escaped).
HttpResponse detail_reply(int status, std::string_view detail, HeaderList headers = {});

// The reply to a failure that nothing handled: status 500 with the plain
// text "Internal Server Error" (not JSON), whichever layer caught it.
HttpResponse internal_error_reply();

// The reply to a request that found the worker queue full: 503 with
// `Retry-After: 1` and a detail.
HttpResponse overloaded_reply();

// What the request decides about the form of its reply.
struct ReplyFraming {
  unsigned version = 11;    // 10 or 11: HTTP/1.0 or HTTP/1.1
  bool keep_alive = false;  // the connection stays open after the reply
  bool head = false;        // a HEAD request: the reply goes without its body
  std::string_view request_id;
  std::string_view server_timing = {};  // the Server-Timing field; none when empty
};

// Appends "name: value\r\n". Carriage returns and line feeds in either are
// left out: no text of a reply can start a header field or a body.
void append_field(std::string& out, std::string_view name, std::string_view value);

// The reply's bytes, to be sent with one write: the status line in the
// request's version, then Content-Type (when set), the reply's headers, the
// request id (X-Request-Id), Server-Timing (when set), Connection when it differs from the
// version's default, and Content-Length (none for 1xx, 204 and 304, which carry no body); then the
// body. A HEAD reply has every header of its GET reply, Content-Length included, and no body.
std::string wire_bytes(const HttpResponse& response, const ReplyFraming& framing);

// "POST /prompt HTTP/1.1", as the access line shows a request.
std::string request_line(std::string_view method, std::string_view target, unsigned version);

}  // namespace corvanel::http
