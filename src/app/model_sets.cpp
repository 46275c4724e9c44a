#include "app/model_sets.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "app/model_listing.h"
#include "app/startup.h"
#include "core/intent_models_config.h"
#include "core/logging_config.h"
#include "core/service_context.h"
#include "platform/unicode/unicode.h"
#include "services/context_checked_intents.h"
#include "services/datas_manager.h"
#include "services/entities_extraction.h"
#include "services/entities_models.h"
#include "services/intention_prediction.h"
#include "services/prediction_redaction.h"
#include "services/sentence_encoder.h"
#include "services/service_clock.h"

namespace corvanel::app {
namespace {

std::string now_loaded() { return iso8601_utc(std::chrono::system_clock::now()); }

// The model [args] intent_model chooses; nothing when it is not given (an
// empty value counts as not given).
std::optional<std::string> chosen_model(const ServiceContext& from) {
  if (from.args.intent_model && !from.args.intent_model->empty()) return from.args.intent_model;
  return std::nullopt;
}

// The classifiers' tokenizer: the one serving, else the vocabulary
// tokinizer_model_path names (the shared default when it is not given).
BertTokenizerWrapper intent_tokenizer(const ServiceContext& from) {
  if (from.intent_model) return from.intent_model->tokenizer_wrapper();
  const std::optional<std::string>& path = from.params.tokinizer_model_path;
  return BertTokenizerWrapper(path && !path->empty() ? *path : kDefaultVocabulary);
}

// The out-of-context detector's encoder with the training tables of
// `intent_models` (of the chosen model only, when one is chosen) and their
// embeddings. The encoder model serving in `from` is kept: it is
// conf/config.ini's.
std::shared_ptr<const SentenceEncoder> build_encoder(const ServiceContext& from,
                                                     const IntentModelsConfig& intent_models,
                                                     const std::optional<std::string>& chosen,
                                                     spdlog::logger* progress) {
  const auto announce = [progress](std::string_view step) {
    if (progress) progress->info("{} - {}", logging::format_now(), step);
  };
  announce("Instantiate the SentenceEncoder ....");
  SentenceEncoderOptions options;
  options.model_url = from.params.encoder_model_url;
  options.model_sha256 = from.params.encoder_model_sha256;
  options.precision = from.params.encoder_precision;
  options.load_options = from.model_load_options;
  auto encoder =
      std::make_shared<SentenceEncoder>(from.params.encoder_model_path, intent_models, options);
  if (from.encoder && from.encoder->model()) {
    encoder->set_model(from.encoder->model());
  } else {
    announce("Loading the Sentence Encoder model ....");
    encoder->load_model();
  }
  announce("Loading datas ....");
  if (chosen)
    encoder->load_specific_data(*chosen);
  else
    encoder->load_datas();
  announce("Computing sentence embeddings for the training data ....");
  encoder->embeddings();
  announce("Sentence Encoder model loaded successfully.");
  return encoder;
}

// Names the pipelines that `serving` has and `models` failed to load.
void check_serving_pipelines_load(const EntitiesModels& models, const EntitiesModels* serving) {
  if (!serving) return;
  std::string broken;
  for (const NerModelEntry& entry : models.config()) {
    if (models.find(entry.name) || !serving->find(entry.name)) continue;
    broken += fmt::format("{}'{}' ({})", broken.empty() ? "" : ", ", entry.name, entry.path);
  }
  if (!broken.empty())
    throw std::runtime_error(
        fmt::format("{}: {} did not load (the line above says why), and serves as it was",
                    kNerModelsFile, broken));
}

}  // namespace

ChosenModelMissing::ChosenModelMissing(const std::string& name)
    : std::runtime_error(fmt::format("{}: no section [{}], which intent_model of [args] in {} "
                                     "chooses",
                                     kIntentModelsFile, name, kConfigFile)),
      name_(name) {}

IntentSet build_intent_set(const ServiceContext& from, spdlog::logger* progress) {
  // The tokenizer first, then the model file, read once here: the
  // classifiers, the detector and /infos all work from these records.
  BertTokenizerWrapper tokenizer = intent_tokenizer(from);
  const IntentModelsConfig intent_models = read_intent_models(kIntentModelsFile);
  const std::optional<std::string> chosen = chosen_model(from);
  if (chosen && !intent_models.find(*chosen)) throw ChosenModelMissing(*chosen);

  IntentSet set;
  auto intent_model = std::make_shared<const Intent_Prediction>(intent_models, std::move(tokenizer),
                                                                chosen, from.model_load_options);
  if (from.args.ofc) set.encoder = build_encoder(from, intent_models, chosen, progress);
  set.context_checked_intents = std::make_shared<const ContextCheckedIntents>(
      intent_model, set.encoder,
      ContextCheckOptions{from.args.ofc, from.ofc.ofc_threshold, from.extra_intents,
                          from.spare_model_threads});
  set.listed = list_intent_set(intent_model.get(), set.encoder.get(), from.params, now_loaded());
  set.intent_model = std::move(intent_model);
  return set;
}

PipelineSet build_pipeline_set(const ServiceContext& from) {
  PipelineSet set;
  // The entity extractor works over the same registry (and, the first
  // time, switches LC_TIME to French).
  auto models = std::make_shared<const EntitiesModels>(kNerModelsFile, from.model_load_options);
  check_serving_pipelines_load(*models, from.entities_models.get());
  const ServiceClock clock = ServiceClock::for_zone(from.params.timezone);
  set.entity_extraction = std::make_shared<const EntityExtraction>(models, local_date_time(clock));

  // A pipeline named for redaction must be loaded, whether redaction is on
  // or not: a name that finds nothing would let names through.
  const ParamsConfig& params = from.params;
  if (!params.redact_entities_model.empty() || params.redact_predictions) {
    auto redactor = with_setting("params", "redact_entities_model", params.redact_entities_model,
                                 "ParamsConfig", [&] {
                                   return std::make_shared<const PredictionRedactor>(
                                       from.spoken_values, set.entity_extraction,
                                       unicode::to_lower(params.redact_entities_model));
                                 });
    if (params.redact_predictions) set.prediction_redactor = std::move(redactor);
  }
  if (from.data_saver) {
    set.data_saver = from.data_saver->with_redactor(set.prediction_redactor);
  } else {
    PredictionLogOptions options;
    options.retention_days = params.prediction_retention_days;
    options.redactor = set.prediction_redactor;
    set.data_saver = with_setting(
        "params", "csv_data_output_path", params.csv_data_output_path, "ParamsConfig",
        [&] { return std::make_shared<SaveData>(params.csv_data_output_path, clock, options); });
  }
  set.info = models->get_loaded_models();
  set.listed = list_pipeline_set(models.get(), now_loaded());
  set.entities_models = std::move(models);
  return set;
}

void install(IntentSet set, ServiceContext& ctx) {
  ModelsInfo info = set.intent_model->get_models_info();  // first: it may throw
  ctx.intent_model = std::move(set.intent_model);
  ctx.encoder = std::move(set.encoder);
  ctx.context_checked_intents = std::move(set.context_checked_intents);
  ctx.intent_models_info = std::move(info);
  ctx.loaded_models = relist_intent_set(ctx.loaded_models, std::move(set.listed));
}

void install(PipelineSet set, ServiceContext& ctx) {
  ctx.entities_models = std::move(set.entities_models);
  ctx.entity_extraction = std::move(set.entity_extraction);
  ctx.prediction_redactor = std::move(set.prediction_redactor);
  ctx.data_saver = std::move(set.data_saver);
  ctx.entities_models_info = std::move(set.info);
  ctx.loaded_models = relist_pipeline_set(ctx.loaded_models, std::move(set.listed));
}

}  // namespace corvanel::app
