#include "app/startup.h"

#include <spdlog/spdlog.h>

#include <cstdlib>

#include "app/model_listing.h"
#include "app/model_sets.h"
#include "core/config_loader.h"
#include "core/logging_config.h"
#include "core/service_metrics.h"
#include "platform/concurrency/spare_threads.h"
#include "platform/torch/runtime_settings.h"
#include "services/authentification.h"
#include "services/conversation_handler.h"
#include "services/date_converter.h"
#include "services/prompts.h"
#include "services/service_clock.h"
#include "services/values.h"

namespace corvanel {
namespace {

// A boolean as the mode lines write it.
const char* true_or_false(bool value) { return value ? "True" : "False"; }

bool is_hex_key(const std::string& key) {
  return key.size() == 64 && key.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

}  // namespace

void warn_about_clients(const UserTable& users, spdlog::logger& log) {
  for (const ClientProblem& problem : find_client_problems(users)) {
    const ClientRecord& client = users.at(problem.username);
    switch (problem.fault) {
      case ClientFault::unreadable_token_duration:
        log.warn(
            "{}: client '{}': token_duration: \"{}\" is not a number of minutes; "
            "its token requests will fail",
            kClientsFile, client.username, client.access_token_expire_minutes);
        break;
      case ClientFault::password_not_bcrypt:
        log.warn(
            "{}: client '{}': password: not a bcrypt hash ($2a$, $2b$ or $2y$, 60 "
            "characters); this client cannot log in",
            kClientsFile, client.username);
        break;
    }
  }
}

StartedService start_up() {
  // 1-2. Inference runs on the processor; keep engine chatter quiet.
  setenv("TF_CPP_MIN_LOG_LEVEL", "2", /*overwrite=*/0);
  setenv("CUDA_VISIBLE_DEVICES", "-1", 1);

  auto ctx = std::make_unique<ServiceContext>();
  // 3-5. Configuration.
  ctx->users = load_user_config(kClientsFile);
  static_cast<Settings&>(*ctx) = load_settings(kConfigFile);
  check_signing_key(ctx->params, kConfigFile);
  // Every thread and queue, sized once.
  const app::Runtime runtime = app::make_runtime(ctx->params, app::Machine::current());
  // "Today" and "now" of every date the service words or reads.
  const ServiceClock clock =
      with_setting("params", "timezone", ctx->params.timezone, "ParamsConfig",
                   [&] { return ServiceClock::for_zone(ctx->params.timezone); });

  // 6-10. Early logging, banner and modes.
  auto log = with_setting("logging", "logs_path", ctx->logging.logs_path, "LoggingConfig",
                          [&] { return logging::setup_logging(ctx->logging.logs_path); });
  log->info("¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤");
  log->info("{} - Starting Corvanel API ....", logging::format_now());
  ctx->server_log_config = std::make_shared<const logging::ServerLogConfig>(
      with_setting("logging", "logs_path", ctx->logging.logs_path, "LoggingConfig", [&] {
        logging::ServerLogConfig config =
            logging::build_server_log_config(ctx->logging.logs_path, ctx->logging.logs_level);
        config.write_behind = runtime.write_behind;  // main flushes on every way out
        config.write_behind_bytes = runtime.log_queue_bytes;
        return config;
      }));
  log->info("Configuration mode: {}", ctx->args.conf);
  log->info("SSL mode: {}", true_or_false(ctx->args.ssl));
  log->info("Out of Context mode: {}", true_or_false(ctx->args.ofc));
  log->info("Data saving mode: {}", true_or_false(ctx->args.save_data));
  if (ctx->params.redact_predictions || ctx->params.prediction_retention_days > 0)
    log->info("Prediction log: redaction {}{}, {}", true_or_false(ctx->params.redact_predictions),
              ctx->params.redact_entities_model.empty()
                  ? ""
                  : " (names: " + ctx->params.redact_entities_model + ")",
              ctx->params.prediction_retention_days > 0
                  ? "one file a day, kept " +
                        std::to_string(ctx->params.prediction_retention_days) + " day(s)"
                  : "one file, kept");
  log->info("Authentication mode: {}", true_or_false(ctx->args.authentification));
  log->info("Time zone: {}", clock.zone_name());
  log->info("{}", app::describe(runtime));
  if (!is_hex_key(ctx->params.jwt_secret_key))
    log->warn(
        "jwt_secret_key of [params] is not 64 hexadecimal characters; "
        "a shorter or guessable key weakens every token");
  warn_about_clients(ctx->users, *log);

  // 11. The HTTP application (title and description) is the route table's.
  // 12. The tokenizer vocabulary: read with the intent set.
  // 13.
  if (ctx->args.conf == "cpu") setenv("CUDA_VISIBLE_DEVICES", "-1", 1);

  // 14-16. Intent classifiers, and the sentence encoder (out-of-context
  // mode only) with its training tables.
  log->info("{} - loading intent models ....", logging::format_now());
  app::configure_inference(runtime);
  ctx->model_load_options = app::model_load_options(runtime);
  log->info("Inference engine: {}", inference::describe_runtime(runtime.batching));
  // What the answer over the classifiers and the detector works with: the
  // extra intents, and the threads of its second model call.
  ctx->extra_intents = split_extra_intents(ctx->classes.extra_intents);
  if (ctx->args.ofc && runtime.spare_model_threads > 0)
    ctx->spare_model_threads =
        std::make_shared<concurrency::SpareThreads>(runtime.spare_model_threads);
  app::IntentSet intents;
  try {
    intents = app::build_intent_set(*ctx, log.get());
  } catch (const app::ChosenModelMissing& missing) {
    // A chosen model must have its section; the error names the setting
    // that chose it as well as the model file.
    throw setting_error(kConfigFile, "args", "intent_model", missing.name(), "ArgsConfig",
                        "Model '" + missing.name() +
                            "' not found in the configuration file. (no section of that name "
                            "in " +
                            std::string(kIntentModelsFile) + ")");
  }

  // 17-20. Converters; then the named-entity pipelines with the entity
  // extractor over them, and the prediction log with its redactor (which
  // reads with the spoken values and may run a pipeline).
  ctx->dateconverter = std::make_shared<DateConverter>(dates_today(clock));
  ctx->promptconverter = std::make_shared<NumberToWordsConverter>();
  ctx->spoken_values = std::make_shared<const SpokenValues>(local_date_time(clock));
  app::install(app::build_pipeline_set(*ctx), *ctx);

  // 21-22. What /infos reports, made as the intent set is installed (the
  // pipelines' came with their set), and what /models lists; the model
  // versions in the metrics.
  app::install(std::move(intents), *ctx);
  app::publish_model_info({}, ctx->loaded_models);

  // 23. Conversation handler: builds its client, sends nothing. A missing
  // or placeholder key does not stop start-up; /resumer then says so.
  // Its own bound on calls in progress keeps workers free for the models
  // while the completion service stalls.
  ctx->handler = std::make_shared<const ConversationHandler>(ConversationHandlerOptions{
      ctx->params.gpt_api_key, ctx->params.gpt_api_base, ctx->params.gpt_model,
      ctx->params.gpt_timeout_seconds, runtime.max_concurrent_summaries});

  // 24. Extra intents: with the intent set, above.
  // 25. Routes: app::route_table().
  return StartedService{std::move(ctx), runtime};
}

}  // namespace corvanel
