// INI reader: any bytes as a configuration file, then every section read
// back with its references resolved. Reading errors (IniError) are the
// documented outcome; anything else escaping is a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "platform/ini/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using corvanel::ini::IniError;
  using corvanel::ini::IniFile;
  const auto text = corvanel::fuzz::bytes_of(data, size);
  // Every other key counts as secret, so both kinds of error message run.
  const auto secret = [](std::string_view, std::string_view key) { return key.size() % 2 == 1; };
  try {
    const IniFile file = IniFile::parse(text, "fuzz.ini", secret);
    for (const std::string& section : file.sections()) {
      try {
        for (const auto& [key, value] : file.items(section)) {
          (void)file.get(section, key);
          (void)file.line_of(section, key);
          (void)corvanel::ini::parse_settings_bool(value);
          (void)corvanel::ini::parse_strict_bool(value);
        }
      } catch (const IniError&) {
      }
    }
    for (const std::string& key : file.default_keys()) (void)file.get_raw("DEFAULT", key);
  } catch (const IniError&) {
  }
  return 0;
}
