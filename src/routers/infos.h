#pragma once
#include "routers/call.h"
namespace corvanel::routers::infos {
// GET /infos: About, intent_models, ner_models.
boost::json::value Corvanel(const Call& call);
}
