#pragma once
// Start-up: reads the configuration, sets up logging, builds every service
// object in a fixed order and returns the ServiceContext that handlers read.
#include <cstddef>
#include <memory>

#include "core/service_context.h"

namespace corvanel {

// The configuration files, relative to the working directory.
inline constexpr const char* kClientsFile = "conf/clients.ini";
inline constexpr const char* kConfigFile = "conf/config.ini";
inline constexpr const char* kIntentModelsFile = "conf/intent_models.ini";
inline constexpr const char* kNerModelsFile = "conf/ner_models.ini";
// The intent tokenizer's vocabulary when tokinizer_model_path is not given.
inline constexpr const char* kDefaultVocabulary = "bert-base-multilingual-cased";

// Threads that run the handlers of requests that may block (models,
// bcrypt, completion calls): the server's worker pool.
int worker_threads();

// Completion calls (summaries) in progress at once: max_concurrent_summaries
// of [params] when given, else half the worker threads, at least 1.
std::size_t concurrent_summaries(const ParamsConfig& params);

// Runs the start-up steps in order, from the working directory that holds
// conf/. Throws (ConfigError or std::runtime_error, with a message naming
// the file, section and key concerned) when a step fails; nothing listens
// yet at that point.
std::unique_ptr<ServiceContext> start_up();

}  // namespace corvanel
