#pragma once
// The runtime record: every thread and queue of the serving process, sized
// once at start-up from [params] and the machine, logged in one line, and
// handed to the part that owns each (docs/architecture.md, "Threads, queues
// and shared state"):
//
//   I/O loops, workers, worker queue   the HTTP server (http/server.h)
//   summaries in progress              the ConversationHandler
//   operator and BLAS threads          the inference engine (process-wide,
//                                      platform/torch/runtime_settings.h)
//   batching of model calls            each loaded model's ForwardBatcher,
//                                      through the models' LoadOptions
//   log writer threads and queues      the log (core/logging_config.h)
//
// Nothing else sizes a thread or a queue; nothing changes them after
// start-up.
#include <cstddef>
#include <optional>
#include <string>

#include "models/settings.h"
#include "platform/torch/batching.h"
#include "platform/torch/module.h"

namespace corvanel::app {

// What the runtime is sized from besides the settings.
struct Machine {
  unsigned cores = 1;  // at least 1
  // OPENBLAS_NUM_THREADS as the process found it; empty when unset.
  std::string openblas_threads;

  // This machine and this process's environment.
  static Machine current();
};

// Defaults sized from the cores, chosen so that a 2-core machine keeps the
// figures measured on it (2 I/O threads, 8 workers):
//  - I/O loops: one per 4 cores, at least 2, at most 16. They read, parse
//    and write, and run the handlers that cannot block (/prompt,
//    /working-hours, probes).
//  - workers: 4 per core, at least 8, at most 128. A worker holds its
//    request for the whole model call, bcrypt hash or completion call; a
//    model call uses one core (one operator thread), so several workers a
//    core keep the cores busy while others wait, and give the batcher
//    concurrent calls to gather.
int io_threads_for(unsigned cores);
int worker_threads_for(unsigned cores);

struct Runtime {
  unsigned cores = 1;  // what the defaults were sized from

  // The HTTP server: socket event loops (the first runs on the main
  // thread), handler workers, and the requests that may wait for a worker
  // (one more: 503 at once).
  int io_threads = 2;
  int worker_threads = 8;
  std::size_t max_queued_requests = 256;

  // The ConversationHandler: completion calls in progress at once, so that
  // a stalled completion service holds at most this many workers.
  std::size_t max_concurrent_summaries = 4;

  // The inference engine, for every model call: operator threads, and the
  // BLAS library's pool. nullopt: OPENBLAS_NUM_THREADS is set, and the BLAS
  // library takes its count from there.
  int inference_threads = 1;
  std::optional<int> blas_threads = 1;
  std::string blas_threads_from_environment;  // OPENBLAS_NUM_THREADS when it decides
  // Gathering of concurrent calls of one model into one pass.
  inference::BatchOptions batching;
  // Threads that run a request's second model call (the classifier beside
  // the out-of-context detector) while a core would otherwise idle: one
  // per core beyond the first, at most 15 (or [params] spare_model_threads;
  // 0: none). Under load they take nothing
  // and the two calls run one after the other on the request's worker.
  std::size_t spare_model_threads = 1;

  // The log: lines queued for one writer thread per destination, at most
  // this many bytes waiting (a caller then waits for room, no line is lost).
  bool write_behind = true;
  std::size_t log_queue_bytes = 0;
};

// The runtime for `params` (given values win) on `machine`. Pure: the
// values are checked by the settings reader, which bounds every one.
Runtime make_runtime(const ParamsConfig& params, const Machine& machine);

// The start-up line, e.g. "Runtime (2 cores): 2 I/O threads, 8 workers, 256
// requests may wait, 4 summaries at once; per model call 1 operator thread,
// 1 BLAS thread; batching up to 8 calls per pass, window 2 ms, 2 passes per
// model at once; 1 spare thread for a second model call; log written
// behind, up to 8388608 bytes queued".
std::string describe(const Runtime& runtime);

// Applies the inference engine's operator and BLAS threads, which are
// process-wide; once, before the first model loads.
void configure_inference(const Runtime& runtime);

// What every model is loaded with (ServiceContext::model_load_options): the
// runtime's batching; a gathered pass that fails while serving logged on
// "platform.torch" with its model (its calls were rerun one by one and
// gathering stays on); every pass counted by model in the service metrics.
inference::LoadOptions model_load_options(const Runtime& runtime);

}  // namespace corvanel::app
