#include "app/request_metrics.h"

#include <chrono>

#include "core/service_metrics.h"

// Given by the build for this file only (see CMakeLists.txt).
#ifndef CORVANEL_VERSION
#define CORVANEL_VERSION "unknown"
#endif
#ifndef CORVANEL_GIT_DESCRIBE
#define CORVANEL_GIT_DESCRIBE "unknown"
#endif

namespace corvanel::app {

http::RequestObserver request_metrics_observer() {
  return [](const http::AnsweredRequest& answered) {
    const std::chrono::duration<double> seconds = answered.duration;
    service_metrics().record_request(answered.route, answered.method, answered.status,
                                     seconds.count());
  };
}

void publish_build_info() { service_metrics().set_build_info(CORVANEL_VERSION, CORVANEL_GIT_DESCRIBE); }

}  // namespace corvanel::app
