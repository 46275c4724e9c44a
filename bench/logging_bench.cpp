// Cost of one access line on the request path: written before the logging
// call returns (write_behind off) against queued for the writer thread
// (on, as served), to a rotating file and to the console (standard error
// sent to /dev/null), from 1 and 2 threads.
//   build/bench/logging_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <filesystem>

#include "core/logging_config.h"

namespace {

using namespace corvanel::logging;

void configure(bool behind) {
  static const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                           ("corvanel_logging_bench_" + std::to_string(::getpid()));
  static const bool quiet = [] {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    return true;
  }();
  (void)quiet;
  ServerLogConfig config = build_server_log_config((dir / "server.log").string(), "info");
  config.write_behind = behind;
  apply_server_log_config(config);
}

void BM_AccessLine(benchmark::State& state) {
  if (state.thread_index() == 0) configure(state.range(0) != 0);
  auto access = get_logger(kServerAccessChannel);
  for (auto _ : state)
    access->info("127.0.0.1:51234 - \"{} {} HTTP/1.1\" {}", "POST", "/prompt", 200);
  if (state.thread_index() == 0) flush_logs();
}
BENCHMARK(BM_AccessLine)->ArgName("behind")->Arg(0)->Arg(1)->Threads(1)->Threads(2)->UseRealTime();

}  // namespace
