// Operators' faults found at start-up: settings that stop it with a message
// naming file, section, key and value (in the log file too once logging is
// set up), and client records that it reports while still starting.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "services/authentification.h"
#include "support/service_process.h"

namespace corvanel::testing {
namespace {

// The log line that holds `text`, or "" when none does.
std::string line_with(const std::string& log, const std::string& text) {
  // std::getline drops the newline, so `text` has to lie within one line. The first match wins.
  // The "" for no match lets a caller search the result straight away: a find in "" gives npos, so
  // a missing line fails the same expectation as a wrong one.
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.find(text) != std::string::npos) return line;
  return "";
}

// Each fault stops start-up with its reason on standard error; a fault
// found once logging is set up also leaves the reason in the log file,
// where operators look.
TEST(SettingsChecksTest, FailuresNameTheSetting) {
  // `from` and `to` are the text swapped inside `section`. Where `from` is just the start of a
  // line, `to` ends in another key so that the rest of the old line has somewhere to go: "port = "
  // becomes "port = 70000", and the old port number then follows "unused = " on a line of its own.
  struct Case {
    std::string what, section, from, to;
    std::string reason;  // in the "start-up failed" line
    bool before_model_loading;
    bool in_log_file;
  } cases[] = {
      {"port outside the TCP range", "args", "port = ", "port = 70000\nunused = ",
       "conf/config.ini: [args] port: \"70000\" is not a TCP port (0-65535) "
       "(ArgsConfig)",
       true, false},
      {"log directory that cannot be made", "logging", "logs_path = logs/server.log",
       "logs_path = conf/config.ini/server.log",
       "conf/config.ini: [logging] logs_path: \"conf/config.ini/server.log\": ", true, false},
      {"prediction log that cannot be created", "params",
       "csv_data_output_path = data/predictions.csv",
       "csv_data_output_path = data/missing/predictions.csv",
       "conf/config.ini: [params] csv_data_output_path: "
       "\"data/missing/predictions.csv\": cannot create the prediction log "
       "data/missing/predictions.csv",
       false, true},
      {"intent_model names no section of conf/intent_models.ini", "args",
       "intent_model =", "intent_model = nowhere", "Model 'nowhere' not found", false, true},
      {"redaction pipeline that is not loaded", "params", "tokinizer_model_path = ",
       "redact_predictions = true\nredact_entities_model = fr_absent\ntokinizer_model_path = ",
       "conf/config.ini: [params] redact_entities_model: \"fr_absent\": no named-entity "
       "pipeline 'fr_absent' is loaded",
       false, true},
      {"retention that is negative", "params",
       "tokinizer_model_path = ", "prediction_retention_days = -1\ntokinizer_model_path = ",
       "conf/config.ini: [params] prediction_retention_days: \"-1\" must be between 0 and 36500",
       true, false},
      {"redaction switch that is no boolean", "params",
       "tokinizer_model_path = ", "redact_predictions = sometimes\ntokinizer_model_path = ",
       "conf/config.ini: [params] redact_predictions: \"sometimes\"", true, false},
      {"default vocabulary not installed", "params", "tokinizer_model_path = ",
       "tokinizer_model_path =\nunused = ", "bert-base-multilingual-cased", false, true},
  };
  // Each case gets its own configuration, port and process, so one fault cannot hide another. The
  // checks are EXPECT rather than ASSERT, which lets the remaining cases run after a failure, and
  // SCOPED_TRACE names the case that failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto config = base_config(free_port());
    replace_setting(config, c.section, c.from, c.to);
    ServiceProcess service(config);
    // Written before start(): an empty file has no sections, so the lookup of 'nowhere' has
    // nothing to match.
    service.write("conf/intent_models.ini", "");
    service.start();
    EXPECT_FALSE(service.wait_listening());
    // Start-up must end the process by itself with a failing status; not listening would also be
    // true of a process that hangs.
    EXPECT_NE(service.wait_exit(), 0);
    const std::string output = service.output();
    // Checks two things at once: the reason was printed, and it stands on the same line as the
    // "start-up failed" prefix. The whole output is shown on failure, since line_with gives ""
    // when the reason is absent.
    EXPECT_NE(line_with(output, c.reason).find("corvanel: start-up failed: "), std::string::npos)
        << output;
    // Checked in one direction: true demands that the fault was found before models began to load,
    // while false makes no claim about the loading message.
    if (c.before_model_loading) {
      EXPECT_EQ(output.find("loading intent models"), std::string::npos) << output;
    }
    // Reads the log file instead of standard error and wants the same reason there, on a line at
    // CRITICAL level. For cases with false, the log file is not looked at.
    if (c.in_log_file) {
      EXPECT_NE(line_with(service.log(), c.reason).find(" - core.logging_config - CRITICAL - "),
                std::string::npos)
          << service.log();
    }
  }
}

TEST(SettingsChecksTest, ClientFaultsAreReportedOnceAtStartUp) {
  const std::string hash = get_password_hash("s3cret pass", 4);
  const std::string clear_password = "clear-text-Pa55word";
  ServiceProcess service(base_config(free_port()));
  // Three records, each with at most one fault the test looks for: alice has none, bob has a
  // token_duration that is no number, and carol has a password that is not a hash. Carol is also
  // disabled, so the test expects the password warning for disabled clients too.
  service.write("conf/clients.ini", "[ok]\nusername = alice\npassword = " + hash +
                                        "\nenabled = true\ntoken_duration = 30\n\n"
                                        "[late]\nusername = bob\npassword = " +
                                        hash +
                                        "\nenabled = true\ntoken_duration = soon\n\n"
                                        "[plain]\nusername = carol\npassword = " +
                                        clear_password +
                                        "\nenabled = false\ntoken_duration = 0.5\n");
  service.start();
  // Faulty client records must not stop start-up. This is an ASSERT because the log checks below
  // mean nothing if the service did not come up.
  ASSERT_TRUE(service.wait_listening()) << service.output();
  // The process is ended and waited for before its log is read, so that nothing is still being
  // written.
  service.terminate();
  service.wait_exit();

  const std::string log = service.log();
  const std::string prefix = " - core.logging_config - WARNING - conf/clients.ini: client ";
  // The message names the client by username ('bob'), not by its section ([late]). The closing
  // newline in the expected text pins the end of the message, so added text after it would fail
  // the test.
  EXPECT_NE(log.find(prefix + "'bob': token_duration: \"soon\" is not a number of minutes; "
                              "its token requests will fail\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(prefix + "'carol': password: not a bcrypt hash ($2a$, $2b$ or $2y$, 60 "
                              "characters); this client cannot log in\n"),
            std::string::npos)
      << log;
  // A valid record must leave no warning. The quotes match the way the warnings print a username.
  EXPECT_EQ(log.find("'alice'"), std::string::npos) << log;
  // A password, or its hash, never reaches the log.
  EXPECT_EQ(log.find(clear_password), std::string::npos);
  // Alice and bob share this hash, so one search covers both records.
  EXPECT_EQ(log.find(hash), std::string::npos);
}

}  // namespace
}  // namespace corvanel::testing
