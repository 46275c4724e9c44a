#include "app/model_reload.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/startup.h"
#include "core/config_loader.h"
#include "core/intent_models_config.h"
#include "core/live_context.h"
#include "core/logging_config.h"
#include "core/service_context.h"
#include "core/service_metrics.h"
#include "platform/tokenizer/tokenizer.h"
#include "platform/unicode/ascii.h"
#include "services/context_checked_intents.h"
#include "services/entities_extraction.h"
#include "services/entities_models.h"
#include "services/intention_prediction.h"
#include "services/sentence_encoder.h"
#include "services/sentence_encoder_loading.h"
#include "services/service_clock.h"

namespace corvanel::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIntentKind = "intent_classifier";
constexpr const char* kEncoderKind = "sentence_encoder";
constexpr const char* kPipelineKind = "entity_pipeline";

std::shared_ptr<spdlog::logger> logger() { return logging::get_logger("app.model_reload"); }

// SHA-256 of the file, "" when it cannot be read (the listing still shows
// the model; its load read the file a moment ago).
std::string sha256_or_empty(const std::string& file) {
  if (file.empty()) return {};
  try {
    return sha256_file_hex(file);
  } catch (const std::exception& error) {
    logger()->warn("Cannot compute the SHA-256 of {}: {}", file, error.what());
    return {};
  }
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

ModelTokenizer listed_tokenizer(const tokenizer::Tokenizer& tokenizer, bool downloaded) {
  return {tokenizer::family_name(tokenizer.family()),
          downloaded ? fs::path(tokenizer.source()).filename().string() : tokenizer.source()};
}

LoadedModels list_intent_set(const ServiceContext& ctx, const std::string& loaded_at) {
  LoadedModels out;
  if (ctx.intent_model) {
    for (const auto& [name, classifier] : ctx.intent_model->models()) {
      const std::string file = classifier.model ? classifier.model->path() : "";
      out.push_back({kIntentKind, name, file, sha256_or_empty(file), loaded_at,
                     classifier.model && classifier.model->batching(), classifier.classes});
      if (classifier.tokenizer)
        out.back().tokenizer = listed_tokenizer(classifier.tokenizer->tokenizer(), false);
    }
  }
  if (ctx.encoder) {
    // A local encoder directory, or the archive it came from.
    const fs::path local = fs::path(ctx.params.encoder_model_path) / "model.pt";
    if (is_file(local))
      out.push_back({kEncoderKind,
                     kEncoderKind,
                     local.string(),
                     sha256_or_empty(local.string()),
                     loaded_at,
                     false,
                     {}});
    else
      out.push_back({kEncoderKind,
                     kEncoderKind,
                     ctx.params.encoder_model_url,
                     unicode::ascii_lower(ctx.params.encoder_model_sha256),
                     loaded_at,
                     false,
                     {}});
    // The hub's extraction is removed once loaded: its file's name then.
    if (ctx.encoder->model() && ctx.encoder->model()->tokenizer())
      out.back().tokenizer = listed_tokenizer(*ctx.encoder->model()->tokenizer(), !is_file(local));
  }
  return out;
}

LoadedModels list_pipelines(const ServiceContext& ctx, const std::string& loaded_at) {
  LoadedModels out;
  if (!ctx.entities_models) return out;
  for (const std::string& name : ctx.entities_models->get_loaded_models()) {
    const ner::Pipeline* pipeline = ctx.entities_models->find(name);
    if (!pipeline) continue;
    const std::vector<std::string>& components = pipeline->components();
    const bool has_model =
        std::find(components.begin(), components.end(), "ner") != components.end();
    const fs::path file = fs::path(pipeline->directory()) /
                          (has_model ? fs::path("ner") / "model.pt" : fs::path("patterns.jsonl"));
    out.push_back({kPipelineKind, name, file.string(), sha256_or_empty(file.string()), loaded_at,
                   false, pipeline->entity_types()});
  }
  return out;
}

// The records of `models` of one kind.
LoadedModels of_kinds(const LoadedModels& models, std::initializer_list<std::string_view> kinds) {
  LoadedModels out;
  for (const LoadedModel& model : models)
    if (std::find(kinds.begin(), kinds.end(), model.kind) != kinds.end()) out.push_back(model);
  return out;
}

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

std::string iso8601_utc(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

LoadedModels list_models(const ServiceContext& ctx, const std::string& loaded_at) {
  LoadedModels out = list_intent_set(ctx, loaded_at);
  LoadedModels pipelines = list_pipelines(ctx, loaded_at);
  out.insert(out.end(), pipelines.begin(), pipelines.end());
  return out;
}

void publish_model_info(const LoadedModels& before, const LoadedModels& after) {
  const auto same = [](const LoadedModel& a, const LoadedModel& b) {
    return a.kind == b.kind && a.name == b.name && a.sha256 == b.sha256;
  };
  for (const LoadedModel& old : before)
    if (std::none_of(after.begin(), after.end(),
                     [&](const LoadedModel& m) { return same(m, old); }))
      service_metrics().set_model_info(old.kind, old.name, old.sha256, false);
  for (const LoadedModel& model : after)
    service_metrics().set_model_info(model.kind, model.name, model.sha256, true);
}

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
  LoadedModels intent_listing = of_kinds(current->loaded_models, {kIntentKind, kEncoderKind});
  attempt("intent models", [&] {
    load_intent_set(*current, *next);
    intent_listing = list_intent_set(*next, loaded_at);
  });
  LoadedModels pipeline_listing = of_kinds(current->loaded_models, {kPipelineKind});
  attempt("named-entity pipelines", [&] {
    load_pipelines(*current, *next);
    pipeline_listing = list_pipelines(*next, loaded_at);
  });
  next->loaded_models = std::move(intent_listing);
  next->loaded_models.insert(next->loaded_models.end(), pipeline_listing.begin(),
                             pipeline_listing.end());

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
