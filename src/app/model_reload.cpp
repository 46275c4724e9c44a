#include "app/model_reload.h"

#include <malloc.h>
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

// How often the reloader looks whether the requests on a replaced context
// have all ended.
constexpr std::chrono::milliseconds kReleaseCheck{100};

// What a reload replaced, as the reloader keeps it: `before` itself, and
// each of its members that hold models and that `after` does not share
// (a set a partial reload kept is shared, and stays with `after`).
std::vector<std::shared_ptr<const void>> replaced_parts(
    const std::shared_ptr<const ServiceContext>& before, const ServiceContext& after) {
  std::vector<std::shared_ptr<const void>> parts{before};
  const auto add = [&](const auto& old_part, const auto& new_part) {
    if (old_part && old_part != new_part) parts.push_back(old_part);
  };
  add(before->intent_model, after.intent_model);
  add(before->encoder, after.encoder);
  add(before->context_checked_intents, after.context_checked_intents);
  add(before->entities_models, after.entities_models);
  add(before->entity_extraction, after.entity_extraction);
  add(before->prediction_redactor, after.prediction_redactor);
  add(before->data_saver, after.data_saver);
  return parts;
}

// Lets go of the parts only `parts` holds now, the context before its
// members: each frees here, on the calling thread. Returns whether any
// went.
bool let_go_of_unheld(std::vector<std::shared_ptr<const void>>& parts) {
  bool any = false;
  // use_count() == 1: no other thread holds it, and none can take it again
  // (no context offers it any more). A member is let go only at the pass
  // after its context's, which held it too.
  while (std::erase_if(parts, [](const auto& part) { return part.use_count() == 1; }) > 0)
    any = true;
  return any;
}

// Hands the allocator's free pages back to the system. A replaced set is
// freed by the last request on it, but glibc keeps what it frees in its
// heaps for later allocations, and the resident memory would keep the
// size of the sets replaced (bench/soak with RELOADS measures it).
void return_free_memory() { malloc_trim(0); }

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
  // What reloads replaced that requests may still hold.
  std::vector<std::shared_ptr<const void>> replaced;
  const auto woken = [this] { return pending_ || stopping_; };
  for (;;) {
    if (replaced.empty())
      wake_.wait(lock, woken);
    else
      wake_.wait_for(lock, kReleaseCheck, woken);
    if (stopping_) return;
    const bool reload = std::exchange(pending_, false);
    lock.unlock();
    bool released = false;
    if (reload) {
      std::shared_ptr<const ServiceContext> before = live_->current();
      if (reload_models(*live_) == ReloadOutcome::failed) {
        released = true;  // what it loaded beside the serving sets, freed already
      } else {
        std::vector<std::shared_ptr<const void>> parts = replaced_parts(before, *live_->current());
        before.reset();
        replaced.insert(replaced.end(), parts.begin(), parts.end());
      }
    }
    if (!replaced.empty() && let_go_of_unheld(replaced)) {
      released = true;
      if (replaced.empty())
        logger()->info(
            "Model reload: the models replaced are freed, no request holds them any more");
    }
    // Freed here, just now: their pages can go back.
    if (released) return_free_memory();
    lock.lock();
    if (reload) ++finished_;
  }
}

}  // namespace corvanel::app
