#pragma once
// What GET /models lists (core/loaded_models.h), made when a model set is
// loaded, at start-up or at a reload, and kept with that set; and the
// model versions in the metrics (corvanel_model_info).
#include <chrono>
#include <string>

#include "core/loaded_models.h"

namespace corvanel {
class Intent_Prediction;
class SentenceEncoder;
class EntitiesModels;
struct ParamsConfig;
}  // namespace corvanel

namespace corvanel::app {

// The time as /models writes load times: "2025-03-14T09:26:53Z".
std::string iso8601_utc(std::chrono::system_clock::time_point when);

// The records of an intent set, every model loaded at `loaded_at`: each
// classifier of `intent_model` (model file order), then `encoder` when
// there is one, its file found from `params` (a local encoder_model_path,
// or the hub location and its configured SHA-256). Either may be null. A
// file that cannot be read for its SHA-256 is listed with "" as its
// SHA-256 (and a warning): its load read it a moment ago.
LoadedModels list_intent_set(const Intent_Prediction* intent_model, const SentenceEncoder* encoder,
                             const ParamsConfig& params, const std::string& loaded_at);

// The records of a pipeline set (load order), as above; `models` may be
// null.
LoadedModels list_pipeline_set(const EntitiesModels* models, const std::string& loaded_at);

// `listed` with the records of the intent set (classifiers and encoder), or
// of the pipeline set, replaced by `fresh`: the listing order stays, intent
// set first.
LoadedModels relist_intent_set(const LoadedModels& listed, LoadedModels fresh);
LoadedModels relist_pipeline_set(const LoadedModels& listed, LoadedModels fresh);

// Sets corvanel_model_info: 0 for each model of `before` that `after` does
// not hold in the same version, 1 for each model of `after`.
void publish_model_info(const LoadedModels& before, const LoadedModels& after);

}  // namespace corvanel::app
