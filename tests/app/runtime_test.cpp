// The runtime record: defaults sized from the cores (a 2-core machine keeps
// today's 2 I/O threads and 8 workers), given settings winning, the summary
// bound following the workers, the BLAS pool left to OPENBLAS_NUM_THREADS
// when it is set, and the one start-up line that tells it all.
#include "app/runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "core/service_metrics.h"
#include "platform/torch/module.h"
#include "support/prometheus_text.h"

namespace corvanel::app {
namespace {

Machine machine_with(unsigned cores, std::string openblas = "") {
  Machine machine;
  machine.cores = cores;
  machine.openblas_threads = std::move(openblas);
  return machine;
}

TEST(Runtime, ThreadsAndQueuesFromTheCoresAndTheSettings) {
  struct Case {
    const char* what;
    unsigned cores;
    std::optional<long long> io, workers, summaries;
    int io_threads, worker_threads;
    std::size_t max_concurrent_summaries;
  } cases[] = {
      {"2 cores: the figures measured here", 2, {}, {}, {}, 2, 8, 4},
      {"1 core: the floors", 1, {}, {}, {}, 2, 8, 4},
      {"core count unknown (0) counts as 1", 0, {}, {}, {}, 2, 8, 4},
      {"8 cores: 4 workers a core", 8, {}, {}, {}, 2, 32, 16},
      {"16 cores: an I/O loop per 4 cores", 16, {}, {}, {}, 4, 64, 32},
      {"200 cores: the ceilings", 200, {}, {}, {}, 16, 128, 64},
      {"given counts win over the machine", 16, 3, 5, {}, 3, 5, 2},
      {"one worker still allows one summary", 2, {}, 1, {}, 2, 1, 1},
      {"a given summary bound wins", 2, {}, {}, 6, 2, 8, 6},
      {"a summary bound above the workers is kept (start-up warns)", 2, {}, {}, 8, 2, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParamsConfig params;
    params.io_threads = c.io;
    params.worker_threads = c.workers;
    params.max_concurrent_summaries = c.summaries;
    const Runtime runtime = make_runtime(params, machine_with(c.cores));
    EXPECT_EQ(runtime.io_threads, c.io_threads);
    EXPECT_EQ(runtime.worker_threads, c.worker_threads);
    EXPECT_EQ(runtime.max_concurrent_summaries, c.max_concurrent_summaries);
  }
}

TEST(Runtime, InferenceQueueAndLogSettingsComeFromParams) {
  ParamsConfig params;
  params.inference_threads = 3;
  params.batch_window_ms = 0.5;
  params.max_batch_size = 16;
  params.max_queued_requests = 0;
  const Runtime runtime = make_runtime(params, machine_with(2));
  EXPECT_EQ(runtime.inference_threads, 3);
  EXPECT_EQ(runtime.blas_threads, 1);
  EXPECT_EQ(runtime.batching.window, std::chrono::microseconds(500));
  EXPECT_EQ(runtime.batching.max_batch, 16u);
  EXPECT_EQ(runtime.batching.max_parallel, inference::BatchOptions{}.max_parallel);
  EXPECT_EQ(runtime.max_queued_requests, 0u);
  EXPECT_TRUE(runtime.write_behind);
  EXPECT_GT(runtime.log_queue_bytes, 0u);
}

TEST(Runtime, StartUpLine) {
  struct Case {
    const char* what;
    unsigned cores;
    std::string openblas;
    long long max_batch_size;
    long long worker_threads;
    std::string line;
  } cases[] = {
      {"defaults on 2 cores", 2, "", 8, 8,
       "Runtime (2 cores): 2 I/O threads, 8 workers, 256 requests may wait, 4 summaries at once; "
       "per model call 1 operator thread, 1 BLAS thread; batching up to 8 calls per pass, window "
       "2 ms, 2 passes per model at once; 1 spare thread for a second model call; log written "
       "behind, up to 8388608 bytes queued"},
      {"BLAS left to the environment, gathering off, one of everything", 1, "4", 1, 1,
       "Runtime (1 core): 2 I/O threads, 1 worker, 256 requests may wait, 1 summary at once; "
       "per model call 1 operator thread, BLAS threads from OPENBLAS_NUM_THREADS=4; batching "
       "off; no spare thread for a second model call; log written behind, up to 8388608 bytes "
       "queued"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParamsConfig params;
    params.max_batch_size = c.max_batch_size;
    params.worker_threads = c.worker_threads;
    const Runtime runtime = make_runtime(params, machine_with(c.cores, c.openblas));
    EXPECT_EQ(runtime.blas_threads.has_value(), c.openblas.empty());
    EXPECT_EQ(describe(runtime), c.line);
  }
}

// What every model is loaded with: the runtime's batching, and each pass
// of the model counted under its file in the service metrics.
TEST(Runtime, ModelsLoadWithTheBatchingAndTellTheMetrics) {
  ParamsConfig params;
  params.batch_window_ms = 0.5;
  params.max_batch_size = 1;
  const Runtime runtime = make_runtime(params, machine_with(2));
  const inference::LoadOptions options = model_load_options(runtime);
  EXPECT_EQ(options.batching.window, std::chrono::microseconds(500));
  EXPECT_EQ(options.batching.max_batch, 1u);
  EXPECT_EQ(options.batching.max_parallel, runtime.batching.max_parallel);
  EXPECT_TRUE(options.on_batch_failure);

  const std::string path = std::string(CORVANEL_TEST_DATA) + "/models/intent_keywords/model.pt";
  const auto passes = [&] {
    return testing::parse_prometheus_text(service_metrics().registry().expose())
        .value("corvanel_model_pass_calls_count", {{"path", path}});
  };
  const double before = passes();
  const auto module = inference::TorchModule::load(path, options);
  EXPECT_FALSE(module->batching());
  const std::vector<inference::NamedInput> row = {
      {"input_ids", {1, 4}, std::vector<double>{2, 5, 3, 0}},
      {"attention_mask", {1, 4}, std::vector<double>{1, 1, 1, 0}}};
  module->forward(row);
  module->forward(row);
  EXPECT_EQ(passes() - before, 2);
}

}  // namespace
}  // namespace corvanel::app
