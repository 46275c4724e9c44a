#pragma once
// The service's own metrics, in one process-wide registry that GET /metrics
// exposes. Every family is registered when service_metrics() is first
// called; label values come from fixed sets (route templates of the route
// table, configured model names, named outcomes), so the number of series
// stays bounded whatever callers send.
//
// Thread safety: every member may be called from any thread.
#include <string>
#include <string_view>

#include "platform/metrics/metrics.h"

namespace corvanel {

// The route label of a request that matched no route (404, redirects,
// requests that could not be read): raw paths never become labels.
inline constexpr const char* kUnmatchedRoute = "unmatched";

// Which kind of model ran, as the `kind` label of inference times.
enum class ModelKind { IntentClassifier, SentenceEncoder, EntityPipeline };

// Why a completion call failed, as the `reason` label of its failures.
enum class CompletionFailure {
  Timeout,       // the whole call ran out of time
  Connect,       // no connection could be opened
  Transport,     // another failure on the way (TLS, reset, ...)
  Refused,       // the service answered outside 2xx
  InvalidAnswer  // a 2xx answer without the expected text
};

class ServiceMetrics {
 public:
  explicit ServiceMetrics(metrics::Registry& registry);

  // One answered request: its route template ("" when none matched), its
  // method, its status and the seconds from the request read to the reply
  // ready. A method outside the standard ones counts as "other".
  void record_request(std::string_view route, std::string_view method, int status, double seconds);
  // One request refused at once because the service was full.
  void count_rejected_request();
  // The seconds one request answered by a worker waited for it.
  void record_worker_wait(double seconds);

  // The histogram of inference times of one model. The name is the model's
  // configured name (the intent classifier's section, the entity
  // pipeline's language_size); the sentence encoder is one model.
  metrics::Histogram& inference_seconds(ModelKind kind, std::string_view model);

  // corvanel_model_batching{kind, model}: 1 when the model's concurrent
  // calls share one forward pass, 0 when each runs its own, as decided
  // when the model was loaded.
  void set_model_batching(ModelKind kind, std::string_view model, bool batches);

  // corvanel_model_info{kind, model, sha256}: 1 for the version of a model
  // that serves, 0 once a reload has replaced or dropped it (series are
  // never removed: the registry's children live as long as the process).
  void set_model_info(std::string_view kind, std::string_view model, std::string_view sha256,
                      bool serving);
  // One model reload, by outcome: "ok", "partial" or "failed".
  void count_model_reload(std::string_view outcome);

  // corvanel_model_pass_calls{path}: how many calls one forward pass of the
  // model file at `model_path` served (1 when a call ran alone).
  void record_pass_calls(std::string_view model_path, std::size_t calls);

  // One decision of the out-of-context detector: the utterance lies
  // outside the model's training data ("ofc") or not.
  void count_ofc_decision(bool out_of_context);
  // One prediction-log row that could not be written.
  void count_prediction_log_failure();
  // One call to the completion service, and one that failed.
  void count_completion_call();
  void count_completion_failure(CompletionFailure reason);

  // corvanel_build_info{version, build} 1. Called once, at start-up.
  void set_build_info(std::string_view version, std::string_view build);

  const metrics::Registry& registry() const { return registry_; }

 private:
  metrics::Registry& registry_;
  metrics::Family<metrics::Counter>& requests_;
  metrics::HistogramFamily& request_seconds_;
  metrics::Counter& rejected_;
  metrics::Histogram& worker_wait_seconds_;
  metrics::HistogramFamily& inference_seconds_;
  metrics::Family<metrics::Gauge>& model_batching_;
  metrics::HistogramFamily& pass_calls_;
  metrics::Family<metrics::Counter>& ofc_decisions_;
  metrics::Counter& prediction_log_failures_;
  metrics::Counter& completion_calls_;
  metrics::Family<metrics::Counter>& completion_failures_;
  metrics::Family<metrics::Gauge>& build_info_;
  metrics::Family<metrics::Gauge>& model_info_;
  metrics::Family<metrics::Counter>& model_reloads_;
};

// The process-wide metrics, built on first use over the process-wide
// registry.
ServiceMetrics& service_metrics();

}  // namespace corvanel
