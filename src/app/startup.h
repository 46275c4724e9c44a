#pragma once
// Start-up: reads the configuration, sets up logging, builds every service
// object in a fixed order and returns the ServiceContext that handlers read.
#include <memory>

#include <spdlog/logger.h>

#include "app/runtime.h"
#include "core/config_loader.h"
#include "core/service_context.h"

namespace corvanel {

// The configuration files, relative to the working directory.
inline constexpr const char* kClientsFile = "conf/clients.ini";
inline constexpr const char* kConfigFile = "conf/config.ini";
inline constexpr const char* kIntentModelsFile = "conf/intent_models.ini";
inline constexpr const char* kNerModelsFile = "conf/ner_models.ini";
// The intent tokenizer's vocabulary when tokinizer_model_path is not given.
inline constexpr const char* kDefaultVocabulary = "bert-base-multilingual-cased";

// Runs a step that works with one setting of conf/config.ini; a failure
// becomes a configuration error naming that setting. A ConfigError already
// names its own and passes unchanged.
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

// What start-up gives the serving stage: the context that handlers read,
// and the runtime record that sizes the server's threads and queues.
struct StartedService {
  std::unique_ptr<ServiceContext> context;
  app::Runtime runtime;
};

// Runs the start-up steps in order, from the working directory that holds
// conf/. Throws (ConfigError or std::runtime_error, with a message naming
// the file, section and key concerned) when a step fails; nothing listens
// yet at that point.
StartedService start_up();

// Warns on `log` of each client record that cannot work as written (a
// token_duration that is no number, a password that is no bcrypt hash),
// never showing a password. The service still starts (or a reload still
// swaps the table): operators learn of them now rather than at a client's
// first token request.
void warn_about_clients(const UserTable& users, spdlog::logger& log);

}  // namespace corvanel
