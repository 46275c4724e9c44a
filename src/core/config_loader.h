#pragma once
// Reading conf/config.ini and conf/clients.ini into the settings records and
// the client table (models/settings.h). Everything here runs once, at
// start-up; every failure is a ConfigError that stops start-up.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/settings.h"

namespace corvanel {
namespace ini {
class IniError;
}

// A configuration failure. The message names the file, the section, the key
// and the offending value, and the record being built when there is one:
//   conf/config.ini: [args] port: "443 ; web" is not a whole number (ArgsConfig)
// Secrets are never shown, in the message or in value(): the values of
// gpt_api_key and jwt_secret_key, every value of conf/clients.ini but
// username, enabled and token_duration, and a line that may be a piece of a
// secret (one without a key in [params], DEFAULT or conf/clients.ini):
//   conf/clients.ini:6: [c] password: key given twice in the section (line not shown: it may hold a
//   secret)
class ConfigError : public std::runtime_error {
 public:
  ConfigError(std::string message, std::string file, std::string section = {}, std::string key = {},
              std::string value = {}, std::string record = {});
  // A reading error of the INI reader, whose message (secrets already
  // hidden) stays the reader's own.
  static ConfigError from_ini(const ini::IniError& error);

  const std::string& file() const { return file_; }
  const std::string& section() const { return section_; }
  // The first offending key (empty when the whole section is at fault).
  const std::string& key() const { return key_; }
  // The offending value or line; empty when it is secret or none applies.
  const std::string& value() const { return value_; }
  const std::string& record() const { return record_; }

 private:
  std::string file_, section_, key_, value_, record_;
};

// A failure of a start-up step that works with the setting `key` of
// `section` (a path it cannot create, for instance), as a configuration
// error naming the file, section, key and value:
//   conf/config.ini: [logging] logs_path: "/proc/x/server.log": cannot create ... (LoggingConfig)
// `value` must not be a secret: it is shown.
ConfigError setting_error(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& value,
                          const std::string& record, std::string_view reason);

// The keys of one section with their resolved values: the section's own
// keys in file order, then the DEFAULT keys it does not give itself.
struct SectionText {
  std::string name;
  std::vector<std::pair<std::string, std::string>> items;

  // The value of `key` (lower case), or nullptr.
  const std::string* find(std::string_view key) const;
};

// conf/config.ini as texts: sections in file order, DEFAULT not listed on
// its own (its keys are in every section).
struct AppConfigTexts {
  std::string file;            // path as given, for messages
  bool file_readable = false;  // false: the file was missing or unreadable
  std::vector<SectionText> sections;

  // The section named exactly `name`, or nullptr.
  const SectionText* find(std::string_view name) const;
};

// Reads the file into section texts, percent references resolved. A missing
// or unreadable file gives no sections. Throws ConfigError when the file
// breaks the reading rules or a value does not resolve.
AppConfigTexts load_app_config(const std::string& config_file);

// Reads conf/clients.ini into the client table. A missing or unreadable file
// gives an empty table. Each section needs username, password, enabled
// (1/yes/true/on, 0/no/false/off, any case) and token_duration (kept as
// text); DEFAULT keys apply to every section; a later section with the same
// username replaces an earlier one. Throws ConfigError otherwise.
UserTable load_user_config(const std::string& config_file);

// Builders of the records, one per section. `file` is used in messages.
// Each either returns a complete record or throws one ConfigError naming
// the record and every offending key. A null section is a missing section.
ArgsConfig make_args_config(const SectionText* section, const std::string& file);
ParamsConfig make_params_config(const SectionText* section, const std::string& file);
SSLConfig make_ssl_config(const SectionText* section, const std::string& file);
LoggingConfig make_logging_config(const SectionText* section, const std::string& file);
OfcConfig make_ofc_config(const SectionText* section, const std::string& file);
ClassesConfig make_classes_config(const SectionText* section, const std::string& file);

// Builds the six records from the section texts, in the order args,
// params, ssl, logging, ofc, Classes; the first failure is thrown.
Settings build_settings(const AppConfigTexts& texts);

// load_app_config followed by build_settings.
Settings load_settings(const std::string& config_file);

// Every fault that reading conf/config.ini would stop start-up for, all
// at once: each record's faults (one error per record, in the order of
// build_settings), a bad logs_level word and an unset jwt_secret_key.
// Empty when the file is sound.
std::vector<ConfigError> find_settings_faults(const AppConfigTexts& texts);

// An empty signing key, or the template's placeholder (any value starting
// with "REPLACE_WITH"), would let anyone sign tokens: throws ConfigError
// naming [params] jwt_secret_key. The value itself never appears.
void check_signing_key(const ParamsConfig& params,
                       const std::string& config_file = "conf/config.ini");

// The level words accepted in logs_level, in lower case.
inline constexpr std::string_view kLogsLevelWords[] = {"critical", "error", "warning",
                                                       "info",     "debug", "trace"};

// Checks logs_level against kLogsLevelWords (exact, lower case). Start-up
// calls it when serving begins: a bad word stops the process then, not
// while reading the configuration. Throws ConfigError.
void validate_logs_level(const LoggingConfig& logging,
                         const std::string& config_file = "conf/config.ini");

// Value conversions of the settings records (nullopt: does not convert).
// Whole number: decimal digits with an optional sign, nothing else.
std::optional<long long> parse_whole_number(std::string_view text);
// Decimal number: [sign] digits [. digits] [e [sign] digits], or with the
// digits after the point only (".5"); the whole text must be the number.
std::optional<double> parse_decimal_number(std::string_view text);

// extra_intents split at every ",", pieces exactly as cut (blanks kept; an
// empty text gives one empty piece).
std::vector<std::string> split_extra_intents(const std::string& extra_intents);

}  // namespace corvanel
