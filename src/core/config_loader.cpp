#include "core/config_loader.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/ini/ini_file.h"
#include "platform/numtext/parse_number.h"
#include "platform/timezone/time_zone.h"

namespace corvanel {
namespace {

using ini::in_quotes;

// The TCP ports that `port` may name (0: one the system chooses).
constexpr long long kLowestPort = 0;
constexpr long long kHighestPort = 65535;

// The bounds of a number setting, both included. A value beyond them is a
// typing error, not a plan; its fault names the bounds themselves:
//   conf/config.ini: [params] drain_seconds: "-1" must be between 0 and 600 (ParamsConfig)
template <class Number>
struct Range {
  Number lowest;
  Number highest;
};

// The optional numbers of [params] with their ranges.
constexpr Range<long long> kInferenceThreads{1, 1024};
constexpr Range<double> kBatchWindowMs{0, 1000};
constexpr Range<long long> kMaxBatchSize{1, 256};
constexpr Range<double> kDrainSeconds{0, 600};
constexpr Range<long long> kMaxQueuedRequests{0, 1000000};
constexpr Range<long long> kMaxConcurrentSummaries{1, 1024};
constexpr Range<long long> kIoThreads{1, 64};
constexpr Range<long long> kWorkerThreads{1, 1024};
constexpr Range<long long> kSpareModelThreads{0, 15};
constexpr Range<long long> kPredictionRetentionDays{0, 36500};
// Ranked intents: how close the two best confidences may be while one is
// still taken as the clear answer.
constexpr Range<double> kAmbiguityMargin{0, 1};

// A bound as the fault writes it: 600, 0.5.
std::string bound_text(long long bound) { return std::to_string(bound); }
std::string bound_text(double bound) { return fmt::format("{}", bound); }

template <size_t N>
bool listed(std::string_view word, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

// What configuration errors never show. They name the file, line, section and
// key of a fault, but quote neither the value of a secret key nor a line that
// may be part of one.
//
// conf/config.ini: the values of these keys, in any section (DEFAULT too).
constexpr std::string_view kConfigSecretKeys[] = {"gpt_api_key", "jwt_secret_key"};
// conf/config.ini: sections where a line whose key cannot be told may be a
// piece of a secret (a key wrapped onto the next line, a lost "="): [params]
// holds the secrets, DEFAULT and the text before the first section may.
constexpr std::string_view kConfigSecretSections[] = {"params", "DEFAULT", ""};
// conf/clients.ini: the only keys whose values may be shown. Every other line
// (password, a misspelt key, a line whose key cannot be told) may hold a
// password or its hash.
constexpr std::string_view kClientsShownKeys[] = {"username", "enabled", "token_duration"};

bool is_config_secret(std::string_view section, std::string_view key) {
  if (key.empty()) return listed(section, kConfigSecretSections);
  return listed(key, kConfigSecretKeys);
}

bool is_clients_secret(std::string_view /*section*/, std::string_view key) {
  return !listed(key, kClientsShownKeys);
}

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

// A numeric IPv4 or IPv6 address: what the listening socket binds to.
// Host names are not looked up.
bool is_ip_address(const std::string& text) {
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(AF_INET, text.c_str(), address) == 1 ||
         inet_pton(AF_INET6, text.c_str(), address) == 1;
}

// Turns a reading error of the INI platform into a configuration error.
[[noreturn]] void rethrow_ini_error(const ini::IniError& e) { throw ConfigError::from_ini(e); }

// Collects the faults of one record so that they are reported together.
class RecordBuilder {
 public:
  RecordBuilder(const SectionText* section, std::string_view section_name, std::string_view record,
                const std::string& file)
      : section_(section), section_name_(section_name), record_(record), file_(file) {
    if (!section_) {
      throw ConfigError(file_ + ": section [" + section_name_ + "] is missing (" + record_ + ")",
                        file_, section_name_, "", "", record_);
    }
  }

  std::string text(std::string_view key) {
    const std::string* v = section_->find(key);
    if (!v) {
      missing(key);
      return {};
    }
    return *v;
  }

  std::optional<std::string> optional_text(std::string_view key) {
    const std::string* v = section_->find(key);
    if (!v) return std::nullopt;
    return *v;
  }

  long long whole(std::string_view key) {
    const std::string* v = section_->find(key);
    if (!v) {
      missing(key);
      return 0;
    }
    return convert_whole(key, *v);
  }

  // An optional key's value; nothing when it is absent or does not convert
  // (that fault is recorded).
  std::optional<long long> optional_whole(std::string_view key) {
    const std::string* v = section_->find(key);
    if (!v) return std::nullopt;
    return checked_whole(key, *v);
  }

  bool boolean(std::string_view key) {
    const std::string* v = section_->find(key);
    if (!v) {
      missing(key);
      return false;
    }
    auto b = ini::parse_settings_bool(*v);
    if (!b) {
      fault(key, *v,
            "is not a boolean (use 1, t, y, on, yes, true or 0, f, n, off, no, "
            "false)");
      return false;
    }
    return *b;
  }

  // An optional key's value; nothing when it is absent or is not a
  // boolean (that fault is recorded).
  std::optional<bool> optional_boolean(std::string_view key) {
    if (!section_->find(key)) return std::nullopt;
    const std::size_t faults_before = faults_.size();
    const bool value = boolean(key);
    if (faults_.size() != faults_before) return std::nullopt;
    return value;
  }

  double decimal(std::string_view key) {
    const std::string* v = section_->find(key);
    if (!v) {
      missing(key);
      return 0;
    }
    return convert_decimal(key, *v);
  }

  std::optional<double> optional_decimal(std::string_view key) {
    const std::string* v = section_->find(key);
    if (!v) return std::nullopt;
    return checked_decimal(key, *v);
  }

  // An optional number within `range`: nothing when the key is absent, and
  // nothing with one fault recorded when its value does not convert or lies
  // outside ("must be between {lowest} and {highest}").
  std::optional<long long> optional_whole(std::string_view key, Range<long long> range) {
    return within(key, optional_whole(key), range);
  }
  std::optional<double> optional_decimal(std::string_view key, Range<double> range) {
    return within(key, optional_decimal(key), range);
  }
  // An optional decimal number above `lowest` (excluded): "must be above {lowest}".
  std::optional<double> optional_decimal_above(std::string_view key, double lowest) {
    const std::optional<double> value = optional_decimal(key);
    if (!value || *value > lowest) return value;
    check(false, key, "must be above " + bound_text(lowest));
    return std::nullopt;
  }

  // A further rule on a converted value.
  void check(bool ok, std::string_view key, const std::string& what) {
    if (ok) return;
    const std::string* v = section_->find(key);
    fault(key, v ? *v : "", what);
  }

  // Throws the collected faults, if any.
  void finish() const {
    if (faults_.empty()) return;
    std::string msg = file_ + ": ";
    for (size_t i = 0; i < faults_.size(); ++i) {
      const Fault& f = faults_[i];
      if (i) msg += "; ";
      msg += "[" + section_name_ + "] " + f.key + ": ";
      if (f.value) msg += secret(f.key) ? "(value not shown) " : in_quotes(*f.value) + " ";
      msg += f.what;
    }
    msg += " (" + record_ + ")";
    const Fault& first = faults_[0];
    throw ConfigError(msg, file_, section_name_, first.key,
                      first.value && !secret(first.key) ? *first.value : "", record_);
  }

 private:
  // `value`: the offending value, written before `what`; none for a missing key.
  struct Fault {
    std::string key;
    std::optional<std::string> value;
    std::string what;
  };

  bool secret(std::string_view key) const { return is_config_secret(section_name_, key); }

  void fault(std::string_view key, std::string value, std::string what) {
    faults_.push_back(Fault{std::string(key), std::move(value), std::move(what)});
  }

  void missing(std::string_view key) {
    faults_.push_back(Fault{std::string(key), std::nullopt, "required key is missing"});
  }

  // `value` when it is nothing or lies within `range`; else the fault.
  template <class Number>
  std::optional<Number> within(std::string_view key, std::optional<Number> value,
                               Range<Number> range) {
    if (!value || (*value >= range.lowest && *value <= range.highest)) return value;
    check(false, key,
          "must be between " + bound_text(range.lowest) + " and " + bound_text(range.highest));
    return std::nullopt;
  }

  long long convert_whole(std::string_view key, const std::string& v) {
    return checked_whole(key, v).value_or(0);
  }

  std::optional<long long> checked_whole(std::string_view key, const std::string& v) {
    const numtext::WholeNumber n = numtext::parse_whole_number(v);
    if (n.ok()) return n.value;
    fault(key, v,
          n.problem == numtext::NumberProblem::kOutOfRange ? "is out of range for a whole number"
                                                           : "is not a whole number");
    return std::nullopt;
  }

  double convert_decimal(std::string_view key, const std::string& v) {
    return checked_decimal(key, v).value_or(0);
  }

  std::optional<double> checked_decimal(std::string_view key, const std::string& v) {
    auto d = parse_decimal_number(v);
    if (!d) fault(key, v, "is not a decimal number");
    return d;
  }

  const SectionText* section_;
  std::string section_name_;
  std::string record_;
  std::string file_;
  std::vector<Fault> faults_;
};

}  // namespace

ConfigError ConfigError::from_ini(const ini::IniError& error) {
  return ConfigError(error.what(), error.path(), error.section(), error.key(), error.text());
}

ConfigError::ConfigError(std::string message, std::string file, std::string section,
                         std::string key, std::string value, std::string record)
    : std::runtime_error(std::move(message)),
      file_(std::move(file)),
      section_(std::move(section)),
      key_(std::move(key)),
      value_(std::move(value)),
      record_(std::move(record)) {}

ConfigError setting_error(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& value,
                          const std::string& record, std::string_view reason) {
  std::string msg = file + ": [" + section + "] " + key + ": " + in_quotes(value) + ": ";
  msg.append(reason);
  msg += " (" + record + ")";
  return ConfigError(msg, file, section, key, value, record);
}

const std::string* SectionText::find(std::string_view key) const {
  for (const auto& [k, v] : items) {
    if (k == key) return &v;
  }
  return nullptr;
}

const SectionText* AppConfigTexts::find(std::string_view name) const {
  for (const auto& s : sections) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

std::optional<long long> parse_whole_number(std::string_view text) {
  const numtext::WholeNumber n = numtext::parse_whole_number(text);
  if (!n.ok()) return std::nullopt;
  return n.value;
}

std::optional<double> parse_decimal_number(std::string_view text) {
  const numtext::DecimalNumber d = numtext::parse_decimal_number(text);
  if (!d.ok()) return std::nullopt;
  return d.value;
}

AppConfigTexts load_app_config(const std::string& config_file) {
  AppConfigTexts texts;
  texts.file = config_file;
  texts.file_readable =
      static_cast<bool>(std::ifstream(config_file)) && !std::filesystem::is_directory(config_file);
  try {
    ini::IniFile file = ini::IniFile::read(config_file, is_config_secret);
    for (const auto& name : file.sections()) {
      texts.sections.push_back(SectionText{name, file.items(name)});
    }
  } catch (const ini::IniError& e) {
    rethrow_ini_error(e);
  }
  return texts;
}

UserTable load_user_config(const std::string& config_file) {
  UserTable users;
  try {
    ini::IniFile file = ini::IniFile::read(config_file, is_clients_secret);
    for (const auto& section : file.sections()) {
      ClientRecord client;
      client.username = file.require(section, "username");
      client.password = file.require(section, "password");
      client.enabled = file.require_bool(section, "enabled");
      client.access_token_expire_minutes = file.require(section, "token_duration");
      users[client.username] = std::move(client);
    }
  } catch (const ini::IniError& e) {
    rethrow_ini_error(e);
  }
  return users;
}

ArgsConfig make_args_config(const SectionText* section, const std::string& file) {
  RecordBuilder b(section, "args", "ArgsConfig", file);
  ArgsConfig c;
  c.port = b.whole("port");
  b.check(c.port >= kLowestPort && c.port <= kHighestPort, "port", "is not a TCP port (0-65535)");
  c.intent_model = b.optional_text("intent_model");
  c.conf = b.text("conf");
  c.ssl = b.boolean("ssl");
  c.ofc = b.boolean("ofc");
  c.save_data = b.boolean("save_data");
  // "authentification": the key as operators' files spell it, kept on purpose.
  c.authentification = b.boolean("authentification");
  c.classes = b.text("classes");
  b.finish();
  return c;
}

ParamsConfig make_params_config(const SectionText* section, const std::string& file) {
  RecordBuilder b(section, "params", "ParamsConfig", file);
  ParamsConfig c;
  c.encoder_model_path = b.text("encoder_model_path");
  c.encoder_precision = b.optional_text("encoder_precision").value_or(c.encoder_precision);
  c.csv_data_output_path = b.text("csv_data_output_path");
  c.gpt_api_key = b.text("gpt_api_key");
  c.tokinizer_model_path = b.optional_text("tokinizer_model_path");
  c.jwt_secret_key = b.text("jwt_secret_key");
  // Optional additions; absent keys keep the defaults of the record.
  c.encoder_model_url = b.optional_text("encoder_model_url").value_or(c.encoder_model_url);
  c.encoder_model_sha256 = b.optional_text("encoder_model_sha256").value_or(c.encoder_model_sha256);
  c.gpt_api_base = b.optional_text("gpt_api_base").value_or(c.gpt_api_base);
  c.gpt_model = b.optional_text("gpt_model").value_or(c.gpt_model);
  // A value that does not convert is one fault, not a second one for its range.
  c.gpt_timeout_seconds =
      b.optional_decimal_above("gpt_timeout_seconds", 0).value_or(c.gpt_timeout_seconds);
  c.inference_threads =
      b.optional_whole("inference_threads", kInferenceThreads).value_or(c.inference_threads);
  // Empty counts as not given: the host's local time.
  c.timezone = b.optional_text("timezone").value_or(c.timezone);
  if (!c.timezone.empty()) {
    const std::optional<std::string> fault = time_zone_fault(c.timezone);
    b.check(!fault, "timezone", fault.value_or(""));
  }
  if (auto host = b.optional_text("host"); host && !host->empty()) {
    c.host = *host;
    b.check(is_ip_address(c.host), "host",
            "is not an IP address (IPv4 such as 127.0.0.1, or IPv6 such as ::1)");
  }
  c.metrics_open = b.optional_boolean("metrics_open").value_or(c.metrics_open);
  c.redact_predictions = b.optional_boolean("redact_predictions").value_or(c.redact_predictions);
  // Checked against the loaded pipelines once they are loaded (start-up).
  c.redact_entities_model = b.optional_text("redact_entities_model").value_or("");
  c.prediction_retention_days =
      b.optional_whole("prediction_retention_days", kPredictionRetentionDays)
          .value_or(c.prediction_retention_days);
  c.batch_window_ms =
      b.optional_decimal("batch_window_ms", kBatchWindowMs).value_or(c.batch_window_ms);
  c.max_batch_size = b.optional_whole("max_batch_size", kMaxBatchSize).value_or(c.max_batch_size);
  c.drain_seconds = b.optional_decimal("drain_seconds", kDrainSeconds).value_or(c.drain_seconds);
  c.max_queued_requests =
      b.optional_whole("max_queued_requests", kMaxQueuedRequests).value_or(c.max_queued_requests);
  c.max_concurrent_summaries =
      b.optional_whole("max_concurrent_summaries", kMaxConcurrentSummaries);
  c.io_threads = b.optional_whole("io_threads", kIoThreads);
  c.worker_threads = b.optional_whole("worker_threads", kWorkerThreads);
  c.spare_model_threads = b.optional_whole("spare_model_threads", kSpareModelThreads);
  c.ambiguity_margin =
      b.optional_decimal("ambiguity_margin", kAmbiguityMargin).value_or(c.ambiguity_margin);
  b.finish();
  return c;
}

SSLConfig make_ssl_config(const SectionText* section, const std::string& file) {
  RecordBuilder b(section, "ssl", "SSLConfig", file);
  SSLConfig c;
  c.ssl_certfile = b.text("ssl_certfile");
  c.ssl_keyfile = b.text("ssl_keyfile");
  b.finish();
  return c;
}

LoggingConfig make_logging_config(const SectionText* section, const std::string& file) {
  RecordBuilder b(section, "logging", "LoggingConfig", file);
  LoggingConfig c;
  c.logs_path = b.text("logs_path");
  c.logs_level = b.text("logs_level");
  b.finish();
  return c;
}

OfcConfig make_ofc_config(const SectionText* section, const std::string& file) {
  RecordBuilder b(section, "ofc", "OfcConfig", file);
  OfcConfig c;
  c.ofc_threshold = b.decimal("ofc_threshold");
  b.finish();
  return c;
}

ClassesConfig make_classes_config(const SectionText* section, const std::string& file) {
  RecordBuilder b(section, "Classes", "ClassesConfig", file);
  ClassesConfig c;
  c.extra_intents = b.text("extra_intents");
  b.finish();
  return c;
}

namespace {

// The section named exactly `name`; when it is missing, a ConfigError that
// says why operators most often see this.
const SectionText& require_section(const AppConfigTexts& texts, std::string_view name,
                                   std::string_view record) {
  if (const SectionText* s = texts.find(name)) return *s;
  std::string msg = texts.file + ": section [" + std::string(name) + "] is missing";
  if (!texts.file_readable) {
    msg += "; the file does not exist or cannot be read";
  } else {
    for (const auto& s : texts.sections) {
      if (ini::lower_key(s.name) == ini::lower_key(name)) {
        msg += "; there is a section [" + s.name + "], but section names are case-sensitive";
        break;
      }
    }
  }
  msg += " (" + std::string(record) + ")";
  throw ConfigError(msg, texts.file, std::string(name), "", "", std::string(record));
}

}  // namespace

Settings build_settings(const AppConfigTexts& texts) {
  const std::string& f = texts.file;
  Settings s;
  s.args = make_args_config(&require_section(texts, "args", "ArgsConfig"), f);
  s.params = make_params_config(&require_section(texts, "params", "ParamsConfig"), f);
  s.ssl = make_ssl_config(&require_section(texts, "ssl", "SSLConfig"), f);
  s.logging = make_logging_config(&require_section(texts, "logging", "LoggingConfig"), f);
  s.ofc = make_ofc_config(&require_section(texts, "ofc", "OfcConfig"), f);
  s.classes = make_classes_config(&require_section(texts, "Classes", "ClassesConfig"), f);
  return s;
}

std::vector<ConfigError> find_settings_faults(const AppConfigTexts& texts) {
  std::vector<ConfigError> faults;
  const auto record = [&](std::string_view section, std::string_view name, auto build) {
    try {
      build(&require_section(texts, section, name));
    } catch (const ConfigError& error) {
      faults.push_back(error);
    }
  };
  const std::string& f = texts.file;
  record("args", "ArgsConfig", [&](const SectionText* s) { make_args_config(s, f); });
  record("params", "ParamsConfig",
         [&](const SectionText* s) { check_signing_key(make_params_config(s, f), f); });
  record("ssl", "SSLConfig", [&](const SectionText* s) { make_ssl_config(s, f); });
  record("logging", "LoggingConfig",
         [&](const SectionText* s) { validate_logs_level(make_logging_config(s, f), f); });
  record("ofc", "OfcConfig", [&](const SectionText* s) { make_ofc_config(s, f); });
  record("Classes", "ClassesConfig", [&](const SectionText* s) { make_classes_config(s, f); });
  return faults;
}

void check_signing_key(const ParamsConfig& params, const std::string& config_file) {
  const std::string& key = params.jwt_secret_key;
  if (key.empty() || key.rfind("REPLACE_WITH", 0) == 0)
    throw ConfigError(config_file +
                          ": [params] jwt_secret_key: not set (give 64 hexadecimal characters, "
                          "for instance from `openssl rand -hex 32`) (ParamsConfig)",
                      config_file, "params", "jwt_secret_key", "", "ParamsConfig");
}

Settings load_settings(const std::string& config_file) {
  return build_settings(load_app_config(config_file));
}

void validate_logs_level(const LoggingConfig& logging, const std::string& config_file) {
  for (std::string_view w : kLogsLevelWords) {
    if (logging.logs_level == w) return;
  }
  throw ConfigError(config_file + ": [logging] logs_level: " + in_quotes(logging.logs_level) +
                        " is not one of critical, error, warning, info, "
                        "debug, trace (LoggingConfig)",
                    config_file, "logging", "logs_level", logging.logs_level, "LoggingConfig");
}

std::vector<std::string> split_extra_intents(const std::string& extra_intents) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    size_t comma = extra_intents.find(',', start);
    if (comma == std::string::npos) {
      pieces.push_back(extra_intents.substr(start));
      return pieces;
    }
    pieces.push_back(extra_intents.substr(start, comma - start));
    start = comma + 1;
  }
}

}  // namespace corvanel
