#pragma once
// ServiceContext: everything start-up builds once. Handlers only read it; no
// member is replaced after the listening socket opens, so no lock is needed
// (`readiness` moves on by itself, atomically). A model reload builds a new
// context beside it (core/live_context.h), never changes this one.
#include <memory>
#include <string>
#include <vector>

#include "core/intent_models_config.h"
#include "core/loaded_models.h"
#include "core/readiness.h"
#include "models/settings.h"
#include "platform/torch/module.h"

namespace corvanel {

class Intent_Prediction;
class ContextCheckedIntents;
class SentenceEncoder;
class EntitiesModels;
class EntityExtraction;
class DateConverter;
class NumberToWordsConverter;
class SpokenValues;
class SaveData;
class PredictionRedactor;
class ConversationHandler;
namespace logging {
struct ServerLogConfig;
}
namespace concurrency {
class SpareThreads;
}

// The six settings records come first, as read (ctx.args, ctx.params,
// ctx.ssl, ctx.logging, ctx.ofc, ctx.classes): the context is the settings
// plus what start-up built from them.
struct ServiceContext : Settings {
  UserTable users;

  // Service objects; a member stays null until its component is built (or,
  // for `encoder`, when ofc is off). shared_ptr so that this header needs
  // only forward declarations.
  std::shared_ptr<const Intent_Prediction> intent_model;
  std::shared_ptr<const SentenceEncoder> encoder;
  std::shared_ptr<const EntitiesModels> entities_models;
  std::shared_ptr<const EntityExtraction> entity_extraction;
  std::shared_ptr<const DateConverter> dateconverter;
  std::shared_ptr<const NumberToWordsConverter> promptconverter;
  std::shared_ptr<const SpokenValues> spoken_values;  // what /values reads with
  std::shared_ptr<SaveData> data_saver;               // appends rows: its own lock inside
  // With redact_predictions on: what data_saver writes each row's text through.
  std::shared_ptr<const PredictionRedactor> prediction_redactor;
  std::shared_ptr<const ConversationHandler> handler;
  // The answer to an utterance in either mode, over intent_model and encoder.
  std::shared_ptr<const ContextCheckedIntents> context_checked_intents;
  // Where context_checked_intents may run its second model call; the same
  // threads serve every model set a reload publishes.
  std::shared_ptr<concurrency::SpareThreads> spare_model_threads;
  // What every model is loaded with (the gathering of its calls and the
  // observers of its passes), built at start-up; a reload loads with it
  // too.
  inference::LoadOptions model_load_options;

  ModelsInfo intent_models_info;  // as get_models_info gave it at start-up
  std::vector<std::string> entities_models_info;
  std::vector<std::string> extra_intents;
  // What GET /models lists.
  LoadedModels loaded_models;
  // Applied when serving begins.
  std::shared_ptr<const logging::ServerLogConfig> server_log_config;
  // Starting, serving or draining: what /health/ready answers. Shared, so
  // that copies of the context (in tests) see one state.
  std::shared_ptr<Readiness> readiness = std::make_shared<Readiness>();
};

}  // namespace corvanel
