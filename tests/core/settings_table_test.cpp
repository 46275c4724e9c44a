// The settings table against what operators read and copy: the key tables of
// docs/configuration.md and conf/config.ini.example. A key added, renamed or
// given another default, type or range in one place only fails here. And the
// loader against the table: every row's limits and need are what the loader
// enforces, with the fault wording of the table.
#include "core/settings_table.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "core/config_loader.h"
#include "support/text_file.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDocument = "docs/configuration.md";
constexpr const char* kExample = "conf/config.ini.example";

using Place = std::pair<std::string, std::string>;  // section, key

std::string place_text(const Place& place) { return "[" + place.first + "] " + place.second; }

// A value as the documentation writes it: 256, 0.1, false, a text.
std::string value_text(const SettingValue& value) {
  if (const auto* text = std::get_if<std::string_view>(&value)) return std::string(*text);
  if (const auto* whole = std::get_if<long long>(&value)) return std::to_string(*whole);
  if (const auto* decimal = std::get_if<double>(&value)) return fmt::format("{}", *decimal);
  if (const auto* boolean = std::get_if<bool>(&value)) return *boolean ? "true" : "false";
  return "";
}

std::string bound(const SettingRow& row, double value) {
  return row.type == SettingType::kWholeNumber ? std::to_string(static_cast<long long>(value))
                                               : fmt::format("{}", value);
}

// The Type column of the documentation for a row: "whole number from 1 to
// 1024", "decimal number above 0", "text".
std::string documented_type(const SettingRow& row) {
  std::string type;
  switch (row.type) {
    case SettingType::kText:
      type = "text";
      break;
    case SettingType::kWholeNumber:
      type = "whole number";
      break;
    case SettingType::kDecimalNumber:
      type = "decimal number";
      break;
    case SettingType::kBoolean:
      type = "boolean";
      break;
  }
  switch (row.limits.kind) {
    case LimitKind::kNone:
      break;
    case LimitKind::kBetween:
    case LimitKind::kTcpPort:
      type += " from " + bound(row, row.limits.lowest) + " to " + bound(row, row.limits.highest);
      break;
    case LimitKind::kAbove:
      type += " above " + bound(row, row.limits.lowest);
      break;
  }
  return type;
}

// The Required column for a row: "yes" (it may say more: "yes (even with
// `ofc` off)"), "no" for an optional key without a default, "no (default
// `8`)", "no (default empty)", or "no (default ...)" in words when the
// service works the default out (from the machine, say).
std::string documented_need(const SettingRow& row) {
  if (row.need == SettingNeed::kRequired) return "yes";
  if (std::holds_alternative<std::monostate>(row.fallback)) return "no";
  const std::string value = value_text(row.fallback);
  return value.empty() ? "no (default empty)" : "no (default `" + value + "`)";
}

struct DocumentedKey {
  std::string type;
  std::string need;  // "yes" for a table without a Required column
  int line;
};

std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> found;
  std::stringstream in(line.substr(1));
  std::string cell;
  while (std::getline(in, cell, '|')) {
    const size_t first = cell.find_first_not_of(' ');
    const size_t last = cell.find_last_not_of(' ');
    found.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
  }
  return found;
}

// The key tables of the conf/config.ini part of the document: under each
// heading "### `[section]`", a table whose first column is "Key". The
// Required column, when the table has one, is cut to what documented_need
// writes: "yes (even with ...)" is "yes", and a default given in words is
// "no (default ...)".
std::map<Place, DocumentedKey> documented_keys() {
  std::map<Place, DocumentedKey> keys;
  std::istringstream in(testing::read_text_file(kDocument));
  const std::regex section_head(R"(^### `\[([A-Za-z_]+)\]`.*)");
  const std::regex stated_default(R"(^no \(default (`[^`]*`|empty)\)$)");
  std::string line, section;
  bool inside = false;
  int type_column = -1, need_column = -1, number = 0;
  std::smatch match;
  while (std::getline(in, line)) {
    ++number;
    if (line.rfind("## ", 0) == 0) {
      inside = line == "## `conf/config.ini`";
      section.clear();
      continue;
    }
    if (!inside) continue;
    if (line.rfind("### ", 0) == 0) {
      section = std::regex_match(line, match, section_head) ? match[1].str() : "";
      type_column = need_column = -1;
      continue;
    }
    if (section.empty() || line.rfind("|", 0) != 0) continue;
    const std::vector<std::string> row = cells(line);
    if (row.front() == "Key") {
      for (size_t i = 0; i < row.size(); ++i) {
        if (row[i] == "Type") type_column = static_cast<int>(i);
        if (row[i] == "Required") need_column = static_cast<int>(i);
      }
      continue;
    }
    if (row.front().size() < 3 || row.front().front() != '`') continue;  // the |---| line
    EXPECT_GE(type_column, 0) << kDocument << ":" << number << ": a key table without Type";
    if (type_column < 0) continue;
    std::string need = need_column < 0 ? "yes" : row[need_column];
    if (need.rfind("yes", 0) == 0) {
      need = "yes";
    } else if (need.rfind("no (default ", 0) == 0 && !std::regex_match(need, stated_default)) {
      need = "no (default ...)";
    }
    const std::string key = row.front().substr(1, row.front().size() - 2);
    const bool first =
        keys.emplace(Place{section, key}, DocumentedKey{row[type_column], need, number}).second;
    EXPECT_TRUE(first) << kDocument << ":" << number << ": " << key << " documented twice";
  }
  return keys;
}

TEST(SettingsTable, KeysAreLowerCaseAndDeclaredOnce) {
  std::set<std::string> keys;
  for (const SettingRow& row : settings_table()) {
    EXPECT_TRUE(keys.insert(std::string(row.key)).second)
        << row.key << ": one key in two rows (its secrecy holds in every section)";
    EXPECT_TRUE(std::all_of(row.key.begin(), row.key.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    })) << row.key;
    EXPECT_FALSE(row.about.empty()) << row.key;
  }
}

// The documentation lists exactly the keys of the table, each in its section,
// with the type, range, need and default of the table. A key whose default
// the service works out says so in words ("no (default from the machine:
// ...)") and has none in the table.
TEST(SettingsTable, DocumentedKeyTablesMatchTheTable) {
  std::map<Place, DocumentedKey> documented = documented_keys();
  ASSERT_FALSE(documented.empty()) << "no key table found in " << kDocument;
  for (const SettingRow& row : settings_table()) {
    const Place place{std::string(row.section), std::string(row.key)};
    SCOPED_TRACE(place_text(place));
    const auto found = documented.find(place);
    if (found == documented.end()) {
      ADD_FAILURE() << "not in the key table of its section in " << kDocument;
      continue;
    }
    const DocumentedKey& doc = found->second;
    EXPECT_EQ(doc.type, documented_type(row)) << kDocument << ":" << doc.line;
    const std::string need = documented_need(row);
    if (doc.need == "no (default ...)") {
      EXPECT_EQ(need, "no") << kDocument << ":" << doc.line
                            << ": a default in words, but the table gives one";
    } else {
      EXPECT_EQ(doc.need, need) << kDocument << ":" << doc.line;
    }
    documented.erase(found);
  }
  for (const auto& [place, doc] : documented) {
    ADD_FAILURE() << kDocument << ":" << doc.line << ": " << place_text(place)
                  << " is documented but not in the settings table";
  }
}

// README's short tables of settings ("| Key | Default | Use |"): each key is
// in the settings table, and a default written as a value (`256`) is the
// table's; one written in words is worked out by the service, and the table
// has none.
TEST(SettingsTable, ReadmeDefaultsAreTheTables) {
  const std::span<const SettingRow> table = settings_table();
  std::istringstream in(testing::read_text_file("README.md"));
  std::string line;
  int number = 0, rows = 0;
  bool inside = false;
  while (std::getline(in, line)) {
    ++number;
    if (line == "| Key | Default | Use |") {
      inside = true;
      continue;
    }
    if (line.rfind("|", 0) != 0) inside = false;
    if (!inside || line.rfind("| `", 0) != 0) continue;
    ++rows;
    const std::vector<std::string> row = cells(line);
    const std::string key = row[0].substr(1, row[0].size() - 2);
    SCOPED_TRACE("README.md:" + std::to_string(number) + ": " + key);
    const auto setting =
        std::find_if(table.begin(), table.end(), [&](const SettingRow& r) { return r.key == key; });
    if (setting == table.end()) {
      ADD_FAILURE() << "not in the settings table";
      continue;
    }
    const std::string& written = row[1];
    if (written.rfind("`", 0) == 0) {
      EXPECT_EQ(written.substr(1, written.find('`', 1) - 1), value_text(setting->fallback));
      EXPECT_FALSE(std::holds_alternative<std::monostate>(setting->fallback));
    } else {
      EXPECT_TRUE(std::holds_alternative<std::monostate>(setting->fallback))
          << "a default in words, but the table gives one";
    }
  }
  EXPECT_GT(rows, 0) << "no table of settings found in README.md";
}

// One key of the example file: given (key = value) or shown as a comment
// (# key = value), the way the example shows an optional key.
struct ExampleKey {
  bool commented;
  int line;
};

std::map<Place, ExampleKey> example_keys() {
  std::map<Place, ExampleKey> keys;
  std::istringstream in(testing::read_text_file(kExample));
  const std::regex head(R"(^\[([A-Za-z_]+)\]\s*$)");
  const std::regex key_line(R"(^(#\s*)?([A-Za-z0-9_]+)\s*=.*$)");
  std::string line, section;
  int number = 0;
  std::smatch match;
  while (std::getline(in, line)) {
    ++number;
    if (std::regex_match(line, match, head)) {
      section = match[1];
    } else if (std::regex_match(line, match, key_line)) {
      const Place place{section, match[2]};
      EXPECT_TRUE(keys.emplace(place, ExampleKey{match[1].matched, number}).second)
          << kExample << ":" << number << ": " << place_text(place) << " shown twice";
    }
  }
  return keys;
}

// The example shows every key of the table in its section: a required key
// given, an optional one given or as a comment; and no key the table does
// not have.
TEST(SettingsTable, ExampleShowsEveryKeyOfTheTable) {
  std::map<Place, ExampleKey> shown = example_keys();
  for (const SettingRow& row : settings_table()) {
    const Place place{std::string(row.section), std::string(row.key)};
    const auto found = shown.find(place);
    if (found == shown.end()) {
      ADD_FAILURE() << place_text(place) << " is not in " << kExample
                    << " (an optional key goes in as a comment: # key = value)";
      continue;
    }
    if (row.need == SettingNeed::kRequired) {
      EXPECT_FALSE(found->second.commented)
          << kExample << ":" << found->second.line << ": " << place_text(place)
          << " is required but commented out";
    }
    shown.erase(found);
  }
  for (const auto& [place, key] : shown) {
    ADD_FAILURE() << kExample << ":" << key.line << ": " << place_text(place)
                  << " is not in the settings table";
  }
}

// A scratch directory per test, removed afterwards.
class SettingsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("corvanel_table_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& text) {
    const fs::path path = dir_ / "config.ini";
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  fs::path dir_;
};

// A value shown as a comment is one an operator may uncomment: with every
// "# key = value" line of the example uncommented, it still builds every
// record.
TEST_F(SettingsFiles, ExampleCommentedValuesServeUncommented) {
  const std::string text = std::regex_replace(
      testing::read_text_file(kExample), std::regex(R"((^|\n)#\s*([A-Za-z0-9_]+\s*=))"), "$1$2");
  ASSERT_NE(text.find("\nmax_queued_requests ="), std::string::npos) << text;
  try {
    build_settings(load_app_config(write(text)));
  } catch (const ConfigError& error) {
    ADD_FAILURE() << error.what();
  }
}

// The example with `key = value` inserted after the head of `section` (a
// line given twice is then a reading error, so a key of the example is
// removed first).
std::string example_with(const SettingRow& row, const std::string& line) {
  std::string text = testing::read_text_file(kExample);
  const std::regex given("(^|\n)#?\\s*" + std::string(row.key) + "\\s*=[^\n]*");
  text = std::regex_replace(text, given, "$1");
  const std::string head = "[" + std::string(row.section) + "]\n";
  const size_t at = text.find(head);
  EXPECT_NE(at, std::string::npos) << head;
  if (at == std::string::npos) return text;
  return text.insert(at + head.size(), line.empty() ? "" : line + "\n");
}

// The outcome of reading the example with one edit: "" when it builds, else
// the message after the file's name.
std::string outcome(const std::string& path) {
  try {
    build_settings(load_app_config(path));
    return "";
  } catch (const ConfigError& error) {
    const std::string what = error.what();
    return what.rfind(path, 0) == 0 ? what.substr(path.size()) : what;
  }
}

// Every row with limits: each bound serves, a value just beyond it is
// refused with the wording of its kind, naming the bounds.
TEST_F(SettingsFiles, LoaderKeepsEveryRowsLimits) {
  for (const SettingRow& row : settings_table()) {
    if (row.limits.kind == LimitKind::kNone) continue;
    SCOPED_TRACE(row.key);
    const std::string prefix =
        ": [" + std::string(row.section) + "] " + std::string(row.key) + ": \"";
    const std::string suffix = " (" + std::string(row.record) + ")";
    const double step = row.type == SettingType::kWholeNumber ? 1 : 0.5;
    const SettingLimits& l = row.limits;
    struct Try {
      double value;
      std::string fault;  // "": serves
    };
    std::vector<Try> tries;
    const std::string lo = bound(row, l.lowest), hi = bound(row, l.highest);
    switch (l.kind) {
      case LimitKind::kNone:
        break;
      case LimitKind::kBetween:
        tries = {{l.lowest, ""},
                 {l.highest, ""},
                 {l.lowest - step, "must be between " + lo + " and " + hi},
                 {l.highest + step, "must be between " + lo + " and " + hi}};
        break;
      case LimitKind::kAbove:
        tries = {{l.lowest + step, ""}, {l.lowest, "must be above " + lo}};
        break;
      case LimitKind::kTcpPort:
        tries = {{l.lowest, ""},
                 {l.highest, ""},
                 {l.lowest - step, "is not a TCP port (" + lo + "-" + hi + ")"},
                 {l.highest + step, "is not a TCP port (" + lo + "-" + hi + ")"}};
        break;
    }
    for (const Try& t : tries) {
      const std::string value = bound(row, t.value);
      const std::string path = write(example_with(row, std::string(row.key) + " = " + value));
      EXPECT_EQ(outcome(path), t.fault.empty() ? "" : prefix + value + "\" " + t.fault + suffix)
          << value;
    }
  }
}

// Every row: a required key left out is a fault naming it; an optional one
// left out, or given empty, is no fault (empty text is a value, or counts
// as not given; an empty number is not a number).
TEST_F(SettingsFiles, LoaderKeepsEveryRowsNeed) {
  for (const SettingRow& row : settings_table()) {
    SCOPED_TRACE(row.key);
    const std::string place = "[" + std::string(row.section) + "] " + std::string(row.key);
    const std::string record = " (" + std::string(row.record) + ")";
    EXPECT_EQ(outcome(write(example_with(row, ""))),
              row.need == SettingNeed::kRequired
                  ? ": " + place + ": required key is missing" + record
                  : "");
    if (row.type == SettingType::kText) {
      EXPECT_EQ(outcome(write(example_with(row, std::string(row.key) + " ="))), "");
    }
  }
}

// A text key whose default is not empty, written with no value, serves
// its default: the configuration guide says an empty optional text counts
// as not given, and an empty model name or address cannot serve.
TEST_F(SettingsFiles, EmptyTextKeysWithADefaultServeTheDefault) {
  struct Case {
    std::string_view key;
    std::string (*read)(const Settings&);
    std::string expected;
  };
  const Case cases[] = {
      {"gpt_api_base", [](const Settings& s) { return s.params.gpt_api_base; },
       "https://api.openai.com/v1"},
      {"gpt_model", [](const Settings& s) { return s.params.gpt_model; }, "gpt-3.5-turbo-instruct"},
      {"encoder_precision", [](const Settings& s) { return s.params.encoder_precision; },
       "float32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto row = std::find_if(settings_table().begin(), settings_table().end(),
                                  [&](const SettingRow& r) { return r.key == c.key; });
    ASSERT_NE(row, settings_table().end());
    const std::string path = write(example_with(*row, std::string(c.key) + " ="));
    EXPECT_EQ(c.read(build_settings(load_app_config(path))), c.expected);
  }
}

}  // namespace
}  // namespace corvanel
