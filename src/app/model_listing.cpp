#include "app/model_listing.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <ctime>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "core/logging_config.h"
#include "core/service_metrics.h"
#include "models/settings.h"
#include "platform/tokenizer/tokenizer.h"
#include "platform/unicode/ascii.h"
#include "services/entities_models.h"
#include "services/intention_prediction.h"
#include "services/sentence_encoder.h"
#include "services/sentence_encoder_loading.h"

namespace corvanel::app {
namespace {

namespace fs = std::filesystem;

// The `kind` of each record, the label of the model metrics.
constexpr std::string_view kIntentKind = "intent_classifier";
constexpr std::string_view kEncoderKind = "sentence_encoder";
constexpr std::string_view kPipelineKind = "entity_pipeline";
// The kinds each set lists.
constexpr std::initializer_list<std::string_view> kIntentSetKinds = {kIntentKind, kEncoderKind};
constexpr std::initializer_list<std::string_view> kPipelineSetKinds = {kPipelineKind};

std::shared_ptr<spdlog::logger> logger() { return logging::get_logger("app.model_reload"); }

// SHA-256 of the file, "" when it cannot be read (the listing still shows
// the model; its load read the file a moment ago).
std::string sha256_or_empty(const std::string& file) {
  if (file.empty()) return {};
  try {
    return sha256_file_hex(file);
  } catch (const std::exception& error) {
    logger()->warn("Cannot compute the SHA-256 of {}: {}", file, error.what());
    return {};
  }
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

ModelTokenizer listed_tokenizer(const tokenizer::Tokenizer& tokenizer, bool downloaded) {
  return {tokenizer::family_name(tokenizer.family()),
          downloaded ? fs::path(tokenizer.source()).filename().string() : tokenizer.source()};
}

// The records of `models` of these kinds, in order.
LoadedModels of_kinds(const LoadedModels& models, std::initializer_list<std::string_view> kinds) {
  LoadedModels out;
  for (const LoadedModel& model : models)
    if (std::find(kinds.begin(), kinds.end(), model.kind) != kinds.end()) out.push_back(model);
  return out;
}

LoadedModels joined(LoadedModels first, const LoadedModels& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

}  // namespace

std::string iso8601_utc(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

LoadedModels list_intent_set(const Intent_Prediction* intent_model, const SentenceEncoder* encoder,
                             const ParamsConfig& params, const std::string& loaded_at) {
  LoadedModels out;
  if (intent_model) {
    for (const auto& [name, classifier] : intent_model->models()) {
      const std::string file = classifier.model ? classifier.model->path() : "";
      out.push_back({std::string(kIntentKind), name, file, sha256_or_empty(file), loaded_at,
                     classifier.model && classifier.model->batching(), classifier.classes});
      if (classifier.tokenizer)
        out.back().tokenizer = listed_tokenizer(classifier.tokenizer->tokenizer(), false);
    }
  }
  if (encoder) {
    // A local encoder directory, or the archive it came from.
    const fs::path local = fs::path(params.encoder_model_path) / "model.pt";
    if (is_file(local))
      out.push_back({std::string(kEncoderKind),
                     std::string(kEncoderKind),
                     local.string(),
                     sha256_or_empty(local.string()),
                     loaded_at,
                     false,
                     {}});
    else
      out.push_back({std::string(kEncoderKind),
                     std::string(kEncoderKind),
                     params.encoder_model_url,
                     unicode::ascii_lower(params.encoder_model_sha256),
                     loaded_at,
                     false,
                     {}});
    // The hub's extraction is removed once loaded: its file's name then.
    if (encoder->model() && encoder->model()->tokenizer())
      out.back().tokenizer = listed_tokenizer(*encoder->model()->tokenizer(), !is_file(local));
  }
  return out;
}

LoadedModels list_pipeline_set(const EntitiesModels* models, const std::string& loaded_at) {
  LoadedModels out;
  if (!models) return out;
  for (const std::string& name : models->get_loaded_models()) {
    const ner::Pipeline* pipeline = models->find(name);
    if (!pipeline) continue;
    const std::vector<std::string>& components = pipeline->components();
    const bool has_model =
        std::find(components.begin(), components.end(), "ner") != components.end();
    const fs::path file = fs::path(pipeline->directory()) /
                          (has_model ? fs::path("ner") / "model.pt" : fs::path("patterns.jsonl"));
    out.push_back({std::string(kPipelineKind), name, file.string(), sha256_or_empty(file.string()),
                   loaded_at, false, pipeline->entity_types()});
  }
  return out;
}

LoadedModels relist_intent_set(const LoadedModels& listed, LoadedModels fresh) {
  return joined(std::move(fresh), of_kinds(listed, kPipelineSetKinds));
}

LoadedModels relist_pipeline_set(const LoadedModels& listed, LoadedModels fresh) {
  return joined(of_kinds(listed, kIntentSetKinds), fresh);
}

void publish_model_info(const LoadedModels& before, const LoadedModels& after) {
  const auto same = [](const LoadedModel& a, const LoadedModel& b) {
    return a.kind == b.kind && a.name == b.name && a.sha256 == b.sha256;
  };
  for (const LoadedModel& old : before)
    if (std::none_of(after.begin(), after.end(),
                     [&](const LoadedModel& m) { return same(m, old); }))
      service_metrics().set_model_info(old.kind, old.name, old.sha256, false);
  for (const LoadedModel& model : after)
    service_metrics().set_model_info(model.kind, model.name, model.sha256, true);
}

}  // namespace corvanel::app
