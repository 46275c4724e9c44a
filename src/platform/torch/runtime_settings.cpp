/*
 * Holds the thread counts for model calls and reports them in one line. apply_runtime_settings
 * keeps the operator count in an atomic that intra_op_threads reads back, and hands the BLAS count
 * to the library through a symbol looked up at run time. describe_runtime asks for both again, so
 * its line shows the values current at its call.
 */
#include "platform/torch/runtime_settings.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>

#include "platform/torch/module.h"

namespace corvanel::inference {

namespace {

std::atomic<int> g_intra_op_threads{1};

// OpenBLAS entry points, looked up in the process (libtorch loads the
// system BLAS); null when the BLAS in use is not OpenBLAS.
template <typename Fn>
Fn blas_symbol(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

void apply_runtime_settings(const RuntimeSettings& settings) {
  // Only the record changes here, with 0 or less stored as 1. Relaxed order is enough, as no other
  // data is published through this number.
  g_intra_op_threads.store(std::max(settings.intra_op_threads, 1), std::memory_order_relaxed);
  if (!settings.blas_threads) return;
  if (auto set = blas_symbol<void (*)(int)>("openblas_set_num_threads"))
    set(std::max(*settings.blas_threads, 1));
}

int intra_op_threads() { return g_intra_op_threads.load(std::memory_order_relaxed); }

int blas_threads() {
  auto get = blas_symbol<int (*)()>("openblas_get_num_threads");
  return get == nullptr ? 0 : get();
}

std::string describe_runtime(const BatchOptions& batching) {
  std::string blas;
  if (auto config = blas_symbol<char* (*)()>("openblas_get_config")) {
    blas = fmt::format("{} ({} threads)", config(), blas_threads());
  } else {
    // Without OpenBLAS, the path of the shared object that holds sgemm_ stands for the library's
    // name.
    Dl_info info{};
    void* gemm = dlsym(RTLD_DEFAULT, "sgemm_");
    blas = (gemm != nullptr && dladdr(gemm, &info) != 0 && info.dli_fname != nullptr)
               ? info.dli_fname
               : "none found";
  }
  const std::string gathering = batching.max_batch <= 1
                                    ? std::string("off")
                                    : fmt::format("up to {} calls per pass, window {} µs",
                                                  batching.max_batch, batching.window.count());
  return fmt::format("libtorch {}, BLAS: {}, intra-op threads: {}, batching: {}",
                     libtorch_version(), blas, intra_op_threads(), gathering);
}

}  // namespace corvanel::inference
