#pragma once
// A route: one row of a route table. The generic layer only knows the row's
// shape; the service's own table is built by the composition root (app/),
// which binds each handler to its context and attaches the steps.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/handler.h"
#include "http/record_spec.h"
#include "http/route_step.h"

namespace corvanel::http {

enum class BodyKind { None, Json, Form };

inline constexpr const char* kJsonContentType = "application/json";

// Who may call a route, as the API document states it. The steps that make
// it so are the table builder's to attach (`Route::steps`).
enum class Access {
  open,                 // anyone
  token,                // a bearer token
  token_unless_opened,  // a bearer token, unless an operator setting opens the route
};

struct Route {
  std::string method;
  // A fixed path, or a template whose segments "{name}" each match one
  // non-empty segment of the request path (see path_matches).
  std::string path;
  std::string name;  // handler name, used as operationId
  Handler handler;
  BodyKind body = BodyKind::None;
  const RecordSpec* request = nullptr;   // record the body is validated against
  const RecordSpec* response = nullptr;  // declared response, or none
  std::string tag = {};
  Access access = Access::open;
  std::string summary = {};
  // Example body shown (and pre-filled) by the interactive documentation:
  // JSON text of an object, the form members for form bodies. Empty when the
  // route takes no body. It must pass validation against `request`.
  std::string request_example = {};
  // Media type of the 200 reply. A route whose type is not JSON returns its
  // body as a JSON string from the handler, sent as is.
  std::string content_type = kJsonContentType;
  // Run in this order before the handler, once the body is read and before
  // it is validated (see http/route_step.h).
  StepList steps = {};
  // The handler and the steps cannot block (no model, no password hashing,
  // no remote call, no wait on a lock held long): the request is answered on
  // the I/O thread that read it, skipping the hand-off to a worker and back,
  // and never counts against the worker queue's bound. A route that may
  // block must leave this false, or it stalls every connection of that I/O
  // thread.
  bool inline_on_io = false;
  // Replies other than 200 and 422 that the route gives by design, as
  // status and description, for the API document.
  std::vector<std::pair<std::string, std::string>> other_responses = {};
};

// Whether the request path `path` is on the route path `route_path`:
// segment by segment, a literal segment equal, a template segment "{name}"
// any non-empty segment. When it is and `values` is given, the template
// segments' values are appended to it in path order. Linear in the sizes.
bool path_matches(std::string_view route_path, std::string_view path,
                  PathParameters* values = nullptr);

}  // namespace corvanel::http
