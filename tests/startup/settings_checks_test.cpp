// Operators' faults found at start-up: settings that stop it with a message
// naming file, section, key and value, and client records that it reports
// while still starting.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "services/authentification.h"
#include "support/service_process.h"

namespace corvanel::testing {
namespace {

TEST(SettingsChecksTest, FailuresNameTheSetting) {
  struct Case {
    std::string what, section, from, to;
    std::string message;  // the start of the reason
    bool before_model_loading;
  } cases[] = {
      {"port outside the TCP range", "args", "port = ", "port = 70000\nunused = ",
       "conf/config.ini: [args] port: \"70000\" is not a TCP port (0-65535) (ArgsConfig)", true},
      {"log directory that cannot be made", "logging", "logs_path = logs/server.log",
       "logs_path = conf/config.ini/server.log",
       "conf/config.ini: [logging] logs_path: \"conf/config.ini/server.log\": ", true},
      {"prediction log that cannot be created", "params",
       "csv_data_output_path = data/predictions.csv",
       "csv_data_output_path = data/missing/predictions.csv",
       "conf/config.ini: [params] csv_data_output_path: \"data/missing/predictions.csv\": "
       "cannot create the prediction log data/missing/predictions.csv",
       false},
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
    const std::string output = service.output();
    EXPECT_NE(output.find("corvanel: start-up failed: " + c.message), std::string::npos) << output;
    if (c.before_model_loading) {
      EXPECT_EQ(output.find("loading intent models"), std::string::npos) << output;
    }
  }
}

TEST(SettingsChecksTest, ClientFaultsAreReportedOnceAtStartUp) {
  const std::string hash = get_password_hash("s3cret pass", 4);
  const std::string clear_password = "clear-text-Pa55word";
  ServiceProcess service(base_config(free_port()));
  service.write("conf/clients.ini", "[ok]\nusername = alice\npassword = " + hash +
                                        "\nenabled = true\ntoken_duration = 30\n\n"
                                        "[late]\nusername = bob\npassword = " +
                                        hash +
                                        "\nenabled = true\ntoken_duration = soon\n\n"
                                        "[plain]\nusername = carol\npassword = " +
                                        clear_password +
                                        "\nenabled = false\ntoken_duration = 0.5\n");
  service.start();
  ASSERT_TRUE(service.wait_listening()) << service.output();
  service.terminate();
  service.wait_exit();

  const std::string log = service.log();
  const std::string prefix = " - core.logging_config - WARNING - conf/clients.ini: client ";
  EXPECT_NE(log.find(prefix + "'bob': token_duration: \"soon\" is not a number of minutes; "
                              "its token requests will fail\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(prefix + "'carol': password: not a bcrypt hash ($2a$, $2b$ or $2y$, 60 "
                              "characters); this client cannot log in\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("'alice'"), std::string::npos) << log;
  // A password, or its hash, never reaches the log.
  EXPECT_EQ(log.find(clear_password), std::string::npos);
  EXPECT_EQ(log.find(hash), std::string::npos);
}

}  // namespace
}  // namespace corvanel::testing
