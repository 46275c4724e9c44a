#include "core/config_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>

namespace corvanel {
namespace {

namespace fs = std::filesystem;

// A scratch directory per test, removed afterwards.
class ConfigFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("corvanel_cfg_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }

  fs::path dir_;
};

const std::string kConfig = R"([args]
port = 8080
intent_model = banque
conf = cpu
ssl = false
ofc = true
save_data = true
authentification = true
classes = intents

[params]
encoder_model_path = models/use
csv_data_output_path = data/predictions.csv
gpt_api_key = sk-test
tokinizer_model_path = vocab/fr
jwt_secret_key = 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff

[ssl]
ssl_certfile = certs/cert.pem
ssl_keyfile = certs/key.pem

[logging]
logs_path = logs/server.log
logs_level = info

[ofc]
ofc_threshold = 0.6

[Classes]
extra_intents = ambig,ofc
)";

// kConfig with the line `from` replaced by `to` ("" removes it).
std::string edited(const std::string& from, const std::string& to) {
  std::string text = kConfig;
  size_t at = text.find(from + "\n");
  EXPECT_NE(at, std::string::npos) << from;
  if (at == std::string::npos) return text;
  text.replace(at, from.size() + 1, to.empty() ? "" : to + "\n");
  return text;
}

TEST_F(ConfigFiles, BuildsAllSixRecords) {
  Settings s = load_settings(write("config.ini", kConfig));
  EXPECT_EQ(s.args.port, 8080);
  EXPECT_EQ(s.args.intent_model, "banque");
  EXPECT_EQ(s.args.conf, "cpu");
  EXPECT_FALSE(s.args.ssl);
  EXPECT_TRUE(s.args.ofc);
  EXPECT_TRUE(s.args.save_data);
  EXPECT_TRUE(s.args.authentification);
  EXPECT_EQ(s.args.classes, "intents");
  EXPECT_EQ(s.params.encoder_model_path, "models/use");
  EXPECT_EQ(s.params.csv_data_output_path, "data/predictions.csv");
  EXPECT_EQ(s.params.gpt_api_key, "sk-test");
  EXPECT_EQ(s.params.tokinizer_model_path, "vocab/fr");
  EXPECT_EQ(s.params.jwt_secret_key.size(), 64u);
  // Optional additions keep their defaults.
  EXPECT_EQ(s.params.encoder_model_url, "");
  EXPECT_EQ(s.params.encoder_model_sha256, "");
  EXPECT_EQ(s.params.gpt_api_base, "https://api.openai.com/v1");
  EXPECT_EQ(s.params.gpt_timeout_seconds, 30);
  EXPECT_EQ(s.params.inference_threads, 1);
  EXPECT_EQ(s.params.drain_seconds, 0);
  EXPECT_EQ(s.params.max_queued_requests, 256);
  EXPECT_FALSE(s.params.max_concurrent_summaries);  // start-up takes half the workers
  EXPECT_FALSE(s.params.io_threads);                // start-up sizes both from the cores
  EXPECT_FALSE(s.params.worker_threads);
  EXPECT_EQ(s.ssl.ssl_certfile, "certs/cert.pem");
  EXPECT_EQ(s.ssl.ssl_keyfile, "certs/key.pem");
  EXPECT_EQ(s.logging.logs_path, "logs/server.log");
  EXPECT_EQ(s.logging.logs_level, "info");
  EXPECT_DOUBLE_EQ(s.ofc.ofc_threshold, 0.6);
  EXPECT_EQ(s.classes.extra_intents, "ambig,ofc");
}

TEST_F(ConfigFiles, SectionTextsKeepFileOrderAndDefaultKeysEverywhere) {
  AppConfigTexts t = load_app_config(
      write("config.ini", "[DEFAULT]\nroot = /srv\n[b]\nk = %(root)s/x\n[a]\nj = 1\n"));
  ASSERT_EQ(t.sections.size(), 2u);
  EXPECT_EQ(t.sections[0].name, "b");
  EXPECT_EQ(t.sections[1].name, "a");
  EXPECT_EQ(t.sections[0].items,
            (std::vector<std::pair<std::string, std::string>>{{"k", "/srv/x"}, {"root", "/srv"}}));
  EXPECT_EQ(*t.sections[1].find("root"), "/srv");
  EXPECT_EQ(t.find("DEFAULT"), nullptr);
}

// ---------------------------------------------------------------------------
// One edit of kConfig and its outcome: a check of the records, or the words
// that the error message must hold.
struct EditCase {
  const char* name;
  std::string from;
  std::string to;
  std::function<void(const Settings&)> check;  // null: an error is expected
  std::vector<std::string> message;
};

class ConfigEdits : public ConfigFiles, public ::testing::WithParamInterface<EditCase> {};

TEST_P(ConfigEdits, Outcome) {
  const EditCase& c = GetParam();
  std::string path = write("config.ini", edited(c.from, c.to));
  if (c.check) {
    c.check(load_settings(path));
    return;
  }
  try {
    load_settings(path);
    FAIL() << "no error";
  } catch (const ConfigError& e) {
    std::string what = e.what();
    EXPECT_EQ(e.file(), path);
    EXPECT_EQ(what.rfind(path + ":", 0), 0u) << what;
    for (const auto& words : c.message) {
      EXPECT_NE(what.find(words), std::string::npos) << "missing [" << words << "] in: " << what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Config, ConfigEdits,
    ::testing::Values(
        // Keys are case-blind, section names are not.
        EditCase{"key_case",
                 "port = 8080",
                 "Port = 443",
                 [](const Settings& s) { EXPECT_EQ(s.args.port, 443); },
                 {}},
        EditCase{"args_capitalised",
                 "[args]",
                 "[Args]",
                 nullptr,
                 {"section [args] is missing", "[Args]", "case-sensitive", "(ArgsConfig)"}},
        EditCase{"classes_lower_case",
                 "[Classes]",
                 "[classes]",
                 nullptr,
                 {"section [Classes] is missing", "(ClassesConfig)"}},
        // Whole numbers.
        EditCase{"port_trailing_comment",
                 "port = 8080",
                 "port = 443 ; web",
                 nullptr,
                 {": [args] port: \"443 ; web\" is not a whole number (ArgsConfig)"}},
        EditCase{"port_plus_sign",
                 "port = 8080",
                 "port = +443",
                 [](const Settings& s) { EXPECT_EQ(s.args.port, 443); },
                 {}},
        EditCase{"port_leading_zero",
                 "port = 8080",
                 "port = 0443",
                 [](const Settings& s) { EXPECT_EQ(s.args.port, 443); },
                 {}},
        EditCase{"port_decimal",
                 "port = 8080",
                 "port = 80.0",
                 nullptr,
                 {"[args] port: \"80.0\" is not a whole number"}},
        EditCase{"port_empty",
                 "port = 8080",
                 "port =",
                 nullptr,
                 {"[args] port: \"\" is not a whole number"}},
        EditCase{
            "port_huge", "port = 8080", "port = 99999999999999999999", nullptr, {"out of range"}},
        EditCase{"port_missing",
                 "port = 8080",
                 "",
                 nullptr,
                 {"[args] port: required key is missing (ArgsConfig)"}},
        // Booleans of the settings list.
        EditCase{"ssl_On",
                 "ssl = false",
                 "ssl = On",
                 [](const Settings& s) { EXPECT_TRUE(s.args.ssl); },
                 {}},
        EditCase{"ssl_y",
                 "ssl = false",
                 "ssl = y",
                 [](const Settings& s) { EXPECT_TRUE(s.args.ssl); },
                 {}},
        EditCase{"ofc_F",
                 "ofc = true",
                 "ofc = F",
                 [](const Settings& s) { EXPECT_FALSE(s.args.ofc); },
                 {}},
        EditCase{"ssl_word",
                 "ssl = false",
                 "ssl = maybe",
                 nullptr,
                 {"[args] ssl: \"maybe\" is not a boolean", "(ArgsConfig)"}},
        // Optional texts.
        EditCase{"intent_model_empty",
                 "intent_model = banque",
                 "intent_model =",
                 [](const Settings& s) { EXPECT_EQ(s.args.intent_model, ""); },
                 {}},
        EditCase{"intent_model_absent",
                 "intent_model = banque",
                 "",
                 [](const Settings& s) { EXPECT_FALSE(s.args.intent_model); },
                 {}},
        EditCase{"tokenizer_absent",
                 "tokinizer_model_path = vocab/fr",
                 "",
                 [](const Settings& s) { EXPECT_FALSE(s.params.tokinizer_model_path); },
                 {}},
        EditCase{"classes_required",
                 "classes = intents",
                 "",
                 nullptr,
                 {"[args] classes: required key is missing"}},
        // extra_intents stays as written.
        EditCase{"extra_intents_blank",
                 "extra_intents = ambig,ofc",
                 "extra_intents = ambig, ofc",
                 [](const Settings& s) {
                   EXPECT_EQ(split_extra_intents(s.classes.extra_intents),
                             (std::vector<std::string>{"ambig", " ofc"}));
                 },
                 {}},
        // Percent signs.
        EditCase{
            "double_percent",
            "csv_data_output_path = data/predictions.csv",
            "csv_data_output_path = data/100%%.csv",
            [](const Settings& s) { EXPECT_EQ(s.params.csv_data_output_path, "data/100%.csv"); },
            {}},
        EditCase{"single_percent",
                 "csv_data_output_path = data/predictions.csv",
                 "csv_data_output_path = data/100%.csv",
                 nullptr,
                 {"[params] csv_data_output_path", "data/100%.csv", ":13:"}},
        EditCase{
            "reference",
            "csv_data_output_path = data/predictions.csv",
            "csv_data_output_path = %(encoder_model_path)s.csv",
            [](const Settings& s) { EXPECT_EQ(s.params.csv_data_output_path, "models/use.csv"); },
            {}},
        EditCase{"reference_to_missing_key",
                 "csv_data_output_path = data/predictions.csv",
                 "csv_data_output_path = %(data_dir)s/p.csv",
                 nullptr,
                 {"[params] csv_data_output_path", "\"data_dir\""}},
        // Reading errors stop loading too.
        EditCase{"key_twice",
                 "conf = cpu",
                 "conf = cpu\nCONF = gpu",
                 nullptr,
                 {"[args] conf: key given twice"}},
        // Decimal numbers.
        EditCase{"threshold_exponent",
                 "ofc_threshold = 0.6",
                 "ofc_threshold = 6e-1",
                 [](const Settings& s) { EXPECT_DOUBLE_EQ(s.ofc.ofc_threshold, 0.6); },
                 {}},
        EditCase{"threshold_point_first",
                 "ofc_threshold = 0.6",
                 "ofc_threshold = .5",
                 [](const Settings& s) { EXPECT_DOUBLE_EQ(s.ofc.ofc_threshold, 0.5); },
                 {}},
        EditCase{"threshold_whole",
                 "ofc_threshold = 0.6",
                 "ofc_threshold = 1",
                 [](const Settings& s) { EXPECT_DOUBLE_EQ(s.ofc.ofc_threshold, 1.0); },
                 {}},
        EditCase{"threshold_comma",
                 "ofc_threshold = 0.6",
                 "ofc_threshold = 0,6",
                 nullptr,
                 {"[ofc] ofc_threshold: \"0,6\" is not a decimal number (OfcConfig)"}},
        EditCase{"threshold_word",
                 "ofc_threshold = 0.6",
                 "ofc_threshold = high",
                 nullptr,
                 {"not a decimal number"}},
        EditCase{"threshold_nan",
                 "ofc_threshold = 0.6",
                 "ofc_threshold = nan",
                 nullptr,
                 {"not a decimal number"}},
        EditCase{"threshold_missing",
                 "ofc_threshold = 0.6",
                 "",
                 nullptr,
                 {"[ofc] ofc_threshold: required key is missing (OfcConfig)"}},
        // Optional additions of [params].
        EditCase{"extras_given",
                 "gpt_api_key = sk-test",
                 "gpt_api_key = sk-test\ninference_threads = 2\ngpt_timeout_seconds = 12.5\n"
                 "gpt_api_base = http://localhost:9/v1\nencoder_model_url = https://h/use.tar.gz\n"
                 "encoder_model_sha256 = abc",
                 [](const Settings& s) {
                   EXPECT_EQ(s.params.inference_threads, 2);
                   EXPECT_DOUBLE_EQ(s.params.gpt_timeout_seconds, 12.5);
                   EXPECT_EQ(s.params.gpt_api_base, "http://localhost:9/v1");
                   EXPECT_EQ(s.params.encoder_model_url, "https://h/use.tar.gz");
                   EXPECT_EQ(s.params.encoder_model_sha256, "abc");
                 },
                 {}},
        EditCase{"batching_given",
                 "gpt_api_key = sk-test",
                 "gpt_api_key = sk-test\nbatch_window_ms = 0.5\nmax_batch_size = 16",
                 [](const Settings& s) {
                   EXPECT_DOUBLE_EQ(s.params.batch_window_ms, 0.5);
                   EXPECT_EQ(s.params.max_batch_size, 16);
                 },
                 {}},
        EditCase{"batching_absent",
                 "gpt_api_key = sk-test",
                 "gpt_api_key = sk-test",
                 [](const Settings& s) {
                   EXPECT_DOUBLE_EQ(s.params.batch_window_ms, 2.0);
                   EXPECT_EQ(s.params.max_batch_size, 8);
                 },
                 {}},
        EditCase{"batch_zero",
                 "gpt_api_key = sk-test",
                 "gpt_api_key = sk-test\nmax_batch_size = 0",
                 nullptr,
                 {"[params] max_batch_size: \"0\" must be between 1 and 256"}},
        EditCase{"window_negative",
                 "gpt_api_key = sk-test",
                 "gpt_api_key = sk-test\nbatch_window_ms = -1",
                 nullptr,
                 {"[params] batch_window_ms: \"-1\" must be between 0 and 1000"}},
        EditCase{"threads_zero",
                 "gpt_api_key = sk-test",
                 "gpt_api_key = sk-test\ninference_threads = 0",
                 nullptr,
                 {"[params] inference_threads: \"0\" must be between 1 and 1024"}},
        EditCase{"timeout_word",
                 "gpt_api_key = sk-test",
                 "gpt_api_key = sk-test\ngpt_timeout_seconds = soon",
                 nullptr,
                 {"[params] gpt_timeout_seconds: \"soon\" is not a decimal number"}},
        // logs_level is checked when serving begins, not here.
        EditCase{"logs_level_unknown_loads",
                 "logs_level = info",
                 "logs_level = verbose",
                 [](const Settings& s) { EXPECT_EQ(s.logging.logs_level, "verbose"); },
                 {}},
        // Keys a record does not declare are ignored.
        EditCase{"unknown_key",
                 "conf = cpu",
                 "conf = cpu\nworkers = 4",
                 [](const Settings& s) { EXPECT_EQ(s.args.conf, "cpu"); },
                 {}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(ConfigFiles, AllFaultsOfOneRecordInOneMessage) {
  std::string text = edited("port = 8080", "port = x");
  text.replace(text.find("ssl = false"), 11, "ssl = maybe");
  text.replace(text.find("conf = cpu\n"), 11, "");
  std::string path = write("config.ini", text);
  try {
    load_settings(path);
    FAIL();
  } catch (const ConfigError& e) {
    EXPECT_EQ(std::string(e.what()), path +
                                         ": [args] port: \"x\" is not a whole number; [args] conf: "
                                         "required key is missing; [args] ssl: \"maybe\" is not a "
                                         "boolean (use 1, t, y, on, yes, true or 0, f, n, off, no, "
                                         "false) (ArgsConfig)");
    EXPECT_EQ(e.record(), "ArgsConfig");
    EXPECT_EQ(e.section(), "args");
    EXPECT_EQ(e.key(), "port");
    EXPECT_EQ(e.value(), "x");
  }
}

// Checks on a converted value: a port outside the TCP range is a settings
// fault like any other, and a key whose value does not convert gets one
// fault, not a second one for its range.
TEST_F(ConfigFiles, RangeChecksFollowConversion) {
  struct Case {
    const char* what;
    std::string from, to;
    std::string message;  // "": loads
  } cases[] = {
      {"highest port", "port = 8080", "port = 65535", ""},
      {"port zero: the system chooses", "port = 8080", "port = 0", ""},
      {"port above the range", "port = 8080", "port = 65536",
       ": [args] port: \"65536\" is not a TCP port (0-65535) (ArgsConfig)"},
      {"negative port", "port = 8080", "port = -1",
       ": [args] port: \"-1\" is not a TCP port (0-65535) (ArgsConfig)"},
      {"port that is no number: one fault", "port = 8080", "port = high",
       ": [args] port: \"high\" is not a whole number (ArgsConfig)"},
      {"time-out that is no number: one fault", "gpt_api_key = sk-test",
       "gpt_api_key = sk-test\ngpt_timeout_seconds = soon",
       ": [params] gpt_timeout_seconds: \"soon\" is not a decimal number (ParamsConfig)"},
      {"time-out out of range", "gpt_api_key = sk-test",
       "gpt_api_key = sk-test\ngpt_timeout_seconds = -2",
       ": [params] gpt_timeout_seconds: \"-2\" must be above 0 (ParamsConfig)"},
      {"threads that are no number: one fault", "gpt_api_key = sk-test",
       "gpt_api_key = sk-test\ninference_threads = 1.5",
       ": [params] inference_threads: \"1.5\" is not a whole number (ParamsConfig)"},
      {"threads out of range", "gpt_api_key = sk-test",
       "gpt_api_key = sk-test\ninference_threads = 1025",
       ": [params] inference_threads: \"1025\" must be between 1 and 1024 (ParamsConfig)"},
      {"drain of a fraction of a second", "gpt_api_key = sk-test",
       "gpt_api_key = sk-test\ndrain_seconds = 2.5", ""},
      {"no queue at all", "gpt_api_key = sk-test", "gpt_api_key = sk-test\nmax_queued_requests = 0",
       ""},
      {"negative drain", "gpt_api_key = sk-test", "gpt_api_key = sk-test\ndrain_seconds = -1",
       ": [params] drain_seconds: \"-1\" must be between 0 and 600 (ParamsConfig)"},
      {"drain that is no number: one fault", "gpt_api_key = sk-test",
       "gpt_api_key = sk-test\ndrain_seconds = 5s",
       ": [params] drain_seconds: \"5s\" is not a decimal number (ParamsConfig)"},
      {"queue bound out of range", "gpt_api_key = sk-test",
       "gpt_api_key = sk-test\nmax_queued_requests = -1",
       ": [params] max_queued_requests: \"-1\" must be between 0 and 1000000 (ParamsConfig)"},
      {"queue bound that is no whole number", "gpt_api_key = sk-test",
       "gpt_api_key = sk-test\nmax_queued_requests = 1e3",
       ": [params] max_queued_requests: \"1e3\" is not a whole number (ParamsConfig)"},
      {"one summary at a time", "gpt_api_key = sk-test",
       "gpt_api_key = sk-test\nmax_concurrent_summaries = 1", ""},
      {"no summary at all is no bound", "gpt_api_key = sk-test",
       "gpt_api_key = sk-test\nmax_concurrent_summaries = 0",
       ": [params] max_concurrent_summaries: \"0\" must be between 1 and 1024 (ParamsConfig)"},
      {"summary bound that is no whole number", "gpt_api_key = sk-test",
       "gpt_api_key = sk-test\nmax_concurrent_summaries = four",
       ": [params] max_concurrent_summaries: \"four\" is not a whole number (ParamsConfig)"},
      {"thread counts given", "gpt_api_key = sk-test",
       "gpt_api_key = sk-test\nio_threads = 64\nworker_threads = 1", ""},
      {"no spare model thread", "gpt_api_key = sk-test",
       "gpt_api_key = sk-test\nspare_model_threads = 0", ""},
      {"spare model threads beyond the bound", "gpt_api_key = sk-test",
       "gpt_api_key = sk-test\nspare_model_threads = 16",
       ": [params] spare_model_threads: \"16\" must be between 0 and 15 (ParamsConfig)"},
      {"no I/O thread", "gpt_api_key = sk-test", "gpt_api_key = sk-test\nio_threads = 0",
       ": [params] io_threads: \"0\" must be between 1 and 64 (ParamsConfig)"},
      {"workers beyond the bound", "gpt_api_key = sk-test",
       "gpt_api_key = sk-test\nworker_threads = 1025",
       ": [params] worker_threads: \"1025\" must be between 1 and 1024 (ParamsConfig)"},
      {"workers that are no whole number: one fault", "gpt_api_key = sk-test",
       "gpt_api_key = sk-test\nworker_threads = 8.0",
       ": [params] worker_threads: \"8.0\" is not a whole number (ParamsConfig)"},
      {"window beyond the bound", "gpt_api_key = sk-test",
       "gpt_api_key = sk-test\nbatch_window_ms = 1000.5",
       ": [params] batch_window_ms: \"1000.5\" must be between 0 and 1000 (ParamsConfig)"},
      {"two range faults in one message", "gpt_api_key = sk-test",
       "gpt_api_key = sk-test\nio_threads = 65\ndrain_seconds = 601",
       ": [params] drain_seconds: \"601\" must be between 0 and 600; [params] io_threads: \"65\" "
       "must be between 1 and 64 (ParamsConfig)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("config.ini", edited(c.from, c.to));
    try {
      load_settings(path);
      EXPECT_EQ(c.message, "") << "no error";
    } catch (const ConfigError& e) {
      EXPECT_EQ(std::string(e.what()), path + c.message);
    }
  }
}

TEST(SettingError, NamesFileSectionKeyAndValue) {
  const ConfigError e =
      setting_error("conf/config.ini", "logging", "logs_path", "/proc/x/server.log",
                    "LoggingConfig", "cannot create the directory");
  EXPECT_EQ(std::string(e.what()),
            "conf/config.ini: [logging] logs_path: \"/proc/x/server.log\": cannot create the "
            "directory (LoggingConfig)");
  EXPECT_EQ(e.file(), "conf/config.ini");
  EXPECT_EQ(e.section(), "logging");
  EXPECT_EQ(e.key(), "logs_path");
  EXPECT_EQ(e.value(), "/proc/x/server.log");
  EXPECT_EQ(e.record(), "LoggingConfig");
}

TEST_F(ConfigFiles, RecordsAreBuiltInOrder) {
  // Both [args] and [ofc] are wrong: [args] is reported.
  std::string text = edited("port = 8080", "port = x");
  text.replace(text.find("ofc_threshold = 0.6"), 19, "ofc_threshold = y");
  try {
    load_settings(write("config.ini", text));
    FAIL();
  } catch (const ConfigError& e) {
    EXPECT_EQ(e.record(), "ArgsConfig");
  }
  // Each missing section in turn, the earlier ones present.
  const std::pair<std::string, std::string> sections[] = {{"params", "ParamsConfig"},
                                                          {"ssl", "SSLConfig"},
                                                          {"logging", "LoggingConfig"},
                                                          {"ofc", "OfcConfig"},
                                                          {"Classes", "ClassesConfig"}};
  for (const auto& [name, record] : sections) {
    std::string t = edited("[" + name + "]", "[" + name + "_gone]");
    try {
      load_settings(write("config.ini", t));
      FAIL() << name;
    } catch (const ConfigError& e) {
      EXPECT_EQ(e.record(), record);
      EXPECT_EQ(e.section(), name);
      EXPECT_NE(std::string(e.what()).find("section [" + name + "] is missing"), std::string::npos);
    }
  }
}

TEST_F(ConfigFiles, MissingConfigFileStopsAtArgs) {
  std::string path = (dir_ / "absent.ini").string();
  try {
    load_settings(path);
    FAIL();
  } catch (const ConfigError& e) {
    EXPECT_EQ(std::string(e.what()), path +
                                         ": section [args] is missing; the file does not exist or "
                                         "cannot be read (ArgsConfig)");
  }
}

TEST_F(ConfigFiles, DefaultSectionFeedsEveryRecord) {
  std::string text = "[DEFAULT]\nbase = /srv/corvanel\n" + kConfig;
  text.replace(text.find("logs_path = logs/server.log"), 27,
               "logs_path = %(base)s/logs/server.log");
  Settings s = load_settings(write("config.ini", text));
  EXPECT_EQ(s.logging.logs_path, "/srv/corvanel/logs/server.log");
}

// ---------------------------------------------------------------------------
TEST(LogsLevel, OnlyTheSixLowerCaseWords) {
  for (const char* ok : {"critical", "error", "warning", "info", "debug", "trace"}) {
    EXPECT_NO_THROW(validate_logs_level(LoggingConfig{"x.log", ok})) << ok;
  }
  for (const char* bad : {"INFO", "Info", "warn", "fatal", "notset", "", "verbose"}) {
    try {
      validate_logs_level(LoggingConfig{"x.log", bad}, "conf/config.ini");
      FAIL() << bad;
    } catch (const ConfigError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("conf/config.ini: [logging] logs_level: \"") + bad +
                    "\" is not one of critical, error, warning, info, debug, "
                    "trace (LoggingConfig)");
    }
  }
}

// ---------------------------------------------------------------------------
// Conversions.
TEST(Conversions, WholeNumbers) {
  const std::pair<std::string, std::optional<long long>> cases[] = {
      {"0", 0},
      {"443", 443},
      {"+443", 443},
      {"-12", -12},
      {"007", 7},
      {"9223372036854775807", 9223372036854775807LL},
      {"-9223372036854775808", std::numeric_limits<long long>::min()},
      {"9223372036854775808", {}},
      {"", {}},
      {"+", {}},
      {"-", {}},
      {"1e3", {}},
      {"1.0", {}},
      {"1_000", {}},
      {"443 ; web", {}},
      {" 443", {}},
      {"0x1F", {}},
      {"+-1", {}},
      {"٣", {}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_whole_number(text), expected) << '"' << text << '"';
  }
}

TEST(Conversions, DecimalNumbers) {
  const std::pair<std::string, std::optional<double>> cases[] = {
      {"0.6", 0.6},  {"6e-1", 0.6}, {"6E-1", 0.6},     {"1", 1.0},  {"-0.5", -0.5}, {"+0.5", 0.5},
      {".5", 0.5},   {"5.", 5.0},   {"1.5e+2", 150.0}, {"", {}},    {".", {}},      {"e5", {}},
      {"1e", {}},    {"1e+", {}},   {"0,6", {}},       {"inf", {}}, {"-inf", {}},   {"nan", {}},
      {"1e999", {}}, {"0.6 ", {}},  {"0.6x", {}},      {"+-1", {}}, {"--1", {}},    {"0x1p3", {}},
  };
  for (const auto& [text, expected] : cases) {
    auto got = parse_decimal_number(text);
    ASSERT_EQ(got.has_value(), expected.has_value()) << '"' << text << '"';
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *expected) << text;
    }
  }
}

TEST(Conversions, ExtraIntentsSplitAtEveryComma) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"ambig,ofc", {"ambig", "ofc"}},
      {"ambig, ofc", {"ambig", " ofc"}},
      {"", {""}},
      {"a,,b,", {"a", "", "b", ""}},
  };
  for (const auto& [text, pieces] : cases) {
    EXPECT_EQ(split_extra_intents(text), pieces) << text;
  }
}

// ---------------------------------------------------------------------------
// conf/clients.ini
const std::string kHash = "$2b$12$abcdefghijklmnopqrstuuZ6x4oUZVkYh1M0q2mB1yq0y8Hn5bQ9e";

TEST_F(ConfigFiles, ClientsTable) {
  UserTable users = load_user_config(write(
      "clients.ini",
      "[alice]\nusername = alice\npassword = " + kHash +
          "\nenabled = TRUE\ntoken_duration = 30\n"
          "[bob]\nusername = bob\npassword = x\nenabled = off\ntoken_duration = not a number\n"));
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users.at("alice").username, "alice");
  EXPECT_EQ(users.at("alice").password, kHash);
  EXPECT_TRUE(users.at("alice").enabled);
  EXPECT_EQ(users.at("alice").access_token_expire_minutes, "30");
  EXPECT_FALSE(users.at("bob").enabled);
  // Not checked here: it stays text until a token is asked for.
  EXPECT_EQ(users.at("bob").access_token_expire_minutes, "not a number");
}

TEST_F(ConfigFiles, ClientsEnabledWords) {
  const std::pair<std::string, std::optional<bool>> cases[] = {
      {"1", true},   {"yes", true},  {"On", true},     {"TRUE", true},  {"0", false},
      {"No", false}, {"off", false}, {"false", false}, {"y", {}},       {"t", {}},
      {"n", {}},     {"f", {}},      {"", {}},         {"enabled", {}},
  };
  for (const auto& [word, expected] : cases) {
    std::string path = write("clients.ini", "[c]\nusername = u\npassword = p\nenabled = " + word +
                                                "\ntoken_duration = 5\n");
    if (expected) {
      EXPECT_EQ(load_user_config(path).at("u").enabled, *expected) << word;
      continue;
    }
    try {
      load_user_config(path);
      FAIL() << word;
    } catch (const ConfigError& e) {
      EXPECT_EQ(e.section(), "c");
      EXPECT_EQ(e.key(), "enabled");
      EXPECT_EQ(e.value(), word);
      EXPECT_NE(std::string(e.what()).find("clients.ini:4: [c] enabled: not a boolean"),
                std::string::npos)
          << e.what();
    }
  }
}

TEST_F(ConfigFiles, ClientsDefaultSectionAppliesToEveryClient) {
  UserTable users = load_user_config(
      write("clients.ini",
            "[DEFAULT]\nenabled = true\ntoken_duration = 60\n"
            "[a]\nusername = a\npassword = p\n"
            "[b]\nusername = b\npassword = p\nenabled = false\ntoken_duration = 0.5\n"));
  EXPECT_TRUE(users.at("a").enabled);
  EXPECT_EQ(users.at("a").access_token_expire_minutes, "60");
  EXPECT_FALSE(users.at("b").enabled);
  EXPECT_EQ(users.at("b").access_token_expire_minutes, "0.5");
}

TEST_F(ConfigFiles, ClientsLaterSectionWithSameUsernameWins) {
  UserTable users = load_user_config(
      write("clients.ini",
            "[first]\nusername = same\npassword = old\nenabled = true\ntoken_duration = 1\n"
            "[second]\nusername = same\npassword = new\nenabled = false\ntoken_duration = 2\n"));
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users.at("same").password, "new");
  EXPECT_FALSE(users.at("same").enabled);
  EXPECT_EQ(users.at("same").access_token_expire_minutes, "2");
}

TEST_F(ConfigFiles, ClientsMissingFileIsEmptyTable) {
  EXPECT_TRUE(load_user_config((dir_ / "absent.ini").string()).empty());
}

TEST_F(ConfigFiles, ClientsMissingKeyStops) {
  for (const char* key : {"username", "password", "enabled", "token_duration"}) {
    std::string text = "[c]\nusername = u\npassword = p\nenabled = 1\ntoken_duration = 5\n";
    size_t at = text.find(std::string(key) + " =");
    text.erase(at, text.find('\n', at) - at + 1);
    try {
      load_user_config(write("clients.ini", text));
      FAIL() << key;
    } catch (const ConfigError& e) {
      EXPECT_EQ(e.section(), "c");
      EXPECT_EQ(e.key(), key);
      EXPECT_NE(std::string(e.what()).find("required key is missing"), std::string::npos);
    }
  }
}

// ---------------------------------------------------------------------------
// Secrets never show in configuration errors: a bad line of a secret key, or a
// line whose key cannot be told in a file or section that holds secrets, is
// reported by file, line, section and key without any of its text.
const std::string kSecret = "Zq7xK2vP9mW4";

std::string lower(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}
const std::string kClient = "[c]\nusername = u\npassword = p\nenabled = 1\ntoken_duration = 5\n";

struct SecretCase {
  const char* what;
  bool clients;      // conf/clients.ini; otherwise conf/config.ini (kConfig edited)
  std::string from;  // config.ini: the line of kConfig to replace
  std::string to;    // config.ini: its replacement; clients.ini: the whole file
  int line;
  std::string section;
  std::string key;  // empty: a line whose key cannot be told
};

TEST_F(ConfigFiles, SecretValuesStayOutOfMessages) {
  const std::string api = "gpt_api_key = sk-test";
  const std::string jwt =
      "jwt_secret_key = 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  const std::string encoder = "encoder_model_path = models/use";
  const SecretCase cases[] = {
      {"signing key given twice", false, jwt, jwt + "\njwt_secret_key = " + kSecret, 17, "params",
       "jwt_secret_key"},
      {"api key holding a lone percent sign", false, api,
       "gpt_api_key = sk-" + kSecret + "%" + kSecret, 14, "params", "gpt_api_key"},
      {"api key holding a reference", false, api,
       "gpt_api_key = " + kSecret + "%(" + kSecret + ")s", 14, "params", "gpt_api_key"},
      {"a key refers to a secret with a bad percent sign", false,
       encoder + "\ncsv_data_output_path = data/predictions.csv\n" + api,
       "expose = %(gpt_api_key)s\ncsv_data_output_path = data/predictions.csv\ngpt_api_key = " +
           kSecret + "%" + kSecret,
       12, "params", "expose"},
      {"signing key line without an equals sign", false, jwt, "jwt_secret_key " + kSecret, 16,
       "params", ""},
      {"api key wrapped onto an unindented line", false, api, "gpt_api_key = sk-\n" + kSecret, 15,
       "params", ""},
      {"value line without a key", false, jwt, "= " + kSecret, 16, "params", ""},
      {"signing key in DEFAULT with a lone percent sign", false, "[args]",
       "[DEFAULT]\njwt_secret_key = " + kSecret + "%" + kSecret + "\n[args]", 2, "args",
       "jwt_secret_key"},
      {"password given twice", true, "", kClient + "password = " + kSecret + "\n", 6, "c",
       "password"},
      {"clear password holding a percent sign", true, "",
       "[c]\nusername = u\npassword = " + kSecret + "%" + kSecret +
           "\nenabled = 1\ntoken_duration = 5\n",
       3, "c", "password"},
      {"hash pasted on a line of its own", true, "",
       "[c]\nusername = u\npassword =\n$2b$12$" + kSecret + "\nenabled = 1\ntoken_duration = 5\n",
       4, "c", ""},
      {"misspelt key given twice", true, "",
       kClient + "pasword = " + kSecret + "\npasword = " + kSecret + "\n", 7, "c", "pasword"},
      {"password before the first section", true, "", "password = " + kSecret + "\n" + kClient, 1,
       "", ""},
      {"password in DEFAULT with a percent sign", true, "",
       "[DEFAULT]\npassword = " + kSecret +
           "%\n[c]\nusername = u\nenabled = 1\ntoken_duration = 5\n",
       2, "c", "password"},
  };
  for (const SecretCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path =
        c.clients ? write("clients.ini", c.to) : write("config.ini", edited(c.from, c.to));
    try {
      if (c.clients) {
        load_user_config(path);
      } else {
        load_settings(path);
      }
      ADD_FAILURE() << "no error";
    } catch (const ConfigError& e) {
      const std::string what = e.what();
      const std::string lower_what = lower(what);
      EXPECT_EQ(what.rfind(path + ":" + std::to_string(c.line) + ": ", 0), 0u) << what;
      if (!c.section.empty()) {
        EXPECT_NE(what.find("[" + c.section + "] "), std::string::npos) << what;
      }
      if (!c.key.empty()) {
        EXPECT_NE(what.find("] " + c.key + ": "), std::string::npos) << what;
      }
      EXPECT_EQ(e.key(), c.key);
      EXPECT_EQ(e.value(), "");
      // Not even lower-cased, as a key name would be.
      std::string leaked;
      for (size_t i = 0; i + 4 <= kSecret.size() && leaked.empty(); ++i) {
        const std::string part = lower(kSecret.substr(i, 4));
        if (lower_what.find(part) != std::string::npos) leaked = part;
      }
      EXPECT_EQ(leaked, "") << what;
    }
  }
}

}  // namespace
}  // namespace corvanel
