#include "core/config_loader.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/settings_table.h"
#include "platform/ini/ini_file.h"
#include "platform/numtext/parse_number.h"

namespace corvanel {
namespace {

using ini::in_quotes;

// A bound of a row's limits as its faults write it: 600 for a whole number,
// 0.5 for a decimal one.
std::string bound_text(const SettingRow& row, double bound) {
  if (row.type == SettingType::kWholeNumber) return std::to_string(static_cast<long long>(bound));
  return fmt::format("{}", bound);
}

template <size_t N>
bool listed(std::string_view word, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

// What configuration errors never show. They name the file, line, section and
// key of a fault, but quote neither the value of a secret key nor a line that
// may be part of one.
//
// conf/config.ini: the values of the secret settings (settings_table.h), in
// any section (DEFAULT too); and a line whose key cannot be told (a key
// wrapped onto the next line, a lost "=") in a section that holds a secret
// setting, in DEFAULT and before the first section, which may hold one.
bool is_config_secret(std::string_view section, std::string_view key) {
  if (!key.empty()) return is_secret_setting(key);
  return section == "DEFAULT" || section.empty() || holds_secret_setting(section);
}

// conf/clients.ini: the only keys whose values may be shown. Every other line
// (password, a misspelt key, a line whose key cannot be told) may hold a
// password or its hash.
constexpr std::string_view kClientsShownKeys[] = {"username", "enabled", "token_duration"};

bool is_clients_secret(std::string_view /*section*/, std::string_view key) {
  return !listed(key, kClientsShownKeys);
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

  // Reads the key of `row` into the member it fills of `record` (the
  // record `row` names). A fault is recorded, and the member left as it
  // was, when a required key is missing or the value does not convert,
  // breaks the row's limits or its rule: one fault per key, the first that
  // applies.
  void read(const SettingRow& row, void* record) {
    const std::string* text = section_->find(row.key);
    if (!text) {
      if (row.need == SettingNeed::kRequired) missing(row.key);
      return;
    }
    if (row.need == SettingNeed::kNonEmpty && text->empty()) return;
    const std::optional<SettingValue> value = convert(row, *text);
    if (!value) return;
    std::optional<std::string> broken = limit_fault(row, *value);
    if (!broken && row.rule) broken = row.rule(*text);
    if (broken) {
      fault(row.key, *text, std::move(*broken));
      return;
    }
    row.assign(record, *value);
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

  // The value of `text` as the row's type; nothing, with the fault
  // recorded, when it does not convert.
  std::optional<SettingValue> convert(const SettingRow& row, const std::string& text) {
    switch (row.type) {
      case SettingType::kText:
        return SettingValue(std::string_view(text));
      case SettingType::kWholeNumber: {
        const numtext::WholeNumber n = numtext::parse_whole_number(text);
        if (n.ok()) return SettingValue(n.value);
        fault(row.key, text,
              n.problem == numtext::NumberProblem::kOutOfRange
                  ? "is out of range for a whole number"
                  : "is not a whole number");
        return std::nullopt;
      }
      case SettingType::kDecimalNumber:
        if (const std::optional<double> d = parse_decimal_number(text)) return SettingValue(*d);
        fault(row.key, text, "is not a decimal number");
        return std::nullopt;
      case SettingType::kBoolean:
        if (const std::optional<bool> b = ini::parse_settings_bool(text)) return SettingValue(*b);
        fault(row.key, text,
              "is not a boolean (use 1, t, y, on, yes, true or 0, f, n, off, no, false)");
        return std::nullopt;
    }
    return std::nullopt;
  }

  // Why a converted number breaks the row's limits, or nothing.
  static std::optional<std::string> limit_fault(const SettingRow& row, const SettingValue& value) {
    const SettingLimits& limits = row.limits;
    if (limits.kind == LimitKind::kNone) return std::nullopt;
    const double v = std::holds_alternative<long long>(value)
                         ? static_cast<double>(std::get<long long>(value))
                         : std::get<double>(value);
    const std::string lowest = bound_text(row, limits.lowest);
    const std::string highest = bound_text(row, limits.highest);
    switch (limits.kind) {
      case LimitKind::kNone:
        break;
      case LimitKind::kBetween:
        if (v < limits.lowest || v > limits.highest)
          return "must be between " + lowest + " and " + highest;
        break;
      case LimitKind::kAbove:
        if (v <= limits.lowest) return "must be above " + lowest;
        break;
      case LimitKind::kTcpPort:
        if (v < limits.lowest || v > limits.highest)
          return "is not a TCP port (" + lowest + "-" + highest + ")";
        break;
    }
    return std::nullopt;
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

namespace {

// The record of `section`, read by walking the rows of its section in the
// settings table.
template <class Record>
Record read_record(const SectionText* section, const std::string& file) {
  using Names = SettingsSection<Record>;
  RecordBuilder b(section, Names::name, Names::record, file);
  Record record;
  for (const SettingRow& row : settings_table()) {
    if (row.record == Names::record) b.read(row, &record);
  }
  b.finish();
  return record;
}

}  // namespace

ArgsConfig make_args_config(const SectionText* section, const std::string& file) {
  return read_record<ArgsConfig>(section, file);
}

ParamsConfig make_params_config(const SectionText* section, const std::string& file) {
  return read_record<ParamsConfig>(section, file);
}

SSLConfig make_ssl_config(const SectionText* section, const std::string& file) {
  return read_record<SSLConfig>(section, file);
}

LoggingConfig make_logging_config(const SectionText* section, const std::string& file) {
  return read_record<LoggingConfig>(section, file);
}

OfcConfig make_ofc_config(const SectionText* section, const std::string& file) {
  return read_record<OfcConfig>(section, file);
}

ClassesConfig make_classes_config(const SectionText* section, const std::string& file) {
  return read_record<ClassesConfig>(section, file);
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

// The record of its section in `texts`, which must be there.
template <class Record>
Record build_record(const AppConfigTexts& texts) {
  using Names = SettingsSection<Record>;
  return read_record<Record>(&require_section(texts, Names::name, Names::record), texts.file);
}

}  // namespace

Settings build_settings(const AppConfigTexts& texts) {
  Settings s;
  s.args = build_record<ArgsConfig>(texts);
  s.params = build_record<ParamsConfig>(texts);
  s.ssl = build_record<SSLConfig>(texts);
  s.logging = build_record<LoggingConfig>(texts);
  s.ofc = build_record<OfcConfig>(texts);
  s.classes = build_record<ClassesConfig>(texts);
  return s;
}

std::vector<ConfigError> find_settings_faults(const AppConfigTexts& texts) {
  std::vector<ConfigError> faults;
  const auto record = [&](auto build) {
    try {
      build();
    } catch (const ConfigError& error) {
      faults.push_back(error);
    }
  };
  const std::string& f = texts.file;
  record([&] { build_record<ArgsConfig>(texts); });
  record([&] { check_signing_key(build_record<ParamsConfig>(texts), f); });
  record([&] { build_record<SSLConfig>(texts); });
  record([&] { validate_logs_level(build_record<LoggingConfig>(texts), f); });
  record([&] { build_record<OfcConfig>(texts); });
  record([&] { build_record<ClassesConfig>(texts); });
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
