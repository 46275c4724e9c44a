#include "core/service_metrics.h"

#include <array>
#include <string>
#include <utility>

namespace corvanel {
namespace {

// Bucket bounds, in seconds. Requests: from a cached page to a slow
// completion call. Inference: from a small classifier to a large encoder
// batch on a busy processor.
const std::vector<double> kRequestBuckets = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                             0.5,   1,    2.5,   5,    10,  30};
const std::vector<double> kInferenceBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                               0.1,   0.25,   0.5,   1,    2.5,   5};

// Waiting for a worker: from none at all to a queue that holds requests
// for seconds.
const std::vector<double> kWaitBuckets = {0.0001, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                          0.05,   0.1,    0.25,  0.5,    1,     2.5};
// Calls served by one forward pass: gathering takes at most max_batch.
const std::vector<double> kPassCallBuckets = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 64};

// The methods counted under their own name; any other is "other".
constexpr std::array<std::string_view, 9> kKnownMethods = {
    "GET", "HEAD", "POST", "PUT", "DELETE", "PATCH", "OPTIONS", "CONNECT", "TRACE"};

std::string_view method_label(std::string_view method) {
  for (std::string_view known : kKnownMethods)
    if (method == known) return known;
  return "other";
}

std::string_view model_kind_label(ModelKind kind) {
  switch (kind) {
    case ModelKind::IntentClassifier:
      return "intent_classifier";
    case ModelKind::SentenceEncoder:
      return "sentence_encoder";
    case ModelKind::EntityPipeline:
      return "entity_pipeline";
  }
  return "other";
}

std::string_view failure_label(CompletionFailure reason) {
  switch (reason) {
    case CompletionFailure::Timeout:
      return "timeout";
    case CompletionFailure::Connect:
      return "connect";
    case CompletionFailure::Transport:
      return "transport";
    case CompletionFailure::Refused:
      return "refused";
    case CompletionFailure::InvalidAnswer:
      return "invalid_answer";
  }
  return "other";
}

}  // namespace

ServiceMetrics::ServiceMetrics(metrics::Registry& registry)
    : registry_(registry),
      requests_(
          registry.counter_family("corvanel_http_requests_total",
                                  "HTTP requests answered, by route template, method and status.",
                                  {"route", "method", "status"})),
      request_seconds_(registry.histogram_family(
          "corvanel_http_request_duration_seconds",
          "Time from a request read to its reply ready, by route template and method.",
          {"route", "method"}, kRequestBuckets)),
      rejected_(
          registry.counter("corvanel_requests_rejected_total",
                           "Requests refused at once with 503 because the service was full.")),
      worker_wait_seconds_(registry
                               .histogram_family("corvanel_worker_wait_seconds",
                                                 "Time a request answered by a worker waited for "
                                                 "one, from the request read.",
                                                 {}, kWaitBuckets)
                               .with({})),
      inference_seconds_(registry.histogram_family(
          "corvanel_model_inference_seconds",
          "Time of one model call while answering a request, by kind and model.", {"kind", "model"},
          kInferenceBuckets)),
      model_batching_(registry.gauge_family(
          "corvanel_model_batching",
          "1 when concurrent calls of a model share one forward pass, 0 when each runs its "
          "own, as decided when the model was loaded; by kind and model.",
          {"kind", "model"})),
      pass_calls_(registry.histogram_family(
          "corvanel_model_pass_calls",
          "Calls served by one forward pass (1 when a call ran alone), by model file.", {"path"},
          kPassCallBuckets)),
      ofc_decisions_(registry.counter_family(
          "corvanel_ofc_decisions_total",
          "Out-of-context detector decisions: \"ofc\" or \"in_context\".", {"decision"})),
      prediction_log_failures_(registry.counter("corvanel_prediction_log_write_failures_total",
                                                "Prediction-log rows that could not be written.")),
      completion_calls_(
          registry.counter("corvanel_completion_calls_total", "Calls to the completion service.")),
      completion_failures_(registry.counter_family(
          "corvanel_completion_failures_total",
          "Calls to the completion service that failed, by reason.", {"reason"})),
      build_info_(registry.gauge_family("corvanel_build_info",
                                        "Version and build of the running service (always 1).",
                                        {"version", "build"})),
      model_info_(registry.gauge_family(
          "corvanel_model_info",
          "1 for each model version that serves, by kind, model and SHA-256 of its weights "
          "file; 0 for a version a reload replaced.",
          {"kind", "model", "sha256"})),
      model_reloads_(registry.counter_family("corvanel_model_reloads_total",
                                             "Model reloads (SIGHUP), by outcome: ok, partial "
                                             "(some sets kept as they were) or failed.",
                                             {"outcome"})) {
  for (const char* outcome : {"ok", "partial", "failed"}) model_reloads_.with({outcome});
  // The outcomes known in advance show from the first scrape, at 0.
  ofc_decisions_.with({"ofc"});
  ofc_decisions_.with({"in_context"});
  for (CompletionFailure reason :
       {CompletionFailure::Timeout, CompletionFailure::Connect, CompletionFailure::Transport,
        CompletionFailure::Refused, CompletionFailure::InvalidAnswer})
    completion_failures_.with({failure_label(reason)});
}

void ServiceMetrics::record_request(std::string_view route, std::string_view method, int status,
                                    double seconds) {
  if (route.empty()) route = kUnmatchedRoute;
  const std::string_view method_value = method_label(method);
  const std::string status_text = std::to_string(status);
  requests_.with({route, method_value, status_text}).inc();
  request_seconds_.with({route, method_value}).observe(seconds);
}

void ServiceMetrics::count_rejected_request() { rejected_.inc(); }

void ServiceMetrics::record_worker_wait(double seconds) { worker_wait_seconds_.observe(seconds); }

void ServiceMetrics::record_pass_calls(std::string_view model_path, std::size_t calls) {
  pass_calls_.with({model_path}).observe(static_cast<double>(calls));
}

metrics::Histogram& ServiceMetrics::inference_seconds(ModelKind kind, std::string_view model) {
  return inference_seconds_.with({model_kind_label(kind), model});
}

void ServiceMetrics::set_model_batching(ModelKind kind, std::string_view model, bool batches) {
  model_batching_.with({model_kind_label(kind), model}).set(batches ? 1 : 0);
}

void ServiceMetrics::count_ofc_decision(bool out_of_context) {
  ofc_decisions_.with({out_of_context ? "ofc" : "in_context"}).inc();
}

void ServiceMetrics::count_prediction_log_failure() { prediction_log_failures_.inc(); }

void ServiceMetrics::count_completion_call() { completion_calls_.inc(); }

void ServiceMetrics::count_completion_failure(CompletionFailure reason) {
  completion_failures_.with({failure_label(reason)}).inc();
}

void ServiceMetrics::set_model_info(std::string_view kind, std::string_view model,
                                    std::string_view sha256, bool serving) {
  model_info_.with({kind, model, sha256}).set(serving ? 1 : 0);
}

void ServiceMetrics::count_model_reload(std::string_view outcome) {
  model_reloads_.with({outcome}).inc();
}

void ServiceMetrics::set_build_info(std::string_view version, std::string_view build) {
  build_info_.with({version, build}).set(1);
}

ServiceMetrics& service_metrics() {
  static metrics::Registry registry;
  static ServiceMetrics metrics(registry);
  return metrics;
}

}  // namespace corvanel
