#include "app/route_table.h"

#include "routers/entities.h"
#include "routers/infos.h"
#include "routers/intents.h"
#include "routers/prompt.h"
#include "routers/resumer.h"
#include "routers/token.h"
#include "routers/working_hours.h"

namespace corvanel::app {
using http::BodyKind;
using http::Route;

const std::vector<Route>& route_table() {
  using namespace corvanel::routers;
  namespace m = corvanel::models;
  static const std::vector<Route> routes{
      {"POST", "/token", "login_for_access_token", token::login_for_access_token, BodyKind::Form,
       &m::TokenForm(), nullptr, "token", false, "Issue an access token"},
      {"GET", "/infos", "Corvanel", infos::Corvanel, BodyKind::None, nullptr, nullptr, "infos",
       true, "Loaded models"},
      {"POST", "/intent/", "intent_pred", intents::intent_pred, BodyKind::Json, &m::Coord(),
       nullptr, "inents", true, "Intent of one utterance"},
      {"POST", "/intents/", "intents_pred", intents::intents_pred, BodyKind::Json, &m::TextList(),
       nullptr, "inents", true, "Intents of several utterances"},
      {"POST", "/entities", "extract_entities", entities::extract_entities, BodyKind::Json,
       &m::UserRequestIn(), &m::EntitiesOut(), "entities", true,
       "Entities, dates, hours and case numbers"},
      {"POST", "/resumer", "resumer_conversation", resumer::resumer_conversation, BodyKind::Json,
       &m::DialogueRequest(), nullptr, "resumer", true, "One-sentence call summary"},
      {"POST", "/working-hours", "get_working_hours", working_hours::get_working_hours,
       BodyKind::Json, &m::WorkingHoursRequest(), nullptr, "working_hours", true,
       "Opening-hours sentences"},
      {"POST", "/prompt", "extract_entities_prompt", prompt::extract_entities, BodyKind::Json,
       &m::PropmtRequestIn(), &m::DatesOut(), "prompt", true, "Spoken rendering of a value"},
  };
  return routes;
}

}  // namespace corvanel::app
