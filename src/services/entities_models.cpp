#include "services/entities_models.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "core/config_loader.h"
#include "core/logging_config.h"
#include "platform/files/read_whole.h"
#include "platform/ini/ini_file.h"

namespace corvanel {
namespace {

std::shared_ptr<spdlog::logger> logger() { return logging::get_logger("services.entities_models"); }

// The whole file, or nullopt when it is missing or cannot be read.
std::optional<std::string> read_file(const std::string& path) {
  return files::read_whole(path).text;
}

// The configuration error for a list without its section, with the reason
// operators most often meet.
ConfigError missing_section(const std::string& file, const ini::IniFile* ini) {
  std::string message =
      file + ": section [" + std::string(EntitiesModels::kSection) + "] is missing";
  if (!ini) {
    message += "; the file does not exist or cannot be read";
  } else {
    for (const std::string& name : ini->sections())
      if (ini::lower_key(name) == EntitiesModels::kSection) {
        message += "; there is a section [" + name + "], but section names are case-sensitive";
        break;
      }
  }
  return ConfigError(message, file, std::string(EntitiesModels::kSection));
}

}  // namespace

std::vector<NerModelEntry> read_ner_model_list(const std::string& file) {
  const std::optional<std::string> text = read_file(file);
  if (!text) throw missing_section(file, nullptr);
  ini::IniFile ini;
  try {
    ini = ini::IniFile::parse(*text, file);
  } catch (const ini::IniError& error) {
    throw ConfigError::from_ini(error);
  }
  if (!ini.has_section(EntitiesModels::kSection)) throw missing_section(file, &ini);

  ini::IniItems items;
  try {
    items = ini.items(EntitiesModels::kSection);
  } catch (const ini::IniError& error) {
    throw ConfigError::from_ini(error);
  }
  // DEFAULT keys first, in their file order (with the section's value
  // where it gives one), then the section's own other keys in file order.
  const std::vector<std::string> defaults = ini.default_keys();
  const auto value_of = [&](const std::string& key) -> const std::string& {
    for (const auto& [k, v] : items)
      if (k == key) return v;
    throw std::logic_error("DEFAULT key missing from the section's items: " + key);
  };
  std::vector<NerModelEntry> entries;
  for (const std::string& key : defaults) entries.push_back(NerModelEntry{key, value_of(key)});
  for (const auto& [key, value] : items)
    if (std::find(defaults.begin(), defaults.end(), key) == defaults.end())
      entries.push_back(NerModelEntry{key, value});
  return entries;
}

EntitiesModels::EntitiesModels(const std::string& config_file,
                               const inference::LoadOptions& load_options)
    : config_(read_ner_model_list(config_file)) {
  for (const NerModelEntry& entry : config_) {
    try {
      models_.emplace_back(entry.name, ner::Pipeline::load(entry.path, load_options));
      const std::string form = models_.back().second.model_form();
      if (!form.empty()) logger()->info("NER model '{}' ({}): {}", entry.name, entry.path, form);
    } catch (const std::exception& error) {
      logger()->info("Loading '{}' model error ! Path: '{}': {}", entry.name, entry.path,
                     error.what());
    }
  }
}

const ner::Pipeline* EntitiesModels::find(std::string_view name) const {
  for (const auto& [model_name, pipeline] : models_)
    if (model_name == name) return &pipeline;
  return nullptr;
}

std::vector<std::string> EntitiesModels::get_loaded_models() const {
  std::vector<std::string> names;
  names.reserve(models_.size());
  for (const auto& entry : models_) names.push_back(entry.first);
  return names;
}

}  // namespace corvanel
