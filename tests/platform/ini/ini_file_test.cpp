#include "platform/ini/ini_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace corvanel::ini {
namespace {

namespace fs = std::filesystem;

IniFile parse(std::string_view text) { return IniFile::parse(text, "t.ini"); }

// ---------------------------------------------------------------------------
// Reading rules: {file text, section, key, expected value (nullopt: absent)}.
struct ReadCase {
  const char* name;
  std::string text;
  std::string section;
  std::string key;
  std::optional<std::string> expected;
};

class ReadingRules : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadingRules, GivesValue) {
  const ReadCase& c = GetParam();
  IniFile f = parse(c.text);
  EXPECT_EQ(f.get(c.section, c.key), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Ini, ReadingRules,
    ::testing::Values(
        // Keys are case-blind and stored in lower case.
        ReadCase{"key_case", "[args]\nPort = 443\n", "args", "port", "443"},
        ReadCase{"key_lookup_any_case", "[args]\nport = 443\n", "args", "PORT", "443"},
        ReadCase{"key_non_ascii_lowered", "[s]\nÉTAT = x\n", "s", "état", "x"},
        // Section names are exact.
        ReadCase{"section_case", "[Args]\nport = 443\n", "args", "port", std::nullopt},
        ReadCase{"section_case_exact", "[Args]\nport = 443\n", "Args", "port", "443"},
        ReadCase{"section_name_kept_with_blanks", "[ a ]\nk = 1\n", " a ", "k", "1"},
        // Separators: "=" or ":", the first one wins.
        ReadCase{"colon", "[s]\nk: v\n", "s", "k", "v"},
        ReadCase{"first_separator_colon", "[s]\nurl: http://h:80/x=1\n", "s", "url",
                 "http://h:80/x=1"},
        ReadCase{"first_separator_equals", "[s]\nk = a:b\n", "s", "k", "a:b"},
        ReadCase{"blanks_dropped", "[s]\n  \t k \t =  \t v w \t\n", "s", "k", "v w"},
        ReadCase{"empty_value", "[s]\nk =\n", "s", "k", ""},
        ReadCase{"unicode_blank_dropped", "[s]\nk = \u00a0v\u3000\n", "s", "k", "v"},
        // No end-of-line comments.
        ReadCase{"trailing_semicolon_kept", "[s]\nport = 443 ; web\n", "s", "port", "443 ; web"},
        ReadCase{"trailing_hash_kept", "[s]\nk = a # b\n", "s", "k", "a # b"},
        // Whole-line comments, indented or not.
        ReadCase{"comment_lines", "# c\n[s]\n; c\n  # c\nk = 1\n", "s", "k", "1"},
        ReadCase{"commented_key", "[s]\n# k = 1\n", "s", "k", std::nullopt},
        // Continuation lines.
        ReadCase{"continuation", "[s]\nk = a\n  b\n\tc\nj = 2\n", "s", "k", "a\nb\nc"},
        ReadCase{"continuation_after_empty_value", "[s]\nk =\n  a\n", "s", "k", "\na"},
        ReadCase{"blank_line_inside_value", "[s]\nk = a\n\n  b\n", "s", "k", "a\n\nb"},
        ReadCase{"trailing_blank_lines_dropped", "[s]\nk = a\n  b\n\n\n[t]\n", "s", "k", "a\nb"},
        ReadCase{"comment_inside_value_skipped", "[s]\nk = a\n  # note\n  b\n", "s", "k", "a\nb"},
        ReadCase{"same_indent_is_new_key", "[s]\n  k = 1\n  j = 2\n", "s", "j", "2"},
        ReadCase{"deeper_than_indented_key", "[s]\n  k = 1\n    j = 2\n", "s", "k", "1\nj = 2"},
        ReadCase{"indented_line_after_head_is_key", "[s]\n   k = 1\n", "s", "k", "1"},
        // DEFAULT inheritance.
        ReadCase{"default_inherited", "[DEFAULT]\nk = d\n[s]\nj = 1\n", "s", "k", "d"},
        ReadCase{"own_key_wins", "[DEFAULT]\nk = d\n[s]\nk = own\n", "s", "k", "own"},
        ReadCase{"default_after_section", "[s]\nj = 1\n[DEFAULT]\nk = d\n", "s", "k", "d"},
        ReadCase{"default_not_a_section", "[DEFAULT]\nk = d\n", "DEFAULT", "k", std::nullopt},
        // Percent references.
        ReadCase{"double_percent", "[s]\nk = data/100%%.csv\n", "s", "k", "data/100%.csv"},
        ReadCase{"reference", "[s]\nd = logs\nk = %(d)s/server.log\n", "s", "k", "logs/server.log"},
        ReadCase{"reference_any_case", "[s]\nd = logs\nk = %(D)s/x\n", "s", "k", "logs/x"},
        ReadCase{"reference_to_default", "[DEFAULT]\nd = logs\n[s]\nk = %(d)s/x\n", "s", "k",
                 "logs/x"},
        ReadCase{"reference_later_in_file", "[s]\nk = %(d)s/x\nd = logs\n", "s", "k", "logs/x"},
        ReadCase{"reference_recursive", "[s]\na = %(b)s-a\nb = %(c)s-b\nc = c%%\n", "s", "a",
                 "c%-b-a"},
        ReadCase{"default_value_resolved_in_section", "[DEFAULT]\np = %(d)s/f\n[s]\nd = mine\n",
                 "s", "p", "mine/f"},
        ReadCase{"section_overrides_referenced_default",
                 "[DEFAULT]\nd = def\n[s]\nd = own\nk = %(d)s\n", "s", "k", "own"},
        // Line ends and byte-order mark.
        ReadCase{"crlf", "[s]\r\nk = v\r\n  w\r\n", "s", "k", "v\nw"},
        ReadCase{"cr_only", "[s]\rk = v\r", "s", "k", "v"},
        ReadCase{"bom", "\xEF\xBB\xBF[s]\nk = v\n", "s", "k", "v"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(IniFile, KeepsSectionsAndKeysInFileOrderDefaultKeysLast) {
  IniFile f = parse("[DEFAULT]\nz = 0\nb = d\n[second]\nb = 1\na = 2\n[first]\nc = 3\n");
  EXPECT_EQ(f.sections(), (std::vector<std::string>{"second", "first"}));
  EXPECT_FALSE(f.has_section("DEFAULT"));
  EXPECT_EQ(f.items("second"), (IniItems{{"b", "1"}, {"a", "2"}, {"z", "0"}}));
  EXPECT_EQ(f.items("first"), (IniItems{{"c", "3"}, {"z", "0"}, {"b", "d"}}));
}

TEST(IniFile, GetRawLeavesReferences) {
  IniFile f = parse("[s]\nk = %(d)s %%\nd = x\n");
  EXPECT_EQ(f.get_raw("s", "k"), "%(d)s %%");
  EXPECT_EQ(f.get("s", "k"), "x %");
}

TEST(IniFile, MissingOrUnreadableFileReadsAsEmpty) {
  fs::path dir = fs::temp_directory_path() / ("corvanel_ini_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const fs::path& p : {dir / "absent.ini", dir}) {
    IniFile f = IniFile::read(p.string());
    EXPECT_TRUE(f.sections().empty()) << p;
  }
  fs::remove_all(dir);
}

TEST(IniFile, ReadsFileFromDisk) {
  fs::path p = fs::temp_directory_path() / ("corvanel_ini_" + std::to_string(::getpid()) + ".ini");
  std::ofstream(p) << "[a]\nk = v\n";
  IniFile f = IniFile::read(p.string());
  EXPECT_EQ(f.get("a", "k"), "v");
  EXPECT_EQ(f.path(), p.string());
  fs::remove(p);
}

// ---------------------------------------------------------------------------
// Errors while reading: {text, line, section, key, offending text, words of
// the problem}.
struct ErrorCase {
  const char* name;
  std::string text;
  int line;
  std::string section;
  std::string key;
  std::string offending;
  std::string problem;
};

class ReadingErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ReadingErrors, Throw) {
  const ErrorCase& c = GetParam();
  try {
    parse(c.text);
    FAIL() << "no error for " << c.text;
  } catch (const IniError& e) {
    EXPECT_EQ(e.path(), "t.ini");
    EXPECT_EQ(e.line(), c.line);
    EXPECT_EQ(e.section(), c.section);
    EXPECT_EQ(e.key(), c.key);
    EXPECT_EQ(e.text(), c.offending);
    EXPECT_NE(e.problem().find(c.problem), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("t.ini:" + std::to_string(c.line)), std::string::npos)
        << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ini, ReadingErrors,
    ::testing::Values(
        ErrorCase{"key_before_section", "# head\nk = 1\n[s]\n", 2, "", "", "k = 1",
                  "before the first section"},
        ErrorCase{"junk_before_section", "junk\n[s]\n", 1, "", "", "junk",
                  "before the first section"},
        ErrorCase{"junk_line", "[s]\nk = 1\njunk\n", 3, "s", "", "junk", "neither"},
        ErrorCase{"no_key", "[s]\n= 1\n", 2, "s", "", "= 1", "without a key"},
        ErrorCase{"section_twice", "[s]\n[t]\n[s]\n", 3, "s", "", "[s]", "twice"},
        ErrorCase{"default_twice", "[DEFAULT]\n[DEFAULT]\n", 2, "DEFAULT", "", "[DEFAULT]",
                  "twice"},
        ErrorCase{"key_twice_any_case", "[s]\nk = 1\nK = 2\n", 3, "s", "k", "K = 2", "twice"},
        ErrorCase{"head_with_trailing_text", "[s] x\n", 1, "", "", "[s] x",
                  "malformed section head"},
        ErrorCase{"empty_head", "[]\n", 1, "", "", "[]", "malformed section head"},
        ErrorCase{"unclosed_head", "[s]\n[t\n", 2, "s", "", "[t", "malformed section head"},
        ErrorCase{"not_utf8", "[s]\nk = \xff\n", 2, "", "", "", "UTF-8"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// Percent errors show when the value is read: {text, key to read, problem}.
struct PercentCase {
  const char* name;
  std::string text;
  std::string key;
  int line;
  std::string problem;
};

class PercentErrors : public ::testing::TestWithParam<PercentCase> {};

TEST_P(PercentErrors, ThrowOnGetAndItems) {
  const PercentCase& c = GetParam();
  IniFile f = parse(c.text);  // reading itself succeeds
  try {
    f.get("s", c.key);
    FAIL() << "no error for " << c.text;
  } catch (const IniError& e) {
    EXPECT_EQ(e.section(), "s");
    EXPECT_EQ(e.key(), c.key);
    EXPECT_EQ(e.line(), c.line);
    EXPECT_EQ(e.text(), f.get_raw("s", c.key).value());
    EXPECT_NE(e.problem().find(c.problem), std::string::npos) << e.what();
  }
  EXPECT_THROW(f.items("s"), IniError);
}

INSTANTIATE_TEST_SUITE_P(
    Ini, PercentErrors,
    ::testing::Values(
        PercentCase{"single_percent", "[s]\nk = data/100%.csv\n", "k", 2, "must be followed"},
        PercentCase{"percent_at_end", "[s]\nk = 100%\n", "k", 2, "must be followed"},
        PercentCase{"missing_key", "[s]\nk = %(nope)s\n", "k", 2, "\"nope\""},
        PercentCase{"without_s", "[s]\nd = 1\nk = %(d)x\n", "k", 3, "bad percent reference"},
        PercentCase{"empty_name", "[s]\nk = %()s\n", "k", 2, "bad percent reference"},
        PercentCase{"unclosed", "[s]\nk = %(d\n", "k", 2, "bad percent reference"},
        PercentCase{"loop", "[s]\na = %(b)s\nk = %(a)s\nb = %(k)s\n", "k", 3, "levels deep"},
        PercentCase{"self", "[s]\nk = x%(k)s\n", "k", 2, "levels deep"},
        PercentCase{"bad_percent_in_referenced", "[s]\nd = 5%\nk = %(d)s\n", "k", 3,
                    "must be followed"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(IniFile, TenNestedReferencesResolve) {
  std::string text = "[s]\nv0 = end\n";
  for (int i = 1; i <= 9; ++i) {
    text += "v" + std::to_string(i) + " = %(v" + std::to_string(i - 1) + ")s\n";
  }
  EXPECT_EQ(parse(text).get("s", "v9"), "end");
}

TEST(IniFile, RequireNamesWhatIsMissing) {
  IniFile f = parse("[s]\nk = 1\nb = maybe\n");
  EXPECT_EQ(f.require("s", "K"), "1");
  try {
    f.require("s", "absent");
    FAIL();
  } catch (const IniError& e) {
    EXPECT_EQ(e.key(), "absent");
    EXPECT_NE(std::string(e.what()).find("required key is missing"), std::string::npos);
  }
  EXPECT_THROW(f.require("t", "k"), IniError);
  try {
    f.require_bool("s", "b");
    FAIL();
  } catch (const IniError& e) {
    EXPECT_EQ(e.line(), 3);
    EXPECT_EQ(e.text(), "maybe");
  }
}

// ---------------------------------------------------------------------------
// Errors about texts that the caller's SecretTest marks: here the key "pin"
// anywhere, and lines without a key in section "vault" or before the first
// section. Such errors keep their place (line, section, key) but not the text.
struct SecretCase {
  const char* what;
  std::string text;
  std::string read_key;  // read "vault"/read_key after parsing; empty: parsing fails
  int line;
  std::string section;
  std::string key;
  bool hidden;
};

TEST(IniFile, SecretTextsAreNotQuoted) {
  const SecretTest secret = [](std::string_view section, std::string_view key) {
    return key == "pin" || (key.empty() && (section == "vault" || section.empty()));
  };
  const SecretCase cases[] = {
      {"secret key given twice", "[vault]\npin = 4711\nPIN = 4711\n", "", 3, "vault", "pin", true},
      {"other key given twice", "[vault]\nk = 4711\nk = 4711\n", "", 3, "vault", "k", false},
      {"line without a key in a secret section", "[vault]\npin = 47\n4711\n", "", 3, "vault", "",
       true},
      {"line without a key elsewhere", "[open]\n4711\n", "", 2, "open", "", false},
      {"value without a key", "[vault]\n= 4711\n", "", 2, "vault", "", true},
      {"secret key before the first section", "pin = 4711\n[vault]\n", "", 1, "", "", true},
      {"other key before the first section", "k = 4711\n[vault]\n", "", 1, "", "", false},
      {"junk before the first section", "4711\n[vault]\n", "", 1, "", "", true},
      {"lone percent sign in a secret", "[vault]\npin = %4711\n", "pin", 2, "vault", "pin", true},
      {"bad reference in a secret", "[vault]\npin = %(4711)s\n", "pin", 2, "vault", "pin", true},
      {"reference to a secret with a lone percent sign", "[vault]\nk = %(pin)s\npin = %4711\n", "k",
       2, "vault", "k", true},
      {"secret in DEFAULT read through a section", "[DEFAULT]\npin = %4711\n[vault]\n", "pin", 2,
       "vault", "pin", true},
      {"lone percent sign elsewhere", "[vault]\nk = %4711\n", "k", 2, "vault", "k", false},
      {"secret boolean", "[vault]\npin = 4711\n", "pin?", 2, "vault", "pin", true},
  };
  for (const SecretCase& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      const IniFile f = IniFile::parse(c.text, "t.ini", secret);
      if (c.read_key == "pin?") {
        f.require_bool("vault", "pin");
      } else {
        f.get("vault", c.read_key);
        f.items("vault");
      }
      ADD_FAILURE() << "no error";
    } catch (const IniError& e) {
      const std::string what = e.what();
      EXPECT_EQ(e.line(), c.line);
      EXPECT_EQ(e.section(), c.section);
      EXPECT_EQ(e.key(), c.key);
      EXPECT_EQ(what.find("4711") == std::string::npos, c.hidden) << what;
      EXPECT_EQ(e.text().empty(), c.hidden) << e.text();
      if (c.hidden) {
        EXPECT_NE(what.find("not shown"), std::string::npos) << what;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Booleans: {word, settings reading, strict reading}.
struct BoolCase {
  std::string word;
  std::optional<bool> settings;
  std::optional<bool> strict;
};

TEST(Booleans, SettingsAndStrictLists) {
  const BoolCase cases[] = {
      {"1", true, true},       {"yes", true, true},
      {"YES", true, true},     {"true", true, true},
      {"True", true, true},    {"on", true, true},
      {"On", true, true},      {"t", true, {}},
      {"T", true, {}},         {"y", true, {}},
      {"Y", true, {}},         {"0", false, false},
      {"no", false, false},    {"false", false, false},
      {"FALSE", false, false}, {"off", false, false},
      {"OFF", false, false},   {"f", false, {}},
      {"n", false, {}},        {"", {}, {}},
      {"2", {}, {}},           {"enabled", {}, {}},
      {"true ", {}, {}},       {"oui", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_settings_bool(c.word), c.settings) << '"' << c.word << '"';
    EXPECT_EQ(parse_strict_bool(c.word), c.strict) << '"' << c.word << '"';
  }
}

}  // namespace
}  // namespace corvanel::ini
