#pragma once
// The two model sets a context serves with, each built whole, with what
// depends on it, by start-up and by a reload alike:
//
//   intent set    the classifiers of conf/intent_models.ini; in the
//                 out-of-context mode the encoder's training tables and
//                 their embeddings; the answer over both
//                 (ContextCheckedIntents); its /models records; /infos'
//                 intent_models, made as it is installed
//   pipeline set  the named-entity pipelines of conf/ner_models.ini; the
//                 entity extractor over them; the prediction log's
//                 redactor (which may run one of them) and the prediction
//                 writer that uses it; /infos' ner_models; its /models
//                 records
//
// install() puts a set into a context, replacing every member that depends
// on it: nothing of the context keeps the set it replaces, which is freed
// with the last context that holds it.
//
// Both read the files named in app/startup.h from the working directory.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/loaded_models.h"

namespace spdlog {
class logger;
}

namespace corvanel {
struct ServiceContext;
class Intent_Prediction;
class SentenceEncoder;
class ContextCheckedIntents;
class EntitiesModels;
class EntityExtraction;
class PredictionRedactor;
class SaveData;
}  // namespace corvanel

namespace corvanel::app {

struct IntentSet {
  std::shared_ptr<const Intent_Prediction> intent_model;
  std::shared_ptr<const SentenceEncoder> encoder;  // null unless ofc
  std::shared_ptr<const ContextCheckedIntents> context_checked_intents;
  LoadedModels listed;  // /models: classifiers, then the encoder
};

struct PipelineSet {
  std::shared_ptr<const EntitiesModels> entities_models;
  std::shared_ptr<const EntityExtraction> entity_extraction;
  // Null unless [params] redact_predictions is on.
  std::shared_ptr<const PredictionRedactor> prediction_redactor;
  // The prediction log, its rows' text passed through prediction_redactor.
  std::shared_ptr<SaveData> data_saver;
  std::vector<std::string> info;  // /infos' ner_models
  LoadedModels listed;            // /models: the pipelines
};

// Thrown by build_intent_set when [args] intent_model chooses a model that
// conf/intent_models.ini has no section for. what(): "conf/intent_models.ini:
// no section [x], which intent_model of [args] in conf/config.ini chooses";
// start-up words it as a wrong setting instead.
class ChosenModelMissing : public std::runtime_error {
 public:
  explicit ChosenModelMissing(const std::string& name);
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// The intent set for the settings of `from` (args.ofc, args.intent_model,
// the encoder settings, ofc_threshold), its extra_intents and its
// spare_model_threads, from conf/intent_models.ini and the training tables
// it names, every model loaded with from.model_load_options. What
// conf/config.ini loaded and a reload does not read again is taken from
// `from` when it holds it: the classifiers' vocabulary (the tokenizer of
// from.intent_model) and the encoder (from.encoder's model); else both are
// loaded (at start-up, from the settings). The records are stamped with
// the time the set finished loading. `progress` (start-up's channel; null:
// quiet) is told each encoder step. Throws on any failure, the file named:
// ChosenModelMissing, ConfigError, std::runtime_error.
IntentSet build_intent_set(const ServiceContext& from, spdlog::logger* progress = nullptr);

// The pipeline set for the settings of `from` (timezone, redact_predictions,
// redact_entities_model, csv_data_output_path, prediction_retention_days),
// with its spoken_values, from conf/ner_models.ini, every model loaded
// with from.model_load_options. A pipeline that does not load is left out
// (its line says why), unless from.entities_models serves it: then the set
// fails, since a reload would drop a pipeline in use. A pipeline named by
// redact_entities_model must be loaded whether redaction is on or not
// (ConfigError naming the setting otherwise). The prediction log is opened
// (created with its header whatever save_data says) when `from` has none;
// else the set's writer shares from.data_saver's files. Throws on any
// failure, the file or setting named.
PipelineSet build_pipeline_set(const ServiceContext& from);

// Puts `set` into `ctx`: its members, /infos' listing, and its records in
// ctx.loaded_models in place of the set's before (listing order kept).
// The intent set's /infos listing is made here, from every section of the
// model file: a fault in a section no classifier was loaded from (another
// model is chosen, or it is inactive) surfaces at this step, which
// start-up runs after the prediction log is created. Throws then (ConfigError),
// `ctx` unchanged.
void install(IntentSet set, ServiceContext& ctx);
void install(PipelineSet set, ServiceContext& ctx);

}  // namespace corvanel::app
