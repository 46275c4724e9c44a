#include "app/runtime.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/logging_config.h"
#include "core/service_metrics.h"
#include "core/write_behind.h"
#include "platform/torch/runtime_settings.h"

namespace corvanel::app {

Machine Machine::current() {
  Machine machine;
  machine.cores = std::max(std::thread::hardware_concurrency(), 1u);  // 0: unknown
  if (const char* blas = std::getenv("OPENBLAS_NUM_THREADS")) machine.openblas_threads = blas;
  return machine;
}

int io_threads_for(unsigned cores) { return static_cast<int>(std::clamp(cores / 4, 2u, 16u)); }

int worker_threads_for(unsigned cores) { return static_cast<int>(std::clamp(cores, 2u, 32u) * 4); }

std::size_t spare_model_threads_for(unsigned cores) {
  return std::min<std::size_t>(std::max(cores, 1u) - 1, 15);
}

Runtime make_runtime(const ParamsConfig& params, const Machine& machine) {
  Runtime r;
  r.cores = std::max(machine.cores, 1u);
  r.io_threads = params.io_threads ? static_cast<int>(*params.io_threads) : io_threads_for(r.cores);
  r.worker_threads = params.worker_threads ? static_cast<int>(*params.worker_threads)
                                           : worker_threads_for(r.cores);
  r.max_queued_requests = static_cast<std::size_t>(params.max_queued_requests);
  r.max_concurrent_summaries = params.max_concurrent_summaries
                                   ? static_cast<std::size_t>(*params.max_concurrent_summaries)
                                   : static_cast<std::size_t>(std::max(r.worker_threads / 2, 1));

  r.inference_threads = static_cast<int>(params.inference_threads);
  // One BLAS thread per call measured best as soon as two calls overlap
  // (docs/models.md); an operator who serves one request at a time spreads
  // the BLAS over the cores with OPENBLAS_NUM_THREADS, which then decides.
  if (!machine.openblas_threads.empty()) {
    r.blas_threads = std::nullopt;
    r.blas_threads_from_environment = machine.openblas_threads;
  }
  r.batching.window =
      std::chrono::microseconds(static_cast<long long>(params.batch_window_ms * 1000.0));
  r.batching.max_batch = static_cast<std::size_t>(params.max_batch_size);
  r.spare_model_threads = params.spare_model_threads
                              ? static_cast<std::size_t>(*params.spare_model_threads)
                              : spare_model_threads_for(r.cores);

  r.write_behind = true;  // requests never wait on the log; every way out flushes it
  r.log_queue_bytes = logging::WriteBehindWriter::kDefaultMaxQueuedBytes;
  return r;
}

namespace {

// "1 worker", "8 workers"; "1 pass", "2 passes".
std::string counted(std::size_t n, const char* one, const char* several) {
  return fmt::format("{} {}", n, n == 1 ? one : several);
}
std::string counted(std::size_t n, const std::string& one) {
  return counted(n, one.c_str(), (one + "s").c_str());
}

}  // namespace

std::string describe(const Runtime& r) {
  const std::string blas =
      r.blas_threads ? counted(static_cast<std::size_t>(*r.blas_threads), "BLAS thread")
                     : "BLAS threads from OPENBLAS_NUM_THREADS=" + r.blas_threads_from_environment;
  const std::string batching =
      r.batching.max_batch <= 1
          ? std::string("batching off")
          : fmt::format("batching up to {} calls per pass, window {:g} ms, {} per model at once",
                        r.batching.max_batch, r.batching.window.count() / 1000.0,
                        counted(r.batching.max_parallel, "pass", "passes"));
  const std::string log =
      r.write_behind ? fmt::format("log written behind, up to {} bytes queued", r.log_queue_bytes)
                     : std::string("log written by its callers");
  const std::string spare = r.spare_model_threads == 0
                                ? std::string("no spare thread for a second model call")
                                : counted(r.spare_model_threads, "spare thread", "spare threads") +
                                      " for a second model call";
  return fmt::format(
      "Runtime ({}): {}, {}, {} may wait, {} at once; per model call {}, {}; {}; {}; {}",
      counted(r.cores, "core"), counted(static_cast<std::size_t>(r.io_threads), "I/O thread"),
      counted(static_cast<std::size_t>(r.worker_threads), "worker"),
      counted(r.max_queued_requests, "request"),
      counted(r.max_concurrent_summaries, "summary", "summaries"),
      counted(static_cast<std::size_t>(r.inference_threads), "operator thread"), blas, batching,
      spare, log);
}

void configure_inference(const Runtime& r) {
  inference::apply_runtime_settings({r.inference_threads, r.blas_threads});
}

inference::LoadOptions model_load_options(const Runtime& r) {
  inference::LoadOptions options;
  options.batching = r.batching;
  options.on_batch_failure = [engine_log = logging::get_logger("platform.torch")](
                                 const std::string& model_path,
                                 const inference::BatchFailure& failure) {
    engine_log->warn("Model {}: {}; its calls were rerun one by one, batching stays on", model_path,
                     inference::describe(failure));
  };
  options.on_pass_rows = [](const std::string& model_path, std::size_t calls) {
    service_metrics().record_pass_calls(model_path, calls);
  };
  return options;
}

}  // namespace corvanel::app
