#include "routers/infos.h"

#include <boost/json/array.hpp>

#include "core/service_context.h"

namespace corvanel::routers::infos {

boost::json::object models_info_to_json(const ModelsInfo& info) {
  boost::json::object out;
  for (const auto& [name, description] : info) {
    boost::json::array classes;
    for (const std::string& c : description.classes) classes.emplace_back(c);
    boost::json::object entry;
    entry["model_name"] = description.model_name;
    entry["activation"] = description.activation;
    entry["classes"] = std::move(classes);
    out[name] = std::move(entry);
  }
  return out;
}

boost::json::value Corvanel(const Call& call) {
  boost::json::object reply;
  reply["About"] = "Corvanel API by Hestrova";
  reply["intent_models"] = models_info_to_json(call.ctx.intent_models_info);
  boost::json::array ner;
  for (const auto& name : call.ctx.entities_models_info) ner.emplace_back(name);
  reply["ner_models"] = std::move(ner);
  return reply;
}

}  // namespace corvanel::routers::infos
