#include "routers/prompt.h"

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/service_context.h"
#include "services/date_converter.h"
#include "services/prompts.h"

namespace corvanel::routers::prompt {

namespace {

// Types read as relative dates and date-times.
constexpr std::array<std::string_view, 8> kDateTypes = {
    "date_m", "date_y", "date_d", "date_s", "date", "datetime_d", "datetime_m", "datetime_y"};

// Types read by the value renderings.
constexpr std::array<std::string_view, 11> kRenderingTypes = {
    "phone", "time",     "text",     "mail",   "amont", "digits_1",
    "digits_2", "digits_3", "digits", "spell", "code"};

bool is_one_of(std::string_view type, const auto& types) {
  for (std::string_view t : types) {
    if (t == type) return true;
  }
  return false;
}

}  // namespace

// POST /prompt: {"text", "type"} -> {"input", "type", "result"}. Types are
// compared exactly, case included; an unknown type ends the request with 404.
boost::json::value extract_entities(const http::HandlerCall& call) {
  const std::string text(call.body.at("text").as_string());
  const std::string type(call.body.at("type").as_string());

  std::string result;
  if (is_one_of(type, kDateTypes)) {
    if (!call.ctx.dateconverter) throw std::runtime_error("the date converter is not built");
    result = call.ctx.dateconverter->description_relative(text, type);
  } else if (is_one_of(type, kRenderingTypes)) {
    if (!call.ctx.promptconverter) throw std::runtime_error("the number converter is not built");
    result = call.ctx.promptconverter->convertir_texte(text, type);
  } else {
    throw http::HttpError(404, "The requested type '" + type +
                                   "' does not exist. Availabe params: date_m, date_y, date_d, date_s");
  }

  boost::json::object reply;
  reply["input"] = text;
  reply["type"] = type;
  reply["result"] = result;
  return reply;
}

}  // namespace corvanel::routers::prompt
