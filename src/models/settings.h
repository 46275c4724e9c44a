#pragma once
// src/models/ holds records: the request and reply records of the routes
// (shemas.h) and, here, the settings records. Not machine-learning models:
// those are loaded by services/ from the files that conf/ names.
//
// Settings records: typed, read-only views of the sections of conf/config.ini,
// and the client table of conf/clients.ini. Built once at start-up by
// core/config_loader and never changed afterwards. Each key of
// conf/config.ini, with its type, default, limits and description, is
// declared in the settings table (core/settings_table.cpp), which says which
// member it fills; a member here is the place its value lands.
#include <map>
#include <optional>
#include <string>

namespace corvanel {

// Section [args]. Required keys hold zero until read.
struct ArgsConfig {
  long long port = 0;
  std::optional<std::string> intent_model;  // empty or absent: all classifiers
  std::string conf;
  bool ssl = false;
  bool ofc = false;
  bool save_data = false;
  bool authentification = false;
  std::string classes;
};

// Section [params]. A new record holds the default of every optional key,
// as the settings table gives it (core/settings_table.cpp defines the
// constructor); a std::optional member stays empty when its key is absent.
struct ParamsConfig {
  ParamsConfig();

  std::string encoder_model_path;
  std::string csv_data_output_path;
  std::string gpt_api_key;  // secret: never logged
  std::optional<std::string> tokinizer_model_path;
  std::string jwt_secret_key;  // secret: never logged
  std::string encoder_model_url;
  std::string encoder_model_sha256;
  // "float32" or "bfloat16"; the sentence encoder checks it when it loads.
  std::string encoder_precision;
  std::string gpt_api_base;
  double gpt_timeout_seconds{};  // whole completion call
  std::string gpt_model;
  long long inference_threads{};
  // IANA zone that fixes "today" and "now" (Europe/Paris); empty: the
  // host's local time. Checked to name a readable zone when read.
  std::string timezone;
  // Listening address, an IPv4 or IPv6 literal (0.0.0.0: every IPv4
  // interface).
  std::string host;
  bool metrics_open{};  // GET /metrics without a token when authentication is on
  // Personal data in the prediction log (docs/privacy.md): rows written
  // with typed placeholders for values, case numbers and, when a pipeline
  // is named, names; and one file a day, removed after this many days
  // (0: the single file, kept).
  bool redact_predictions{};
  std::string redact_entities_model;  // a pipeline of conf/ner_models.ini; empty: none
  long long prediction_retention_days{};
  // Gathering of concurrent model calls into one pass: how long, at most,
  // a call waits for others while passes run, and how many join one pass
  // (1: every call has its own pass).
  double batch_window_ms{};
  long long max_batch_size{};
  // After SIGTERM: readiness fails at once, the listener stays open this
  // long, then the clean stop. 0: stop at once, as without the key.
  double drain_seconds{};
  // Requests that may wait for a worker; beyond: 503 with Retry-After.
  long long max_queued_requests{};
  // Completion calls (summaries) in progress at once; beyond, a summary is
  // answered "busy" at once, so that a stalled completion service holds at
  // most this many workers. Absent: half the worker threads, at least 1.
  std::optional<long long> max_concurrent_summaries;
  // Socket event loops and request-handler workers. Absent: sized from the
  // machine's cores by the runtime record (app/runtime.h).
  std::optional<long long> io_threads;
  std::optional<long long> worker_threads;
  // Threads that may run a request's second model call beside its first
  // while a core would otherwise idle; 0 turns this off. Absent: one per
  // core beyond the first, at most 15.
  std::optional<long long> spare_model_threads;

  // Ranked intents: a ranked result is "ambiguous" when its two best
  // confidences differ by at most this much.
  double ambiguity_margin{};
};

// Section [ssl]; both keys are required even when ssl is off.
struct SSLConfig {
  std::string ssl_certfile;
  std::string ssl_keyfile;
};

// Section [logging].
struct LoggingConfig {
  std::string logs_path;
  std::string logs_level;
};

// Section [ofc].
struct OfcConfig {
  double ofc_threshold = 0;
};

// Section [Classes] (capital C).
struct ClassesConfig {
  std::string extra_intents;
};

// The six settings records of conf/config.ini, one per section.
struct Settings {
  ArgsConfig args;
  ParamsConfig params;
  SSLConfig ssl;
  LoggingConfig logging;
  OfcConfig ofc;
  ClassesConfig classes;
};

// One client of conf/clients.ini.
struct ClientRecord {
  std::string username;
  std::string password;  // bcrypt hash
  bool enabled = false;
  std::string access_token_expire_minutes;  // token_duration text, unconverted
};

// User name (exact, case-sensitive) to client record.
using UserTable = std::map<std::string, ClientRecord>;

}  // namespace corvanel
