#pragma once
// EntitiesModels: the registry of named-entity pipelines listed in
// conf/ner_models.ini, loaded once at start-up. Logs on
// "services.entities_models".
//
// The list is the section [ner_models], read under the service's INI rules
// (platform/ini/ini_file.h): each key names a pipeline (keys are case-blind
// and used in lower case: "FR_SM" is registered as "fr_sm"), its value is
// the pipeline's directory. Keys of a DEFAULT section count as entries too
// and come first, in their file order (a DEFAULT key that [ner_models] gives
// again keeps its place and takes the section's value); then the section's
// own keys, in file order.
//
// Read-only after construction: any number of threads may look pipelines up
// and run them at once (ner::Pipeline::run is const and thread-safe).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ner/pipeline.h"
#include "platform/torch/module.h"

namespace corvanel {

// One entry of the list: pipeline name (lower case) and directory.
struct NerModelEntry {
  std::string name;
  std::string path;
};

// The entries of [ner_models] at `file`, in load order: DEFAULT keys in
// their file order (with the section's value where it gives one), then the
// section's own keys in file order. Loads nothing. Throws ConfigError as
// the constructor below does.
std::vector<NerModelEntry> read_ner_model_list(const std::string& file);

class EntitiesModels {
 public:
  static constexpr std::string_view kSection = "ner_models";

  // Reads the list at `config_file` and loads every entry in list order. A
  // pipeline that does not load is left out, with one info line:
  //   Loading 'fr_md' model error ! Path: 'models/ner/fr_md': cannot read
  //   models/ner/fr_md/pipeline.json
  // Throws ConfigError (naming the file and the section) when the file is
  // missing or unreadable, has no section [ner_models] (names are
  // case-sensitive), or breaks the INI rules (a key given twice, a bad "%"
  // reference...). The pipelines' models are loaded with `load_options`
  // (their batching and observers, from start-up).
  explicit EntitiesModels(const std::string& config_file,
                          const inference::LoadOptions& load_options = {});

  // The list as read, in load order, failed entries included.
  const std::vector<NerModelEntry>& config() const { return config_; }

  // The pipeline registered under `name` (exact, lower case), or nullptr
  // when none loaded under that name.
  const ner::Pipeline* find(std::string_view name) const;

  // Names of the loaded pipelines, in load order.
  std::vector<std::string> get_loaded_models() const;

 private:
  std::vector<NerModelEntry> config_;
  // Load order; fixed after construction.
  std::vector<std::pair<std::string, ner::Pipeline>> models_;
};

}  // namespace corvanel
