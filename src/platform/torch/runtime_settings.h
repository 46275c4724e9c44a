#pragma once
// The process's threads for model calls. libtorch's operator threads and
// the BLAS library's pool belong to the whole process, so one record says
// them, built by the service at start-up and applied once, before the
// first model loads; nothing else sets them.
//
// A model call uses `intra_op_threads` threads for its operators (1 by
// default, so that concurrent calls each keep a core); matrix products go
// through the system BLAS, whose own thread pool is the second setting.
// One thread of each per call measured best on two cores as soon as two
// calls overlap (bench/intent_bench.cpp); a single call alone is faster
// with the BLAS spread over every core, which operators get with
// OPENBLAS_NUM_THREADS.
#include <optional>
#include <string>

#include "platform/torch/batching.h"

namespace corvanel::inference {

struct RuntimeSettings {
  // Operator threads per model call; values below 1 count as 1.
  int intra_op_threads = 1;
  // Threads of the BLAS library's pool, set when the library lets us
  // (OpenBLAS does); nullopt leaves the library's own count (OpenBLAS
  // reads OPENBLAS_NUM_THREADS).
  std::optional<int> blas_threads = 1;
};

// Applies `settings` to the process: the operator threads of every model
// call from now on (each call sets them on its own thread, OpenMP's
// setting being per thread), and the BLAS pool. Until it is called, both
// are libtorch's and the BLAS library's own. Call once at start-up, before
// loading models (a benchmark calls it before each configuration it times).
void apply_runtime_settings(const RuntimeSettings& settings);

// Operator threads per model call, as last applied (1 before).
int intra_op_threads();
// Threads of the BLAS pool, 0 when the library does not tell.
int blas_threads();

// One line describing the engine for the start-up log, e.g. "libtorch
// 1.13.1, BLAS: OpenBLAS 0.3.21 (1 threads), intra-op threads: 1,
// batching: up to 8 calls per pass, window 2000 µs"; `batching` is what
// the service's models are loaded with.
std::string describe_runtime(const BatchOptions& batching);

}  // namespace corvanel::inference
