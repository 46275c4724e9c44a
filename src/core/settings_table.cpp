#include "core/settings_table.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <type_traits>

#include "platform/timezone/time_zone.h"

namespace corvanel {
namespace {

using namespace std::string_view_literals;

// Why `name` cannot serve as the service's time zone, or nothing when the
// zone loads.
std::optional<std::string> time_zone_fault(const std::string& name) {
  try {
    tz::TimeZone::load(name);
    return std::nullopt;
  } catch (const tz::TimeZoneError& error) {
    return error.reason();
  }
}

// A numeric IPv4 or IPv6 address is what the listening socket binds to;
// host names are not looked up.
std::optional<std::string> ip_address_fault(const std::string& text) {
  unsigned char address[sizeof(in6_addr)];
  if (inet_pton(AF_INET, text.c_str(), address) == 1 ||
      inet_pton(AF_INET6, text.c_str(), address) == 1)
    return std::nullopt;
  return "is not an IP address (IPv4 such as 127.0.0.1, or IPv6 such as ::1)";
}

constexpr SettingLimits between(double lowest, double highest) {
  return {LimitKind::kBetween, lowest, highest};
}
constexpr SettingLimits above(double lowest) { return {LimitKind::kAbove, lowest, 0}; }
constexpr SettingLimits tcp_port() { return {LimitKind::kTcpPort, 0, 65535}; }

// What a row says of itself; the rest comes from the member it fills.
struct SettingSpec {
  std::string_view key;
  SettingNeed need = SettingNeed::kOptional;
  SettingValue fallback = {};
  SettingLimits limits = {};
  SettingRule rule = nullptr;
  bool secret = false;
  std::string_view about;
};

template <class T>
struct MemberPointer;
template <class Record, class Field>
struct MemberPointer<Field Record::*> {
  using record = Record;
  using field = Field;
};

template <class T>
struct Unwrapped {
  using type = T;
  static constexpr bool optional = false;
};
template <class T>
struct Unwrapped<std::optional<T>> {
  using type = T;
  static constexpr bool optional = true;
};

template <class Value>
constexpr SettingType type_of() {
  if constexpr (std::is_same_v<Value, std::string>) return SettingType::kText;
  if constexpr (std::is_same_v<Value, long long>) return SettingType::kWholeNumber;
  if constexpr (std::is_same_v<Value, double>) return SettingType::kDecimalNumber;
  if constexpr (std::is_same_v<Value, bool>) return SettingType::kBoolean;
}

// The alternative of SettingValue that holds a value of a member of type `Value`.
template <class Value>
using Held = std::conditional_t<std::is_same_v<Value, std::string>, std::string_view, Value>;

template <auto Member>
void assign(void* record, const SettingValue& value) {
  using Pointer = MemberPointer<decltype(Member)>;
  using Value = typename Unwrapped<typename Pointer::field>::type;
  static_cast<typename Pointer::record*>(record)->*Member = Value(std::get<Held<Value>>(value));
}

// The row of the member `Member`. What cannot hold is refused while
// compiling: a default of another type than the member's, a default for a
// required key or for a std::optional member (absent leaves it empty), an
// optional key of a plain member without a default, limits on what is not
// a number.
template <auto Member>
consteval SettingRow setting(SettingSpec spec) {
  using Pointer = MemberPointer<decltype(Member)>;
  using Field = Unwrapped<typename Pointer::field>;
  using Value = typename Field::type;
  using Section = SettingsSection<typename Pointer::record>;
  constexpr SettingType type = type_of<Value>();
  const bool has_default = !std::holds_alternative<std::monostate>(spec.fallback);
  if (has_default && !std::holds_alternative<Held<Value>>(spec.fallback))
    throw "the default is not of the member's type";
  if (spec.need == SettingNeed::kRequired && has_default) throw "a required key has no default";
  if (Field::optional && has_default) throw "a std::optional member stays empty when absent";
  if (!Field::optional && spec.need != SettingNeed::kRequired && !has_default)
    throw "an optional key of a plain member needs a default";
  if (spec.limits.kind != LimitKind::kNone && type != SettingType::kWholeNumber &&
      type != SettingType::kDecimalNumber)
    throw "limits apply to numbers only";
  return SettingRow{Section::name, Section::record, spec.key,       type,
                    spec.need,     spec.fallback,   spec.limits,    spec.rule,
                    spec.secret,   spec.about,      &assign<Member>};
}

constexpr SettingNeed kRequired = SettingNeed::kRequired;
constexpr SettingNeed kNonEmpty = SettingNeed::kNonEmpty;

using A = ArgsConfig;
using P = ParamsConfig;

constexpr SettingRow kSettings[] = {
    // [args]
    setting<&A::port>({.key = "port",
                       .need = kRequired,
                       .limits = tcp_port(),
                       .about = "TCP port to listen on (0: one the system chooses)"}),
    setting<&A::intent_model>(
        {.key = "intent_model",
         .about = "the one classifier of conf/intent_models.ini to load; empty: every active one"}),
    setting<&A::conf>(
        {.key = "conf", .need = kRequired, .about = "written to the log at start-up"}),
    setting<&A::ssl>(
        {.key = "ssl", .need = kRequired, .about = "serve HTTPS with the files of [ssl]"}),
    setting<&A::ofc>({.key = "ofc",
                      .need = kRequired,
                      .about = "out-of-context mode: test each utterance against the training "
                               "sentences"}),
    setting<&A::save_data>({.key = "save_data",
                            .need = kRequired,
                            .about = "append a prediction-log row for each /intent/ request"}),
    // "authentification": the key as operators' files spell it, kept on purpose.
    setting<&A::authentification>({.key = "authentification",
                                   .need = kRequired,
                                   .about = "require a bearer token on every route but /token"}),
    setting<&A::classes>(
        {.key = "classes", .need = kRequired, .about = "required; not used otherwise"}),

    // [params]
    setting<&P::encoder_model_path>({.key = "encoder_model_path",
                                     .need = kRequired,
                                     .about = "the sentence encoder's directory"}),
    setting<&P::encoder_precision>(
        {.key = "encoder_precision",
         .need = kNonEmpty,
         .fallback = "float32"sv,
         .about = "the sentence encoder's number format, float32 or bfloat16 (checked at load)"}),
    setting<&P::csv_data_output_path>(
        {.key = "csv_data_output_path", .need = kRequired, .about = "the prediction log (CSV)"}),
    setting<&P::gpt_api_key>({.key = "gpt_api_key",
                              .need = kRequired,
                              .secret = true,
                              .about = "credential of the completion service"}),
    setting<&P::tokinizer_model_path>(
        {.key = "tokinizer_model_path",
         .about = "the classifiers' tokenizer vocabulary; absent: bert-base-multilingual-cased"}),
    setting<&P::jwt_secret_key>({.key = "jwt_secret_key",
                                 .need = kRequired,
                                 .secret = true,
                                 .about = "signing key of access tokens, 64 hexadecimal "
                                          "characters"}),
    setting<&P::encoder_model_url>(
        {.key = "encoder_model_url",
         .fallback = ""sv,
         .about = "hub location of the sentence encoder archive; empty: no download"}),
    setting<&P::encoder_model_sha256>(
        {.key = "encoder_model_sha256",
         .fallback = ""sv,
         .about = "the SHA-256 a downloaded encoder archive must have to be used"}),
    setting<&P::gpt_api_base>({.key = "gpt_api_base",
                               .need = kNonEmpty,
                               .fallback = "https://api.openai.com/v1"sv,
                               .about = "base address of the completion service"}),
    setting<&P::gpt_model>({.key = "gpt_model",
                            .need = kNonEmpty,
                            .fallback = "gpt-3.5-turbo-instruct"sv,
                            .about = "model name sent in each completion request"}),
    setting<&P::gpt_timeout_seconds>({.key = "gpt_timeout_seconds",
                                      .fallback = 30.0,
                                      .limits = above(0),
                                      .about = "time limit of one whole completion call"}),
    setting<&P::inference_threads>({.key = "inference_threads",
                                    .fallback = 1LL,
                                    .limits = between(1, 1024),
                                    .about = "operator threads per model call"}),
    setting<&P::timezone>({.key = "timezone",
                           .need = kNonEmpty,
                           .fallback = ""sv,
                           .rule = time_zone_fault,
                           .about = "IANA zone that fixes today and now; empty: the host's local "
                                    "time"}),
    setting<&P::host>({.key = "host",
                       .need = kNonEmpty,
                       .fallback = "0.0.0.0"sv,
                       .rule = ip_address_fault,
                       .about = "listening address, an IPv4 or IPv6 literal"}),
    setting<&P::metrics_open>(
        {.key = "metrics_open",
         .fallback = false,
         .about = "GET /metrics without a token when authentification is on"}),
    setting<&P::redact_predictions>(
        {.key = "redact_predictions",
         .fallback = false,
         .about = "typed placeholders for personal data in the prediction log"}),
    // Checked against the loaded pipelines once they are loaded (start-up).
    setting<&P::redact_entities_model>(
        {.key = "redact_entities_model",
         .fallback = ""sv,
         .about = "a pipeline of conf/ner_models.ini whose names are redacted too"}),
    setting<&P::prediction_retention_days>(
        {.key = "prediction_retention_days",
         .fallback = 0LL,
         .limits = between(0, 36500),
         .about = "one prediction file a day, kept this many days; 0: one file, kept"}),
    setting<&P::batch_window_ms>(
        {.key = "batch_window_ms",
         .fallback = 2.0,
         .limits = between(0, 1000),
         .about = "how long a call may wait for others to join its model's pass"}),
    setting<&P::max_batch_size>({.key = "max_batch_size",
                                 .fallback = 8LL,
                                 .limits = between(1, 256),
                                 .about = "calls gathered into one pass at most; 1: no gathering"}),
    setting<&P::drain_seconds>(
        {.key = "drain_seconds",
         .fallback = 0.0,
         .limits = between(0, 600),
         .about = "after SIGTERM, how long the listener stays open with readiness failing"}),
    setting<&P::max_queued_requests>(
        {.key = "max_queued_requests",
         .fallback = 256LL,
         .limits = between(0, 1000000),
         .about = "requests that may wait for a worker; beyond, 503 with Retry-After"}),
    setting<&P::max_concurrent_summaries>(
        {.key = "max_concurrent_summaries",
         .limits = between(1, 1024),
         .about = "summaries in progress at once; absent: half the workers, at least 1"}),
    setting<&P::io_threads>({.key = "io_threads",
                             .limits = between(1, 64),
                             .about = "socket event loops; absent: sized from the cores"}),
    setting<&P::worker_threads>({.key = "worker_threads",
                                 .limits = between(1, 1024),
                                 .about = "request-handler workers; absent: sized from the cores"}),
    setting<&P::spare_model_threads>(
        {.key = "spare_model_threads",
         .limits = between(0, 15),
         .about = "threads for a request's second model call; absent: one per core beyond the "
                  "first"}),
    setting<&P::ambiguity_margin>(
        {.key = "ambiguity_margin",
         .fallback = 0.1,
         .limits = between(0, 1),
         .about = "ranked intents: two best confidences this close are ambiguous"}),

    // [ssl]: required even when ssl is off.
    setting<&SSLConfig::ssl_certfile>(
        {.key = "ssl_certfile", .need = kRequired, .about = "certificate (chain) file, PEM"}),
    setting<&SSLConfig::ssl_keyfile>(
        {.key = "ssl_keyfile", .need = kRequired, .about = "private key file, PEM"}),

    // [logging]
    setting<&LoggingConfig::logs_path>(
        {.key = "logs_path", .need = kRequired, .about = "the log file, rotated by size"}),
    // Its words are checked when serving begins (validate_logs_level).
    setting<&LoggingConfig::logs_level>(
        {.key = "logs_level", .need = kRequired, .about = "lowest level written once serving"}),

    // [ofc]: required even when ofc is off.
    setting<&OfcConfig::ofc_threshold>(
        {.key = "ofc_threshold",
         .need = kRequired,
         .about = "best similarity below which an intent request answers ofc"}),

    // [Classes] (capital C)
    setting<&ClassesConfig::extra_intents>(
        {.key = "extra_intents",
         .need = kRequired,
         .about = "labels answered directly when the nearest sentence has them, cut at ','"}),
};

}  // namespace

std::span<const SettingRow> settings_table() { return kSettings; }

bool is_secret_setting(std::string_view key) {
  return std::any_of(std::begin(kSettings), std::end(kSettings),
                     [&](const SettingRow& row) { return row.secret && row.key == key; });
}

bool holds_secret_setting(std::string_view section) {
  return std::any_of(std::begin(kSettings), std::end(kSettings),
                     [&](const SettingRow& row) { return row.secret && row.section == section; });
}

ParamsConfig::ParamsConfig() {
  for (const SettingRow& row : kSettings) {
    if (row.record == SettingsSection<ParamsConfig>::record &&
        !std::holds_alternative<std::monostate>(row.fallback))
      row.assign(this, row.fallback);
  }
}

}  // namespace corvanel
