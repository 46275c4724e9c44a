#pragma once
#include "routers/call.h"

namespace corvanel::routers::models {

// GET /models: {"models": [{"kind", "name", "file", "sha256", "loaded_at",
// "batches", "labels", "tokenizer"}...]}, the models of the context the
// request read, in listing order (core/loaded_models.h); "tokenizer"
// ({"family", "file"}) only for the models that have one.
boost::json::value list_models(const Call& call);

// GET /models/{name}/ready: {"status":"ready"} when a model of that name is
// loaded (of any kind); 404 {"detail": "The requested model '{name}' does
// not exist."} when none is.
boost::json::value model_ready(const Call& call);

}  // namespace corvanel::routers::models
