// Corvanel: start-up in its fixed order, then serving until SIGINT/SIGTERM;
// SIGHUP reloads the models (app/model_reload.h).
#include <spdlog/spdlog.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/model_reload.h"
#include "app/request_metrics.h"
#include "app/route_table.h"
#include "app/runtime.h"
#include "app/startup.h"
#include "core/config_loader.h"
#include "core/live_context.h"
#include "core/logging_config.h"
#include "core/service_context.h"
#include "core/service_metrics.h"
#include "http/router.h"
#include "http/server.h"

namespace {

// The soft open-file limit as the process found it and as it stands.
struct DescriptorLimit {
  std::uint64_t found = RLIM_INFINITY;
  std::uint64_t now = RLIM_INFINITY;
};

// Raises the soft open-file limit to the hard one: every connection, log
// file and model holds a descriptor, and a soft limit of 1024 is common.
// When the limit cannot be read or raised, it stays as it is.
DescriptorLimit raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return {};
  DescriptorLimit out{limit.rlim_cur, limit.rlim_cur};
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) == 0) out.now = limit.rlim_max;
  }
  return out;
}

std::string limit_text(std::uint64_t limit) {
  return limit == RLIM_INFINITY ? "unlimited" : std::to_string(limit);
}

corvanel::http::ServerOptions server_options(const corvanel::ServiceContext& ctx,
                                             const corvanel::app::Runtime& runtime,
                                             const DescriptorLimit& descriptors) {
  corvanel::http::ServerOptions options;
  // The server owns the I/O loops, the workers and their queue.
  options.io_threads = runtime.io_threads;
  options.worker_threads = runtime.worker_threads;
  options.max_queued_requests = runtime.max_queued_requests;
  // In range: the settings checks refuse any other port before start-up goes on.
  options.address = ctx.params.host;
  options.port = static_cast<unsigned short>(ctx.args.port);
  options.tls = ctx.args.ssl;
  options.certfile = ctx.ssl.ssl_certfile;
  options.keyfile = ctx.ssl.ssl_keyfile;
  options.max_connections = corvanel::http::max_connections_for(descriptors.now);
  options.on_answered = corvanel::app::request_metrics_observer();
  options.on_refused = [] { corvanel::service_metrics().count_rejected_request(); };
  // In range: the settings checks bound it.
  options.drain_period = std::chrono::milliseconds(std::llround(ctx.params.drain_seconds * 1000));
  // A stop signal fails readiness at once, before the drain period begins.
  options.on_stop_signal = [readiness = ctx.readiness] { readiness->draining(); };
  return options;
}

// The address as written in a URL: IPv6 in brackets.
std::string url_host(const std::string& address) {
  return address.find(':') == std::string::npos ? address : "[" + address + "]";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvanel;
  // --version, --help, --check answer and exit; no argument: serve.
  if (const std::optional<int> exit_code = app::run_command_line(argc, argv)) return *exit_code;
  // A write to a pipe or socket whose reader has gone (`corvanel | head`, a
  // client that hung up) fails with EPIPE, and a write past a file-size
  // limit with EFBIG, instead of killing the process: the writer sees the
  // error and the service goes on.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // A reload asked for before the service serves has nothing to replace:
  // ignored until the server takes SIGHUP.
  std::signal(SIGHUP, SIG_IGN);
  const DescriptorLimit descriptors = raise_descriptor_limit();

  StartedService started;
  try {
    started = start_up();
  } catch (const std::exception& error) {
    // On the start-up channel: standard error before logging is set up,
    // standard error and the log file once it is.
    logging::get_logger(logging::kStartupChannel)
        ->critical("corvanel: start-up failed: {}", error.what());
    logging::flush_logs();
    return 1;
  }
  // Requests read the context through `live`; a reload publishes the next.
  const auto live = std::make_shared<LiveContext>(
      std::shared_ptr<const ServiceContext>(std::move(started.context)));
  // Settings, readiness and logging: the same in every context. Let go
  // before serving, so that a reload frees the models it replaces.
  std::shared_ptr<const ServiceContext> ctx = live->current();
  const app::Runtime& runtime = started.runtime;
  try {
    // Serving begins: the level word is checked, the server log
    // configuration replaces the early one, the socket opens.
    validate_logs_level(ctx->logging);
    logging::apply_server_log_config(*ctx->server_log_config);
    app::publish_build_info();
    const http::Router router(app::route_table(live), app::api_records());
    app::ModelReloader reloader(live);
    http::ServerOptions options = server_options(*ctx, runtime, descriptors);
    options.on_reload_signal = [&reloader] {
      logging::get_logger(logging::kServerChannel)
          ->info("Reload signal (SIGHUP): the models are loaded again beside those serving");
      reloader.request();
    };
    auto log = logging::get_logger(logging::kServerChannel);
    log->info("Connections: at most {} at once (open-file limit {}{})", options.max_connections,
              limit_text(descriptors.now),
              descriptors.found == descriptors.now
                  ? ""
                  : ", raised from " + limit_text(descriptors.found));
    http::Server server(options, router);
    log->info(
        "Workers: {} threads, {} requests may wait at most, {} summaries at once at most; "
        "drain period on a stop signal: {:g} s",
        options.worker_threads, options.max_queued_requests, runtime.max_concurrent_summaries,
        ctx->params.drain_seconds);
    if (runtime.max_concurrent_summaries >= static_cast<std::size_t>(options.worker_threads))
      log->warn(
          "max_concurrent_summaries of [params] is not below the {} worker threads: a stalled "
          "completion service can hold every worker",
          options.worker_threads);
    const std::string base = fmt::format("{}://{}:{}", ctx->args.ssl ? "https" : "http",
                                         url_host(options.address), server.port());
    log->info("Corvanel listening on {} (API documentation: {}/docs)", base, base);
    ctx->readiness->serving();
    ctx.reset();
    server.run();
    log->info("Corvanel stopped");
  } catch (const std::exception& error) {
    logging::get_logger(logging::kServerErrorChannel)
        ->critical("corvanel: cannot serve: {}", error.what());
    logging::flush_logs();
    return 1;
  }
  logging::flush_logs();
  return 0;
}
