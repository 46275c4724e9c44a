#include "routers/infos.h"

#include <boost/json/array.hpp>

#include "core/service_context.h"

namespace corvanel::routers::infos {

boost::json::value Corvanel(const Call& call) {
  boost::json::object reply;
  reply["About"] = "Corvanel API by Hestrova";
  reply["intent_models"] = call.ctx.intent_models_info;
  boost::json::array ner;
  for (const auto& name : call.ctx.entities_models_info) ner.emplace_back(name);
  reply["ner_models"] = std::move(ner);
  return reply;
}

}  // namespace corvanel::routers::infos
