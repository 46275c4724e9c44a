#include "app/command_line.h"

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include "app/build_identity.h"
#include "app/startup.h"
#include "core/config_loader.h"
#include "core/intent_models_config.h"
#include "platform/wordpiece/vocabulary_cache.h"
#include "services/authentification.h"
#include "services/entities_models.h"

namespace corvanel::app {
namespace {

namespace fs = std::filesystem;

// The commands by their spelling.
struct CommandWord {
  const char* word;
  Command command;
};
constexpr CommandWord kCommandWords[] = {
    {"--version", Command::kVersion},
    {"--help", Command::kHelp},
    {"-h", Command::kHelp},
    {"--check", Command::kCheck},
};

bool is_set(const std::optional<std::string>& text) { return text && !text->empty(); }

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// What the check found, written as it goes.
class Report {
 public:
  explicit Report(std::ostream& out) : out_(out) {}
  void fault(const std::string& message) {
    out_ << "fault: " << message << '\n';
    ++faults_;
  }
  void warning(const std::string& message) {
    out_ << "warning: " << message << '\n';
    ++warnings_;
  }
  int faults() const { return faults_; }
  void summary() const {
    if (faults_ == 0 && warnings_ == 0) {
      out_ << "configuration: OK\n";
      return;
    }
    out_ << "configuration: " << faults_ << (faults_ == 1 ? " fault" : " faults") << ", "
         << warnings_ << (warnings_ == 1 ? " warning" : " warnings") << '\n';
  }

 private:
  std::ostream& out_;
  int faults_ = 0;
  int warnings_ = 0;
};

void check_clients(Report& report) {
  try {
    const UserTable users = load_user_config(kClientsFile);
    for (const ClientProblem& problem : find_client_problems(users)) {
      const std::string& name = users.at(problem.username).username;
      report.warning(std::string(kClientsFile) + ": client '" + name + "': " +
                     (problem.fault == ClientFault::unreadable_token_duration
                          ? "token_duration is not a number of minutes"
                          : "password is not a bcrypt hash; this client cannot log in"));
    }
  } catch (const ConfigError& error) {
    report.fault(error.what());
  }
}

std::optional<Settings> check_settings(Report& report) {
  try {
    const AppConfigTexts texts = load_app_config(kConfigFile);
    if (!texts.file_readable) {
      report.fault(std::string(kConfigFile) + ": the file does not exist or cannot be read");
      return std::nullopt;
    }
    const std::vector<ConfigError> faults = find_settings_faults(texts);
    for (const ConfigError& error : faults) report.fault(error.what());
    if (faults.empty()) return build_settings(texts);
  } catch (const ConfigError& error) {
    report.fault(error.what());
  }
  return std::nullopt;
}

// The file paths the settings name, as start-up will use them.
void check_setting_paths(const Settings& settings, Report& report) {
  const auto missing = [&](const std::string& section, const std::string& key,
                           const std::string& value, const std::string& record, const char* why) {
    report.fault(setting_error(kConfigFile, section, key, value, record, why).what());
  };
  const ParamsConfig& params = settings.params;
  if (settings.args.ofc && params.encoder_model_url.empty() && !exists(params.encoder_model_path))
    missing("params", "encoder_model_path", params.encoder_model_path, "ParamsConfig",
            "no such directory, and no encoder_model_url to download from");
  const fs::path log = params.csv_data_output_path;
  if (!exists(params.csv_data_output_path) && !log.parent_path().empty() &&
      !exists(log.parent_path().string()))
    missing("params", "csv_data_output_path", params.csv_data_output_path, "ParamsConfig",
            "its directory does not exist");
  const std::string vocabulary =
      is_set(params.tokinizer_model_path) ? *params.tokinizer_model_path : kDefaultVocabulary;
  try {
    wordpiece::resolve_vocabulary(vocabulary);
  } catch (const std::exception& error) {
    missing("params", "tokinizer_model_path", vocabulary, "ParamsConfig", error.what());
  }
  if (settings.args.ssl) {
    if (!exists(settings.ssl.ssl_certfile))
      missing("ssl", "ssl_certfile", settings.ssl.ssl_certfile, "SSLConfig", "no such file");
    if (!exists(settings.ssl.ssl_keyfile))
      missing("ssl", "ssl_keyfile", settings.ssl.ssl_keyfile, "SSLConfig", "no such file");
  }
}

// The classifiers start-up would load (the chosen one, or every active
// one) and what they need; their training tables in out-of-context mode.
void check_intent_models(const std::optional<Settings>& settings, Report& report) {
  IntentModelsConfig models;
  try {
    models = read_intent_models(kIntentModelsFile);
  } catch (const ConfigError& error) {
    report.fault(error.what());
    return;
  }
  // With faulty settings, every active classifier, without training tables.
  const std::optional<std::string> chosen =
      settings ? settings->args.intent_model : std::optional<std::string>();
  const bool ofc = settings && settings->args.ofc;
  if (is_set(chosen) && !models.find(*chosen)) {
    report.fault(setting_error(kConfigFile, "args", "intent_model", *chosen, "ArgsConfig",
                               "no section of that name in " + std::string(kIntentModelsFile))
                     .what());
    return;
  }
  for (const IntentModelRecord& model : models.models) {
    try {
      if (is_set(chosen) ? model.name != *chosen : !model.activation.get()) continue;
      const std::string& path = model.path.get();
      if (!exists(path))
        report.fault(std::string(kIntentModelsFile) + ": [" + model.name + "] path: \"" + path +
                     "\": no such file or directory");
      model.classes.get();
      max_length_of(model, kIntentModelsFile);
      if (ofc && !exists(model.train_data.get()))
        report.fault(std::string(kIntentModelsFile) + ": [" + model.name + "] train_data: \"" +
                     model.train_data.get() + "\": no such file");
    } catch (const ConfigError& error) {
      report.fault(error.what());
    }
  }
}

// Pipelines that would not load only leave a line in the log at start-up:
// warnings here.
void check_ner_models(Report& report) {
  try {
    for (const NerModelEntry& entry : read_ner_model_list(kNerModelsFile))
      if (!exists((fs::path(entry.path) / "pipeline.json").string()))
        report.warning(std::string(kNerModelsFile) + ": [" + std::string(EntitiesModels::kSection) +
                       "] " + entry.name + ": \"" + entry.path +
                       "\": no pipeline.json there; start-up leaves this pipeline out");
  } catch (const ConfigError& error) {
    report.fault(error.what());
  }
}

}  // namespace

Command parse_command_line(const std::vector<std::string>& args) {
  if (args.empty()) return Command::kServe;
  if (args.size() > 1) return Command::kUnknown;
  for (const CommandWord& word : kCommandWords)
    if (args[0] == word.word) return word.command;
  return Command::kUnknown;
}

std::string version_text() {
  const BuildIdentity& build = build_identity();
  return std::string("corvanel ") + build.version + " (" + build.commit + ", " + build.build_type +
         ")";
}

std::string usage_text() {
  return "Usage: corvanel [--check | --version | --help]\n"
         "\n"
         "Without an option, starts the service from the working directory, which\n"
         "must hold conf/ (config.ini, clients.ini, intent_models.ini, ner_models.ini).\n"
         "\n"
         "  --check    read and check the whole configuration without loading any\n"
         "             model; print every fault; exit 0 when there is none, else 1\n"
         "  --version  print the version and build, and exit\n"
         "  --help     print this text, and exit\n";
}

int check_configuration(std::ostream& out) {
  Report report(out);
  check_clients(report);
  const std::optional<Settings> settings = check_settings(report);
  if (settings) check_setting_paths(*settings, report);
  check_intent_models(settings, report);
  check_ner_models(report);
  report.summary();
  return report.faults();
}

std::optional<int> run_command_line(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  switch (parse_command_line(args)) {
    case Command::kServe:
      return std::nullopt;
    case Command::kVersion:
      std::cout << version_text() << '\n';
      return 0;
    case Command::kHelp:
      std::cout << usage_text();
      return 0;
    case Command::kCheck:
      return check_configuration(std::cout) == 0 ? 0 : 1;
    case Command::kUnknown:
      break;
  }
  std::cerr << "corvanel: unknown arguments";
  for (const std::string& arg : args) std::cerr << " '" << arg << "'";
  std::cerr << "\n\n" << usage_text();
  return 2;
}

}  // namespace corvanel::app
