#pragma once
// A route: one row of a route table. The generic layer only knows the row's
// shape; the service's own table is built by the composition root (app/).
#include <string>
#include <vector>

#include "http/handler.h"
#include "models/shemas.h"

namespace corvanel::http {

enum class BodyKind { None, Json, Form };

inline constexpr const char* kJsonContentType = "application/json";

struct Route {
  std::string method;
  std::string path;
  std::string name;                     // handler name, used as operationId
  Handler handler;
  BodyKind body = BodyKind::None;
  const models::RecordSpec* request = nullptr;   // record the body is validated against
  const models::RecordSpec* response = nullptr;  // declared response, or none
  std::string tag;
  bool authenticated = true;            // runs the authentication step first
  std::string summary;
  // Example body shown (and pre-filled) by the interactive documentation:
  // JSON text of an object, the form members for form bodies. Empty when the
  // route takes no body. It must pass validation against `request`.
  std::string request_example = {};
  // Media type of the 200 reply. A route whose type is not JSON returns its
  // body as a JSON string from the handler, sent as is.
  std::string content_type = kJsonContentType;
  // An authenticated route that an operator setting may open: when this
  // returns true, the route is served without the authentication step.
  bool (*opened_by)(const ServiceContext& ctx) = nullptr;
  // The handler cannot block (no model, no password hashing, no remote
  // call, no wait on a lock held long): it runs on the I/O thread that read
  // the request, skipping the hand-off to a worker and back, and never
  // counts against the worker queue's bound. A handler that may block must
  // leave this false, or it stalls every connection of that I/O thread.
  bool inline_on_io = false;
  // Replies other than 200 and 422 that the route gives by design, as
  // status and description, for the API document.
  std::vector<std::pair<std::string, std::string>> other_responses = {};
};

}  // namespace corvanel::http
