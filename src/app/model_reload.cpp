#include "app/model_reload.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "app/model_listing.h"
#include "app/model_sets.h"
#include "app/startup.h"
#include "core/config_loader.h"
#include "core/live_context.h"
#include "core/logging_config.h"
#include "core/service_context.h"
#include "core/service_metrics.h"

namespace corvanel::app {
namespace {

std::shared_ptr<spdlog::logger> logger() { return logging::get_logger("app.model_reload"); }

}  // namespace

std::string_view outcome_name(ReloadOutcome outcome) {
  switch (outcome) {
    case ReloadOutcome::ok:
      return "ok";
    case ReloadOutcome::partial:
      return "partial";
    case ReloadOutcome::failed:
      return "failed";
  }
  return "failed";
}

ReloadOutcome reload_models(LiveContext& live) {
  const auto log = logger();
  const auto started = std::chrono::steady_clock::now();
  log->info("Model reload: reading {}, {} and {} again", kClientsFile, kIntentModelsFile,
            kNerModelsFile);
  log->info("Model reload: {} is not read again; a change to it needs a restart", kConfigFile);

  const std::shared_ptr<const ServiceContext> current = live.current();
  auto next = std::make_shared<ServiceContext>(*current);
  int swapped = 0;
  int kept = 0;
  // Each set is loaded beside the one serving; a set that fails stays as
  // it is in `next`, copied from `current`.
  const auto attempt = [&](const char* what, auto&& load) {
    try {
      load();
      ++swapped;
    } catch (const std::exception& error) {
      ++kept;
      log->error("Model reload: {} kept as they were: {}", what, error.what());
    }
  };
  attempt("clients", [&] {
    UserTable users = load_user_config(kClientsFile);
    warn_about_clients(users, *log);
    next->users = std::move(users);
  });

  attempt("intent models", [&] { install(build_intent_set(*current), *next); });
  attempt("named-entity pipelines", [&] { install(build_pipeline_set(*current), *next); });

  const ReloadOutcome outcome = kept == 0      ? ReloadOutcome::ok
                                : swapped == 0 ? ReloadOutcome::failed
                                               : ReloadOutcome::partial;
  if (outcome != ReloadOutcome::failed) {
    publish_model_info(current->loaded_models, next->loaded_models);
    live.publish(std::move(next));
  }
  service_metrics().count_model_reload(outcome_name(outcome));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::string served = [&] {
    std::string names;
    for (const LoadedModel& model : live.current()->loaded_models)
      names += (names.empty() ? "" : ", ") + model.name;
    return names.empty() ? std::string("no model") : names;
  }();
  switch (outcome) {
    case ReloadOutcome::ok:
      log->info("Model reload ok in {:.1f} s: serving {}", seconds, served);
      break;
    case ReloadOutcome::partial:
      log->warn("Model reload partial in {:.1f} s ({} set(s) kept as they were): serving {}",
                seconds, kept, served);
      break;
    case ReloadOutcome::failed:
      log->error("Model reload failed in {:.1f} s: everything serves as it was ({})", seconds,
                 served);
      break;
  }
  return outcome;
}

ModelReloader::ModelReloader(std::shared_ptr<LiveContext> live)
    : live_(std::move(live)), thread_([this] { run(); }) {}

ModelReloader::~ModelReloader() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void ModelReloader::request() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  wake_.notify_one();
}

int ModelReloader::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

void ModelReloader::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return pending_ || stopping_; });
    if (stopping_) return;
    pending_ = false;
    lock.unlock();
    reload_models(*live_);
    lock.lock();
    ++finished_;
  }
}

}  // namespace corvanel::app
