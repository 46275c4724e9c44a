// The INI examples of README.md and docs/*.md, and the files of conf/, read
// as operators would copy them: under the reading rules, with the known
// numeric and boolean keys converting. A trailing comment after a value is
// the fault to catch: the file still reads, and the value is then wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

#include "core/config_loader.h"
#include "core/settings_table.h"
#include "platform/ini/ini_file.h"
#include "support/text_file.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

// One ```ini fenced block, its lines without the fence's own indentation.
struct IniBlock {
  std::string where;  // file:line of the opening fence
  std::string text;
};

std::vector<IniBlock> ini_blocks(const fs::path& markdown) {
  std::vector<IniBlock> blocks;
  std::istringstream in(testing::read_text_file(markdown));
  std::string line;
  int number = 0;
  std::optional<IniBlock> open;
  size_t indent = 0;
  while (std::getline(in, line)) {
    ++number;
    const size_t first = line.find_first_not_of(' ');
    const std::string trimmed = first == std::string::npos ? "" : line.substr(first);
    if (!open) {
      if (trimmed.rfind("```ini", 0) == 0) {
        open = IniBlock{markdown.string() + ":" + std::to_string(number), ""};
        indent = first;
      }
      continue;
    }
    if (trimmed.rfind("```", 0) == 0) {
      blocks.push_back(std::move(*open));
      open.reset();
      continue;
    }
    const size_t cut = std::min(indent, first == std::string::npos ? line.size() : first);
    open->text += line.substr(cut) + "\n";
  }
  EXPECT_FALSE(open) << markdown << ": a ```ini block is not closed";
  return blocks;
}

// Every ```ini block of README.md and docs/*.md, and every INI file shipped in
// conf/ as one block. conf/config.ini and conf/clients.ini are left out: they
// are made on first run and hold the operator's own values.
std::vector<IniBlock> examples() {
  std::vector<IniBlock> blocks = ini_blocks("README.md");
  EXPECT_FALSE(blocks.empty()) << "no ```ini block found in README.md";
  for (const auto& entry : fs::directory_iterator("docs")) {
    if (entry.path().extension() != ".md") continue;
    for (IniBlock& block : ini_blocks(entry.path())) blocks.push_back(std::move(block));
  }
  for (const auto& entry : fs::directory_iterator("conf")) {
    const std::string name = entry.path().filename().string();
    if (name.find(".ini") == std::string::npos) continue;  // x.ini, x.ini.example
    if (name == "config.ini" || name == "clients.ini") continue;
    blocks.push_back(IniBlock{entry.path().string(), testing::read_text_file(entry.path())});
  }
  return blocks;
}

bool whole(const std::string& v) { return parse_whole_number(v).has_value(); }
bool decimal(const std::string& v) { return parse_decimal_number(v).has_value(); }
bool settings_bool(const std::string& v) { return ini::parse_settings_bool(v).has_value(); }
bool strict_bool(const std::string& v) { return ini::parse_strict_bool(v).has_value(); }

// Keys whose values must convert wherever an example gives them: the typed
// settings of conf/config.ini (settings_table.h), and these of the other files.
const std::pair<std::string_view, bool (*)(const std::string&)> kOtherTypedKeys[] = {
    {"max_length", whole},
    {"token_duration", decimal},
    {"enabled", strict_bool},
    {"activation", strict_bool},
};

std::vector<std::pair<std::string_view, bool (*)(const std::string&)>> typed_keys() {
  std::vector<std::pair<std::string_view, bool (*)(const std::string&)>> keys(
      std::begin(kOtherTypedKeys), std::end(kOtherTypedKeys));
  for (const SettingRow& row : settings_table()) {
    switch (row.type) {
      case SettingType::kText:
        break;
      case SettingType::kWholeNumber:
        keys.emplace_back(row.key, whole);
        break;
      case SettingType::kDecimalNumber:
        keys.emplace_back(row.key, decimal);
        break;
      case SettingType::kBoolean:
        keys.emplace_back(row.key, settings_bool);
        break;
    }
  }
  return keys;
}

constexpr const char* kDemoConfig = "conf/config.ini.example";

TEST(DocumentedExamples, EveryIniBlockReadsAndItsTypedKeysConvert) {
  const std::string demo_port = ini::IniFile::read(kDemoConfig).require("args", "port");
  const auto typed_key_list = typed_keys();
  for (const IniBlock& block : examples()) {
    SCOPED_TRACE(block.where);
    try {
      const ini::IniFile file = ini::IniFile::parse(block.text, block.where);
      for (const std::string& section : file.sections()) {
        for (const auto& [key, value] : file.items(section)) {
          EXPECT_EQ(value.find_first_of(";#"), std::string::npos)
              << "[" << section << "] " << key << " = " << value
              << ": a comment belongs on a line of its own";
          for (const auto& [typed, converts] : typed_key_list) {
            if (key == typed) {
              EXPECT_TRUE(converts(value)) << "[" << section << "] " << key << " = " << value;
            }
          }
          if (key == "port") {
            EXPECT_EQ(value, demo_port) << "examples use the demo's port";
          }
        }
      }
    } catch (const ini::IniError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

TEST(DocumentedExamples, DemoConfigurationBuildsEveryRecord) {
  const Settings settings = load_settings(kDemoConfig);
  EXPECT_EQ(settings.args.port, 8000);
}

}  // namespace
}  // namespace corvanel
