#include "routers/prompt.h"

#include <stdexcept>
#include <string>

#include "core/service_context.h"
#include "services/date_converter.h"
#include "services/prompts.h"

namespace corvanel::routers::prompt {

// POST /prompt: {"text", "type"} -> {"input", "type", "result"}. Types are
// compared exactly, case included; an unknown type ends the request with 404.
boost::json::value extract_entities(const Call& call) {
  const std::string text(call.body.at("text").as_string());
  const std::string type(call.body.at("type").as_string());

  std::string result;
  if (DateConverter::is_date_type(type)) {
    if (!call.ctx.dateconverter) throw std::runtime_error("the date converter is not built");
    result = call.ctx.dateconverter->description_relative(text, type);
  } else if (NumberToWordsConverter::is_rendering_type(type)) {
    if (!call.ctx.promptconverter) throw std::runtime_error("the number converter is not built");
    result = call.ctx.promptconverter->convertir_texte(text, type);
  } else {
    // "Availabe" and the four types named are kept as they are on purpose:
    // callers match on this text.
    throw http::HttpError(404,
                          "The requested type '" + type +
                              "' does not exist. Availabe params: date_m, date_y, date_d, date_s");
  }

  boost::json::object reply;
  reply["input"] = text;
  reply["type"] = type;
  reply["result"] = result;
  return reply;
}

}  // namespace corvanel::routers::prompt
