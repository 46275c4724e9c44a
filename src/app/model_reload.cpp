#include "app/model_reload.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/model_listing.h"
#include "app/startup.h"
#include "core/config_loader.h"
#include "core/intent_models_config.h"
#include "core/live_context.h"
#include "core/logging_config.h"
#include "core/service_context.h"
#include "core/service_metrics.h"
#include "services/context_checked_intents.h"
#include "services/entities_extraction.h"
#include "services/entities_models.h"
#include "services/intention_prediction.h"
#include "services/sentence_encoder.h"
#include "services/service_clock.h"

namespace corvanel::app {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<spdlog::logger> logger() { return logging::get_logger("app.model_reload"); }

// The intent set of `next` rebuilt from conf/intent_models.ini, beside the
// one of `current`. Throws on any failure, with the file named.
void load_intent_set(const ServiceContext& current, ServiceContext& next) {
  const IntentModelsConfig intent_models = read_intent_models(kIntentModelsFile);
  const std::optional<std::string> chosen =
      current.args.intent_model && !current.args.intent_model->empty() ? current.args.intent_model
                                                                       : std::nullopt;
  if (chosen && !intent_models.find(*chosen))
    throw std::runtime_error(
        fmt::format("{}: no section [{}], which intent_model of [args] in {} "
                    "chooses",
                    kIntentModelsFile, *chosen, kConfigFile));
  // The vocabulary is a setting of config.ini: the tokenizer serving now
  // stays.
  BertTokenizerWrapper tokenizer = current.intent_model ? current.intent_model->tokenizer_wrapper()
                                                        : BertTokenizerWrapper(kDefaultVocabulary);
  auto intent_model = std::make_shared<const Intent_Prediction>(intent_models, std::move(tokenizer),
                                                                chosen, current.model_load_options);
  std::shared_ptr<const SentenceEncoder> encoder;
  if (current.args.ofc) {
    SentenceEncoderOptions options;
    options.model_url = current.params.encoder_model_url;
    options.model_sha256 = current.params.encoder_model_sha256;
    options.precision = current.params.encoder_precision;
    options.load_options = current.model_load_options;
    auto fresh = std::make_shared<SentenceEncoder>(current.params.encoder_model_path, intent_models,
                                                   options);
    // The encoder is config.ini's: the one loaded stays; its training
    // tables are the model file's and are read again.
    if (current.encoder && current.encoder->model())
      fresh->set_model(current.encoder->model());
    else
      fresh->load_model();
    if (chosen)
      fresh->load_specific_data(*chosen);
    else
      fresh->load_datas();
    fresh->embeddings();
    encoder = std::move(fresh);
  }
  ModelsInfo info = intent_model->get_models_info();
  auto checked = std::make_shared<const ContextCheckedIntents>(
      intent_model, encoder,
      ContextCheckOptions{current.args.ofc, current.ofc.ofc_threshold, current.extra_intents,
                          current.spare_model_threads});
  next.intent_model = std::move(intent_model);
  next.encoder = std::move(encoder);
  next.intent_models_info = std::move(info);
  next.context_checked_intents = std::move(checked);
}

// The pipelines of `next` rebuilt from conf/ner_models.ini, beside those
// of `current`. Throws when a pipeline that serves now does not load.
void load_pipelines(const ServiceContext& current, ServiceContext& next) {
  auto models = std::make_shared<const EntitiesModels>(kNerModelsFile, current.model_load_options);
  std::string broken;
  for (const NerModelEntry& entry : models->config()) {
    if (models->find(entry.name)) continue;
    if (!current.entities_models || !current.entities_models->find(entry.name)) continue;
    broken += fmt::format("{}'{}' ({})", broken.empty() ? "" : ", ", entry.name, entry.path);
  }
  if (!broken.empty())
    throw std::runtime_error(
        fmt::format("{}: {} did not load (the line above says why), and serves as it was",
                    kNerModelsFile, broken));
  auto extraction = std::make_shared<const EntityExtraction>(
      models, local_date_time(ServiceClock::for_zone(current.params.timezone)));
  next.entities_models_info = models->get_loaded_models();
  next.entities_models = std::move(models);
  next.entity_extraction = std::move(extraction);
}

}  // namespace

std::string_view outcome_name(ReloadOutcome outcome) {
  switch (outcome) {
    case ReloadOutcome::ok:
      return "ok";
    case ReloadOutcome::partial:
      return "partial";
    case ReloadOutcome::failed:
      return "failed";
  }
  return "failed";
}

ReloadOutcome reload_models(LiveContext& live) {
  const auto log = logger();
  const auto started = std::chrono::steady_clock::now();
  log->info("Model reload: reading {}, {} and {} again", kClientsFile, kIntentModelsFile,
            kNerModelsFile);
  log->info("Model reload: {} is not read again; a change to it needs a restart", kConfigFile);

  const std::shared_ptr<const ServiceContext> current = live.current();
  auto next = std::make_shared<ServiceContext>(*current);
  int swapped = 0;
  int kept = 0;
  // Each set is loaded beside the one serving; a set that fails stays as
  // it is in `next`, copied from `current`.
  const auto attempt = [&](const char* what, auto&& load) {
    try {
      load();
      ++swapped;
    } catch (const std::exception& error) {
      ++kept;
      log->error("Model reload: {} kept as they were: {}", what, error.what());
    }
  };
  attempt("clients", [&] {
    UserTable users = load_user_config(kClientsFile);
    warn_about_clients(users, *log);
    next->users = std::move(users);
  });

  const std::string loaded_at = iso8601_utc(std::chrono::system_clock::now());
  attempt("intent models", [&] {
    load_intent_set(*current, *next);
    next->loaded_models = relist_intent_set(
        next->loaded_models,
        list_intent_set(next->intent_model.get(), next->encoder.get(), next->params, loaded_at));
  });
  attempt("named-entity pipelines", [&] {
    load_pipelines(*current, *next);
    next->loaded_models = relist_pipeline_set(
        next->loaded_models, list_pipeline_set(next->entities_models.get(), loaded_at));
  });

  const ReloadOutcome outcome = kept == 0      ? ReloadOutcome::ok
                                : swapped == 0 ? ReloadOutcome::failed
                                               : ReloadOutcome::partial;
  if (outcome != ReloadOutcome::failed) {
    publish_model_info(current->loaded_models, next->loaded_models);
    live.publish(std::move(next));
  }
  service_metrics().count_model_reload(outcome_name(outcome));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::string served = [&] {
    std::string names;
    for (const LoadedModel& model : live.current()->loaded_models)
      names += (names.empty() ? "" : ", ") + model.name;
    return names.empty() ? std::string("no model") : names;
  }();
  switch (outcome) {
    case ReloadOutcome::ok:
      log->info("Model reload ok in {:.1f} s: serving {}", seconds, served);
      break;
    case ReloadOutcome::partial:
      log->warn("Model reload partial in {:.1f} s ({} set(s) kept as they were): serving {}",
                seconds, kept, served);
      break;
    case ReloadOutcome::failed:
      log->error("Model reload failed in {:.1f} s: everything serves as it was ({})", seconds,
                 served);
      break;
  }
  return outcome;
}

ModelReloader::ModelReloader(std::shared_ptr<LiveContext> live)
    : live_(std::move(live)), thread_([this] { run(); }) {}

ModelReloader::~ModelReloader() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void ModelReloader::request() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  wake_.notify_one();
}

int ModelReloader::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

void ModelReloader::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return pending_ || stopping_; });
    if (stopping_) return;
    pending_ = false;
    lock.unlock();
    reload_models(*live_);
    lock.lock();
    ++finished_;
  }
}

}  // namespace corvanel::app
