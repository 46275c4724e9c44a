#pragma once
// The settings of conf/config.ini, each declared once, in one table: its
// section, key, type, whether it is required, its default, its limits,
// whether its value is secret, a one-line description, and the member of
// the settings record (models/settings.h) it fills.
//
// The table drives the reading: config_loader.cpp builds each record by
// walking its rows, so the conversions, the range faults and their wording
// come from here; so do the secret keys whose values configuration errors
// never show, and the defaults of ParamsConfig. Tests hold
// docs/configuration.md and conf/config.ini.example to the table.
//
// To add a setting: the member in its record (models/settings.h), its row
// in settings_table.cpp, its line in the key table of its section in
// docs/configuration.md, and its line in conf/config.ini.example (written
// as a comment when the key is optional).
//
// The table is constant data, safe to read from any thread.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "models/settings.h"

namespace corvanel {

// How a value is written (docs/configuration.md, "Value types"). The type of
// the member a row fills decides it: std::string text, long long whole
// number, double decimal number, bool boolean (the settings list: 1, t, y,
// on, yes, true / 0, f, n, off, no, false).
enum class SettingType { kText, kWholeNumber, kDecimalNumber, kBoolean };

// When a key may be left out.
enum class SettingNeed {
  kRequired,  // absent: "required key is missing"
  kOptional,  // absent: the default; present, even empty: the value
  kNonEmpty,  // absent or empty: the default
};

// A value of a setting: a default as the table writes it, or a value read.
// Text is a view: of the table's literal, or of the section text being read.
// std::monostate: none (a required key, or an optional one that fills a
// std::optional member, which stays empty when the key is absent).
using SettingValue = std::variant<std::monostate, std::string_view, long long, double, bool>;

// What a converted number must satisfy. The fault names the bounds, written
// as the row's type writes numbers (whole: 1024; decimal: 0.5):
//   conf/config.ini: [params] drain_seconds: "-1" must be between 0 and 600 (ParamsConfig)
enum class LimitKind {
  kNone,
  kBetween,  // lowest <= v <= highest: "must be between {lowest} and {highest}"
  kAbove,    // v > lowest: "must be above {lowest}"
  kTcpPort,  // lowest <= v <= highest: "is not a TCP port ({lowest}-{highest})"
};
struct SettingLimits {
  LimitKind kind = LimitKind::kNone;
  double lowest = 0;  // every bound is a whole number or exactly representable
  double highest = 0;
};

// A further rule on a value that converted and keeps its limits: the fault's
// wording (after the quoted value), or nothing when the value serves.
using SettingRule = std::optional<std::string> (*)(const std::string& value);

// One setting.
struct SettingRow {
  std::string_view section;  // "params": compared exactly, case included
  std::string_view record;   // "ParamsConfig": the record the section fills
  std::string_view key;      // lower case; keys are read without regard to case
  SettingType type;
  SettingNeed need;
  SettingValue fallback;  // the default; std::monostate for none
  SettingLimits limits;
  SettingRule rule;  // nullptr: none
  bool secret;       // the value never appears in a message
  std::string_view about;
  // Stores `value` (of this row's type; text as std::string_view) into the
  // member this row fills, of `record`, which must be the record named by
  // `record`.
  void (*assign)(void* record, const SettingValue& value);
};

// Every setting, section by section in the order the records are built
// (args, params, ssl, logging, ofc, Classes) and, within a section, in the
// order its faults are listed in one message.
std::span<const SettingRow> settings_table();

// The section a record is read from, and the record's name in messages.
template <class Record>
struct SettingsSection;
template <>
struct SettingsSection<ArgsConfig> {
  static constexpr std::string_view name = "args", record = "ArgsConfig";
};
template <>
struct SettingsSection<ParamsConfig> {
  static constexpr std::string_view name = "params", record = "ParamsConfig";
};
template <>
struct SettingsSection<SSLConfig> {
  static constexpr std::string_view name = "ssl", record = "SSLConfig";
};
template <>
struct SettingsSection<LoggingConfig> {
  static constexpr std::string_view name = "logging", record = "LoggingConfig";
};
template <>
struct SettingsSection<OfcConfig> {
  static constexpr std::string_view name = "ofc", record = "OfcConfig";
};
template <>
struct SettingsSection<ClassesConfig> {
  static constexpr std::string_view name = "Classes", record = "ClassesConfig";
};

// Whether `key` (lower case) is a secret setting: its value is not shown,
// in whichever section (DEFAULT too) it is given.
bool is_secret_setting(std::string_view key);

// Whether the section named exactly `section` has a secret setting.
bool holds_secret_setting(std::string_view section);

}  // namespace corvanel
