#pragma once
// The service's route table: one row per endpoint, registered in this order.
#include <string>
#include <vector>

#include "http/handler.h"
#include "models/shemas.h"

namespace corvanel::http {

enum class BodyKind { None, Json, Form };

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
};

// The routes of the service, in registration order (token, infos, intents,
// entities, resumer, working_hours, prompt).
const std::vector<Route>& route_table();

}  // namespace corvanel::http
