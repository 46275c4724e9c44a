// The per-thread account of model time behind a reply's Server-Timing.
#include "platform/metrics/model_time.h"

#include <gtest/gtest.h>

#include <thread>

namespace corvanel::metrics {
namespace {

void model_call() {
  const ModelCallTimer timer;
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST(ModelTime, CallsAddToTheAccountOpenOnTheirThreadOnly) {
  model_call();  // no account open: counted nowhere, and no harm
  const ModelTimeAccount outer;
  model_call();
  const double after_one = outer.seconds();
  EXPECT_GE(after_one, 0.002);
  {
    const ModelTimeAccount inner;  // hides the outer account while open
    model_call();
    EXPECT_GE(inner.seconds(), 0.002);
    EXPECT_EQ(outer.seconds(), after_one);
  }
  std::thread other([] { model_call(); });  // another thread's calls are its own
  other.join();
  EXPECT_EQ(outer.seconds(), after_one);
  model_call();
  EXPECT_GT(outer.seconds(), after_one);
}

}  // namespace
}  // namespace corvanel::metrics
