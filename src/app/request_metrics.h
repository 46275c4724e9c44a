#pragma once
// What the running service tells its metrics about itself: each answered
// request, as the server reports it, and the version and build of the
// binary.
#include "http/server.h"

namespace corvanel::app {

// An observer for ServerOptions::on_answered that counts each answered
// request and its time in the service metrics, under its route template.
http::RequestObserver request_metrics_observer();

// Sets corvanel_build_info to this binary's version and build (the commit
// the build tree was configured from).
void publish_build_info();

}  // namespace corvanel::app
