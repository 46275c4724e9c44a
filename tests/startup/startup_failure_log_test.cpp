// A start-up that fails once logging is set up leaves its reason in the
// log file, where operators look, not only on standard error.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "support/service_process.h"

namespace corvanel::testing {
namespace {

// The log line that holds `text`, or "" when none does.
std::string line_with(const std::string& log, const std::string& text) {
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.find(text) != std::string::npos) return line;
  return "";
}

TEST(StartupFailureLogTest, ReasonIsWrittenToTheLogFile) {
  struct Case {
    std::string what, section, from, to, reason;
  } cases[] = {
      {"intent_model names no section of conf/intent_models.ini", "args",
       "intent_model =", "intent_model = nowhere", "Model 'nowhere' not found"},
      {"default vocabulary not installed", "params", "tokinizer_model_path = ",
       "tokinizer_model_path =\nunused = ", "bert-base-multilingual-cased"},
      {"prediction log cannot be created", "params", "csv_data_output_path = data/predictions.csv",
       "csv_data_output_path = data/missing/predictions.csv",
       "cannot create the prediction log data/missing/predictions.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto config = base_config(free_port());
    replace_setting(config, c.section, c.from, c.to);
    ServiceProcess service(config);
    service.write("conf/intent_models.ini", "");
    service.start();
    EXPECT_FALSE(service.wait_listening());
    EXPECT_NE(service.wait_exit(), 0);
    EXPECT_NE(service.output().find(c.reason), std::string::npos) << service.output();
    const std::string line = line_with(service.log(), c.reason);
    EXPECT_NE(line.find(" - core.logging_config - CRITICAL - "), std::string::npos)
        << service.log();
  }
}

}  // namespace
}  // namespace corvanel::testing
