#pragma once
// Replacing the models without a restart. On SIGHUP the service reads
// conf/clients.ini, conf/intent_models.ini (with the out-of-context
// training tables it names) and conf/ner_models.ini again, builds each
// model set beside the one serving with start-up's builders
// (app/model_sets.h: the same loading, trial passes included) and
// publishes a new context in one step (core/live_context.h).
// conf/config.ini is not read again: what it holds needs a restart.
//
// Each of the three sets is swapped whole or kept whole:
//  - the client table: kept when clients.ini cannot be read;
//  - the intent set (classifiers, training tables and their embeddings,
//    /infos' intent_models): kept when the model file or any classifier to
//    load fails, since a classifier fails as a whole at start-up too;
//  - the pipeline set (named-entity pipelines, the entity extractor, the
//    prediction log's redactor and the writer that uses it): kept when a
//    pipeline that serves now does not load in the new set, or when the
//    pipeline redact_entities_model names is no longer loaded. A pipeline
//    that did not serve before and fails now is left out, as at start-up.
// Each kept set is logged with the reason, naming the file.
//
// A replaced context, with the models it held, is freed by the reloader's
// thread once no request holds any of them any more; the thread then hands
// the allocator's free pages back to the system.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace corvanel {
struct ServiceContext;
class LiveContext;
}  // namespace corvanel

namespace corvanel::app {

enum class ReloadOutcome {
  ok,       // every set swapped
  partial,  // some swapped, at least one kept as it was
  failed,   // every set kept as it was
};
std::string_view outcome_name(ReloadOutcome outcome);

// One reload, on the calling thread, from the working directory that holds
// conf/: builds the next context from the current one of `live`, publishes
// it, logs the start and the outcome (channel "app.model_reload"), counts
// it in corvanel_model_reloads_total and updates corvanel_model_info.
// Never throws. Not to be run twice at once (ModelReloader sees to it).
ReloadOutcome reload_models(LiveContext& live);

// The thread that runs reloads, one at a time. request() only wakes it, so
// that it may be called from a signal's handler on an I/O thread: a
// request during a reload runs one more reload after it (requests in
// between count as one).
//
// The thread keeps what a reload replaced (the context, and those of its
// models the new context does not share) and lets each go once it alone
// holds it (it looks every 100 ms): a request in flight, or a model call
// it left running on a spare thread, ends without freeing models, and the
// thread frees them, then returns the freed memory to the system
// (malloc_trim) and logs "Model reload: the models replaced are freed, no
// request holds them any more" once nothing replaced is left.
class ModelReloader {
 public:
  explicit ModelReloader(std::shared_ptr<LiveContext> live);
  ~ModelReloader();  // waits for a reload under way, then ends the thread
  ModelReloader(const ModelReloader&) = delete;
  ModelReloader& operator=(const ModelReloader&) = delete;

  void request();
  // Reloads finished since start (for tests).
  int finished() const;

 private:
  void run();

  std::shared_ptr<LiveContext> live_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;
  bool stopping_ = false;
  int finished_ = 0;
  std::thread thread_;
};

}  // namespace corvanel::app
