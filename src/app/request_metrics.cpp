#include "app/request_metrics.h"

#include <chrono>

#include "app/build_identity.h"
#include "core/service_metrics.h"

namespace corvanel::app {

http::RequestObserver request_metrics_observer() {
  return [](const http::AnsweredRequest& answered) {
    const std::chrono::duration<double> seconds = answered.duration;
    service_metrics().record_request(answered.route, answered.method, answered.status,
                                     seconds.count());
    if (answered.on_worker)
      service_metrics().record_worker_wait(
          std::chrono::duration<double>(answered.times.queue).count());
  };
}

void publish_build_info() {
  service_metrics().set_build_info(build_identity().version, build_identity().commit);
}

}  // namespace corvanel::app
