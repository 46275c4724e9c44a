#include "app/startup.h"

#include <spdlog/spdlog.h>

#include <cstdlib>

#include "app/model_listing.h"
#include "core/config_loader.h"
#include "core/intent_models_config.h"
#include "core/logging_config.h"
#include "core/service_metrics.h"
#include "platform/concurrency/spare_threads.h"
#include "platform/torch/runtime_settings.h"
#include "platform/unicode/unicode.h"
#include "services/authentification.h"
#include "services/context_checked_intents.h"
#include "services/conversation_handler.h"
#include "services/datas_manager.h"
#include "services/date_converter.h"
#include "services/entities_extraction.h"
#include "services/entities_models.h"
#include "services/intention_prediction.h"
#include "services/prediction_redaction.h"
#include "services/prompts.h"
#include "services/sentence_encoder.h"
#include "services/service_clock.h"
#include "services/values.h"

namespace corvanel {
namespace {

// A boolean as the mode lines write it.
const char* true_or_false(bool value) { return value ? "True" : "False"; }

// An optional text setting that is given: present and not empty
// (an empty value counts as not given).
bool present_and_not_empty(const std::optional<std::string>& text) {
  return text && !text->empty();
}

bool is_hex_key(const std::string& key) {
  return key.size() == 64 && key.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// Runs a start-up step that works with one setting of conf/config.ini; a
// failure becomes a configuration error naming that setting. A ConfigError
// already names its own and passes unchanged.
template <class Step>
auto with_setting(const std::string& section, const std::string& key, const std::string& value,
                  const std::string& record, Step&& step) {
  try {
    return step();
  } catch (const ConfigError&) {
    throw;
  } catch (const std::exception& error) {
    throw setting_error(kConfigFile, section, key, value, record, error.what());
  }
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
  // 12. Tokenizer vocabulary.
  const std::string vocabulary = present_and_not_empty(ctx->params.tokinizer_model_path)
                                     ? *ctx->params.tokinizer_model_path
                                     : kDefaultVocabulary;
  // 13.
  if (ctx->args.conf == "cpu") setenv("CUDA_VISIBLE_DEVICES", "-1", 1);

  // 14-15. Intent classifiers.
  log->info("{} - loading intent models ....", logging::format_now());
  app::configure_inference(runtime);
  ctx->model_load_options = app::model_load_options(runtime);
  log->info("Inference engine: {}", inference::describe_runtime(runtime.batching));
  // The tokenizer first, then the model file, read once here: the
  // classifiers, the detector and /infos all work from these records.
  BertTokenizerWrapper tokenizer(vocabulary);
  const IntentModelsConfig intent_models = read_intent_models(kIntentModelsFile);
  // A chosen model must have its section; the error names the setting that
  // chose it as well as the model file.
  if (present_and_not_empty(ctx->args.intent_model) && !intent_models.find(*ctx->args.intent_model))
    throw setting_error(kConfigFile, "args", "intent_model", *ctx->args.intent_model, "ArgsConfig",
                        "Model '" + *ctx->args.intent_model +
                            "' not found in the configuration file. (no section of that name "
                            "in " +
                            std::string(kIntentModelsFile) + ")");
  auto intent_model = std::make_shared<Intent_Prediction>(
      intent_models, std::move(tokenizer),
      present_and_not_empty(ctx->args.intent_model) ? ctx->args.intent_model : std::nullopt,
      ctx->model_load_options);
  ctx->intent_model = intent_model;

  // 16. Sentence encoder (out-of-context mode only).
  if (ctx->args.ofc) {
    log->info("{} - Instantiate the SentenceEncoder ....", logging::format_now());
    SentenceEncoderOptions options;
    options.model_url = ctx->params.encoder_model_url;
    options.model_sha256 = ctx->params.encoder_model_sha256;
    options.precision = ctx->params.encoder_precision;
    options.load_options = ctx->model_load_options;
    auto encoder =
        std::make_shared<SentenceEncoder>(ctx->params.encoder_model_path, intent_models, options);
    log->info("{} - Loading the Sentence Encoder model ....", logging::format_now());
    encoder->load_model();
    log->info("{} - Loading datas ....", logging::format_now());
    if (present_and_not_empty(ctx->args.intent_model))
      encoder->load_specific_data(*ctx->args.intent_model);
    else
      encoder->load_datas();
    log->info("{} - Computing sentence embeddings for the training data ....",
              logging::format_now());
    encoder->embeddings();
    log->info("{} - Sentence Encoder model loaded successfully.", logging::format_now());
    ctx->encoder = encoder;
  }

  // 17. Named-entity pipelines and the entity extractor, which works over
  // the same registry (and switches LC_TIME to French).
  auto entities_models =
      std::make_shared<const EntitiesModels>(kNerModelsFile, ctx->model_load_options);
  ctx->entities_models = entities_models;
  ctx->entity_extraction =
      std::make_shared<const EntityExtraction>(entities_models, local_date_time(clock));

  // 18-19. Converters.
  ctx->dateconverter = std::make_shared<DateConverter>(dates_today(clock));
  ctx->promptconverter = std::make_shared<NumberToWordsConverter>();
  ctx->spoken_values = std::make_shared<const SpokenValues>();

  // 20. Prediction log: created with its header whatever save_data says.
  // A pipeline named for redaction must be loaded, whether redaction is on
  // or not: a name that finds nothing would let names through.
  if (!ctx->params.redact_entities_model.empty() || ctx->params.redact_predictions) {
    const std::string pipeline = unicode::to_lower(ctx->params.redact_entities_model);
    auto redactor = with_setting("params", "redact_entities_model",
                                 ctx->params.redact_entities_model, "ParamsConfig", [&] {
                                   return std::make_shared<const PredictionRedactor>(
                                       ctx->spoken_values, ctx->entity_extraction, pipeline);
                                 });
    if (ctx->params.redact_predictions) ctx->prediction_redactor = std::move(redactor);
  }
  PredictionLogOptions prediction_log;
  prediction_log.retention_days = ctx->params.prediction_retention_days;
  prediction_log.redactor = ctx->prediction_redactor;
  ctx->data_saver = with_setting(
      "params", "csv_data_output_path", ctx->params.csv_data_output_path, "ParamsConfig", [&] {
        return std::make_shared<SaveData>(ctx->params.csv_data_output_path, clock, prediction_log);
      });

  // 21-22. What /infos reports, as it stands now.
  ctx->intent_models_info = intent_model->get_models_info();
  ctx->entities_models_info = entities_models->get_loaded_models();
  // What /models lists, and the model versions in the metrics.
  const std::string loaded_at = app::iso8601_utc(std::chrono::system_clock::now());
  ctx->loaded_models = app::relist_pipeline_set(
      app::list_intent_set(ctx->intent_model.get(), ctx->encoder.get(), ctx->params, loaded_at),
      app::list_pipeline_set(ctx->entities_models.get(), loaded_at));
  app::publish_model_info({}, ctx->loaded_models);

  // 23. Conversation handler: builds its client, sends nothing. A missing
  // or placeholder key does not stop start-up; /resumer then says so.
  // Its own bound on calls in progress keeps workers free for the models
  // while the completion service stalls.
  ctx->handler = std::make_shared<const ConversationHandler>(ConversationHandlerOptions{
      ctx->params.gpt_api_key, ctx->params.gpt_api_base, ctx->params.gpt_model,
      ctx->params.gpt_timeout_seconds, runtime.max_concurrent_summaries});

  // 24. Extra intents.
  ctx->extra_intents = split_extra_intents(ctx->classes.extra_intents);
  if (ctx->args.ofc && runtime.spare_model_threads > 0)
    ctx->spare_model_threads =
        std::make_shared<concurrency::SpareThreads>(runtime.spare_model_threads);
  ctx->context_checked_intents = std::make_shared<const ContextCheckedIntents>(
      ctx->intent_model, ctx->encoder,
      ContextCheckOptions{ctx->args.ofc, ctx->ofc.ofc_threshold, ctx->extra_intents,
                          ctx->spare_model_threads});
  // 25. Routes: app::route_table().
  return StartedService{std::move(ctx), runtime};
}

}  // namespace corvanel
