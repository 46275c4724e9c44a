// The service's route table: the authentication step stands in front of
// exactly the routes that the API document says need a token, one step (and
// so one verified-token cache) for all of them; [params] metrics_open takes
// it off /metrics alone.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/auth_step.h"
#include "app/route_table.h"
#include "core/service_context.h"

namespace corvanel::testing {
namespace {

TEST(RouteTable, TheTokenCheckGuardsExactlyTheRoutesDocumentedAsNeedingOne) {
  for (const bool metrics_open : {false, true}) {
    SCOPED_TRACE(metrics_open ? "metrics_open" : "metrics closed");
    ServiceContext ctx;
    ctx.params.metrics_open = metrics_open;
    std::set<const http::RouteStep*> auth_steps;
    std::set<std::string> unguarded;
    for (const http::Route& route : app::route_table(ctx)) {
      SCOPED_TRACE(route.method + " " + route.path);
      bool guarded = false;
      for (const auto& step : route.steps) {
        ASSERT_NE(dynamic_cast<const app::AuthStep*>(step.get()), nullptr) << "an unknown step";
        auth_steps.insert(step.get());
        guarded = true;
      }
      EXPECT_LE(route.steps.size(), 1u);
      const bool documented = route.access == http::Access::token ||
                              (route.access == http::Access::token_unless_opened && !metrics_open);
      EXPECT_EQ(guarded, documented);
      if (!guarded) unguarded.insert(route.path);
    }
    EXPECT_EQ(auth_steps.size(), 1u);
    std::set<std::string> expected{"/token", "/health/live", "/health/ready"};
    if (metrics_open) expected.insert("/metrics");
    EXPECT_EQ(unguarded, expected);
  }
}

}  // namespace
}  // namespace corvanel::testing
