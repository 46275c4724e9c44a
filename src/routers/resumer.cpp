#include "routers/resumer.h"

#include <boost/json/object.hpp>

#include <exception>

#include "core/service_context.h"
#include "services/conversation_handler.h"

namespace corvanel::routers::resumer {

// The body is a validated DialogueRequest. Every failure of the summary is
// answered {"error": text} with status 200; the handler's texts never hold
// the API key, and an unexpected failure's text goes through the same filter.
boost::json::value resumer_conversation(const Call& call) {
  const ConversationHandler* handler = call.ctx.handler.get();
  boost::json::object reply;
  if (!handler) {
    reply["error"] = "The conversation handler is not available.";
    return reply;
  }
  try {
    reply["resume"] = handler->text_resume(call.body.at("dialogue").as_array(), call.traceparent);
  } catch (const ConversationError& e) {
    reply["error"] = e.what();
  } catch (const std::exception& e) {
    reply["error"] = handler->redact(e.what());
  }
  return reply;
}
}  // namespace corvanel::routers::resumer
