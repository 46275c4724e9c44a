#pragma once
#include <boost/json/object.hpp>

#include "core/intent_models_config.h"
#include "routers/call.h"

namespace corvanel::routers::infos {

// GET /infos: About, intent_models, ner_models.
boost::json::value Corvanel(const Call& call);

// The intent_models member: one member per section of the model file, named
// after it, each {"model_name", "activation", "classes"}, in file order.
boost::json::object models_info_to_json(const ModelsInfo& info);

}  // namespace corvanel::routers::infos
