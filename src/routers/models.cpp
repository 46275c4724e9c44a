#include "routers/models.h"

#include <boost/json/array.hpp>
#include <string>

#include "core/service_context.h"

namespace corvanel::routers::models {

boost::json::value list_models(const Call& call) {
  boost::json::array models;
  models.reserve(call.ctx.loaded_models.size());
  for (const LoadedModel& model : call.ctx.loaded_models) {
    boost::json::array labels;
    labels.reserve(model.labels.size());
    for (const std::string& label : model.labels) labels.emplace_back(label);
    boost::json::object record{{"kind", model.kind},           {"name", model.name},
                               {"file", model.file},           {"sha256", model.sha256},
                               {"loaded_at", model.loaded_at}, {"batches", model.batches},
                               {"labels", std::move(labels)}};
    if (model.tokenizer)
      record["tokenizer"] =
          boost::json::object{{"family", model.tokenizer->family}, {"file", model.tokenizer->file}};
    models.push_back(std::move(record));
  }
  return boost::json::object{{"models", std::move(models)}};
}

boost::json::value model_ready(const Call& call) {
  const std::string_view name = call.path_parameter("name");
  for (const LoadedModel& model : call.ctx.loaded_models)
    if (model.name == name) return boost::json::object{{"status", "ready"}};
  throw http::HttpError(404, "The requested model '" + std::string(name) + "' does not exist.");
}

}  // namespace corvanel::routers::models
