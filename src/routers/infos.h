#pragma once
#include "http/handler.h"
namespace corvanel::routers::infos {
// GET /infos: About, intent_models, ner_models.
boost::json::value Corvanel(const http::HandlerCall& call);
}
