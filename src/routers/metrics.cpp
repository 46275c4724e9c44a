#include "routers/metrics.h"

#include "core/service_metrics.h"

namespace corvanel::routers::metrics {

boost::json::value scrape(const Call&) {
  return boost::json::string(service_metrics().registry().expose());
}

}  // namespace corvanel::routers::metrics
