#include "app/route_table.h"

#include <memory>

#include "app/auth_step.h"
#include "core/live_context.h"
#include "core/service_context.h"
#include "models/shemas.h"
#include "platform/metrics/exposition.h"
#include "routers/entities.h"
#include "routers/health.h"
#include "routers/infos.h"
#include "routers/intents.h"
#include "routers/metrics.h"
#include "routers/models.h"
#include "routers/prompt.h"
#include "routers/resumer.h"
#include "routers/token.h"
#include "routers/values.h"
#include "routers/working_hours.h"

namespace corvanel::app {
using http::Access;
using http::BodyKind;
using http::Route;

std::vector<Route> route_table(const ServiceContext& ctx) {
  // Not owned: the caller keeps `ctx`.
  return route_table(std::make_shared<const LiveContext>(
      std::shared_ptr<const ServiceContext>(std::shared_ptr<void>(), &ctx)));
}

std::vector<Route> route_table(std::shared_ptr<const LiveContext> live) {
  using namespace corvanel::routers;
  namespace m = corvanel::models;
  // The context current when a request starts serves it to its end.
  const auto serve = [live](boost::json::value (*handler)(const Call&)) -> http::Handler {
    return [live, handler](const http::HandlerInput& input) {
      const std::shared_ptr<const ServiceContext> ctx = live->current();
      return handler(
          Call{*ctx, input.body, input.current_user, input.traceparent, input.path_parameters});
    };
  };
  const std::shared_ptr<const ServiceContext> first = live->current();
  const ServiceContext& ctx = *first;  // for what the table itself reads
  // One authentication step, and so one verified-token cache, for every
  // route that asks for a token.
  const http::StepList needs_token{std::make_shared<const AuthStep>(live)};
  // Where each handler runs: `inline_on_io` marks those that cannot block
  // (in-memory tables and arithmetic; the token check's signature is one
  // HMAC, once per token; /values reads with word tables). The models (/intent/, /intents/,
  // /entities, which runs entity pipelines), bcrypt (/token) and the remote completion call
  // (/resumer) stay on the worker pool.
  return {
      {.method = "POST",
       .path = "/token",
       .name = "login_for_access_token",
       .handler = serve(token::login_for_access_token),
       .body = BodyKind::Form,
       .request = &m::TokenForm(),
       .tag = "token",
       .summary = "Issue an access token",
       .request_example = R"({"username":"demo","password":"mot de passe"})"},
      {.method = "GET",
       .path = "/infos",
       .name = "Corvanel",
       .handler = serve(infos::Corvanel),
       .tag = "infos",
       .access = Access::token,
       .summary = "Loaded models",
       .steps = needs_token,
       .inline_on_io = true},
      // "inents" is the tag callers' generated clients know: kept as spelled.
      {.method = "POST",
       .path = "/intent/",
       .name = "intent_pred",
       .handler = serve(intents::intent_pred),
       .body = BodyKind::Json,
       .request = &m::Coord(),
       .response = &m::IntentOut(),
       .tag = "inents",
       .access = Access::token,
       .summary = "Intent of one utterance",
       .request_example =
           R"({"text":"Bonjour, je voudrais prendre rendez-vous","model":"intent_demo",)"
           R"("client":"demo","regex":""})",
       .steps = needs_token},
      {.method = "POST",
       .path = "/intents/",
       .name = "intents_pred",
       .handler = serve(intents::intents_pred),
       .body = BodyKind::Json,
       .request = &m::TextList(),
       .response = &m::IntentsOut(),
       .tag = "inents",
       .access = Access::token,
       .summary = "Intents of several utterances",
       .request_example =
           R"({"text_list":"Bonjour; je voudrais payer ma facture; parler à un conseiller",)"
           R"("model":"intent_demo"})",
       .steps = needs_token},
      {.method = "POST",
       .path = "/entities",
       .name = "extract_entities",
       .handler = serve(entities::extract_entities),
       .body = BodyKind::Json,
       .request = &m::UserRequestIn(),
       .response = &m::EntitiesOut(),
       .tag = "entities",
       .access = Access::token,
       .summary = "Entities, dates, hours and case numbers",
       .request_example = R"({"text":"Rendez-vous lundi prochain à 15h","model_language":"fr",)"
                          R"("model_option":"date"})",
       .steps = needs_token},
      {.method = "POST",
       .path = "/resumer",
       .name = "resumer_conversation",
       .handler = serve(resumer::resumer_conversation),
       .body = BodyKind::Json,
       .request = &m::DialogueRequest(),
       .tag = "resumer",
       .access = Access::token,
       .summary = "One-sentence call summary",
       .request_example =
           R"({"dialogue":[)"
           R"({"timestamp":1,"source":"agent","text":"Bonjour, que puis-je faire pour vous ?"},)"
           R"({"timestamp":2,"source":"user","text":"Je voudrais résilier mon abonnement."},)"
           R"({"timestamp":3,"source":"agent","text":"Très bien, je m'en occupe."}]})",
       .steps = needs_token},
      {.method = "POST",
       .path = "/working-hours",
       .name = "get_working_hours",
       .handler = serve(working_hours::get_working_hours),
       .body = BodyKind::Json,
       .request = &m::WorkingHoursRequest(),
       .tag = "working_hours",
       .access = Access::token,
       .summary = "Opening-hours sentences",
       .request_example =
           R"({"TimeZone":"Europe/Paris","WorkingHours":[)"
           R"({"WorkingDays":"Lundi, Mardi, Mercredi, Jeudi, Vendredi","StartTime":"09:00","EndTime":"12:30"},)"
           R"({"WorkingDays":"Lundi, Mardi, Mercredi, Jeudi, Vendredi","StartTime":"14:00","EndTime":"18:00"},)"
           R"({"WorkingDays":"Samedi","StartTime":"09:00","EndTime":"12:00"}],)"
           R"("OutOfOfficeDates":[{"Date":"2025-12-25","User":"Accueil","Reason":"Noël"}]})",
       .steps = needs_token,
       .inline_on_io = true},
      {.method = "POST",
       .path = "/prompt",
       .name = "extract_entities_prompt",
       .handler = serve(prompt::extract_entities),
       .body = BodyKind::Json,
       .request = &m::PropmtRequestIn(),
       .response = &m::DatesOut(),
       .tag = "prompt",
       .access = Access::token,
       .summary = "Spoken rendering of a value",
       .request_example = R"({"text":"0612345678","type":"phone"})",
       .steps = needs_token,
       .inline_on_io = true},
      {.method = "POST",
       .path = "/values",
       .name = "read_values",
       .handler = serve(values::read_values),
       .body = BodyKind::Json,
       .request = &m::ValuesRequest(),
       .response = &m::ValuesOut(),
       .tag = "values",
       .access = Access::token,
       .summary = "Values read from what a caller says",
       .request_example = R"({"text":"mon numéro c'est le zéro sept quarante et un vingt-deux )"
                          R"(treize zéro neuf","types":["phone"]})",
       // On a worker: a body near 1 MiB of the words that begin the most
       // readings takes a few tenths of a second (bench/worst_case_bench),
       // too long to hold a connection loop.
       .steps = needs_token},
      // Scrapers often cannot log in: [params] metrics_open serves it without a token.
      {.method = "GET",
       .path = "/metrics",
       .name = "metrics",
       .handler = serve(routers::metrics::scrape),
       .tag = "metrics",
       .access = Access::token_unless_opened,
       .summary = "Metrics in the Prometheus text format",
       .content_type = corvanel::metrics::kTextFormatContentType,
       .steps = ctx.params.metrics_open ? http::StepList{} : needs_token},
      // Probes for orchestrators and load balancers: open without a token,
      // answered on the I/O thread so that they answer while every worker is
      // busy.
      {.method = "GET",
       .path = "/health/live",
       .name = "health_live",
       .handler = serve(health::live),
       .response = &m::HealthOut(),
       .tag = "health",
       .summary = "The process is up",
       .inline_on_io = true},
      {.method = "GET",
       .path = "/health/ready",
       .name = "health_ready",
       .handler = serve(health::ready),
       .response = &m::HealthOut(),
       .tag = "health",
       .summary = "Ready for traffic (503 while starting or draining)",
       .inline_on_io = true,
       .other_responses = {{"503", "Not ready: models still loading, or draining before a stop"}}},
      // The models loaded now, as the last reload left them (or start-up).
      {.method = "GET",
       .path = "/models",
       .name = "list_models",
       .handler = serve(corvanel::routers::models::list_models),
       .response = &m::ModelsOut(),
       .tag = "models",
       .access = Access::token,
       .summary = "Loaded models: kind, file, SHA-256, load time, batching, labels, tokenizer",
       .steps = needs_token,
       .inline_on_io = true},
      {.method = "GET",
       .path = "/models/{name}/ready",
       .name = "model_ready",
       .handler = serve(corvanel::routers::models::model_ready),
       .response = &m::HealthOut(),
       .tag = "models",
       .access = Access::token,
       .summary = "Whether a model of that name is loaded (404 when not)",
       .steps = needs_token,
       .inline_on_io = true,
       .other_responses = {{"404", "No model of that name is loaded"}}},
  };
}

std::vector<const http::RecordSpec*> api_records() { return models::all_records(); }

}  // namespace corvanel::app
