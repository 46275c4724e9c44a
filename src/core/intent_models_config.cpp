#include "core/intent_models_config.h"

#include <fmt/format.h>

#include <functional>

#include "platform/ini/ini_file.h"

namespace corvanel {
namespace {

// One key read with `read`; a reading error is kept for whoever needs it.
template <typename T>
ModelKey<T> read_key(const std::function<T()>& read) {
  try {
    return ModelKey<T>::of(read());
  } catch (const ini::IniError& error) {
    return ModelKey<T>::fault(ConfigError::from_ini(error));
  }
}

}  // namespace

const IntentModelRecord* IntentModelsConfig::find(std::string_view model) const {
  for (const IntentModelRecord& record : models)
    if (record.name == model) return &record;
  return nullptr;
}

const IntentModelRecord& IntentModelsConfig::require(const std::string& model) const {
  if (const IntentModelRecord* record = find(model)) return *record;
  throw ConfigError(fmt::format("Model '{}' not found in the configuration file.", model), file,
                    model);
}

IntentModelsConfig read_intent_models(const std::string& file) {
  IntentModelsConfig config;
  config.file = file;
  ini::IniFile ini;
  try {
    ini = ini::IniFile::read(file);
  } catch (const ini::IniError& error) {
    throw ConfigError::from_ini(error);
  }
  for (const std::string& section : ini.sections()) {
    const auto text = [&](const char* key) {
      return read_key<std::string>([&] { return ini.require(section, key); });
    };
    config.models.push_back(IntentModelRecord{
        section,
        text("path"),
        read_key<std::vector<std::string>>(
            [&] { return split_classes(ini.require(section, "classes")); }),
        text("max_length"),
        read_key<bool>([&] { return ini.require_bool(section, "activation"); }),
        text("train_data"),
        read_key<std::optional<std::string>>([&] { return ini.get(section, "tokenizer"); }),
        read_key<std::string>(
            [&] { return ini.get(section, "precision").value_or(std::string("float32")); }),
    });
  }
  return config;
}

std::size_t max_length_of(const IntentModelRecord& model, const std::string& file) {
  const std::string& text = model.max_length.get();
  const std::optional<long long> value = parse_whole_number(text);
  if (!value)
    throw ConfigError(
        fmt::format("{}: [{}] max_length: '{}' is not a whole number", file, model.name, text),
        file, model.name, "max_length", text);
  if (*value < 2)
    throw ConfigError(fmt::format("{}: [{}] max_length: {} leaves no room for [CLS] and [SEP] "
                                  "(at least 2)",
                                  file, model.name, *value),
                      file, model.name, "max_length", text);
  return static_cast<std::size_t>(*value);
}

std::vector<std::string> split_classes(std::string_view text) {
  // The one rule for comma lists of the configuration: pieces as cut.
  return split_extra_intents(std::string(text));
}

}  // namespace corvanel
