// A server log that cannot be written under the real binary: the file is
// /dev/full from the start, its directory disappears while serving, or the
// file-size limit stops a line part-way. The service starts, answers every
// endpoint it is asked, writes its prediction rows and stops cleanly on
// SIGTERM; a line that could not be written whole leaves no fragment.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "faults/prediction_rows.h"
#include "support/http_client.h"
#include "support/service_process.h"
#include "support/service_setup.h"

namespace corvanel::testing {
namespace {
namespace fs = std::filesystem;

struct LogFault {
  std::string what;
  std::function<void(const fs::path& dir)> before_start;
  std::function<void(const fs::path& dir, pid_t pid)> while_serving;
  std::function<void(const fs::path& dir, pid_t pid)> undo;
};

const std::vector<LogFault>& log_faults() {
  static const std::vector<LogFault> table = {
      {"the log file is /dev/full from the start",
       [](const fs::path& dir) {
         fs::create_directories(dir / "logs");
         fs::create_symlink("/dev/full", dir / "logs/server.log");
       },
       [](const fs::path&, pid_t) {}, [](const fs::path&, pid_t) {}},
      {"the log directory is removed while serving", [](const fs::path&) {},
       [](const fs::path& dir, pid_t) { fs::remove_all(dir / "logs"); },
       [](const fs::path&, pid_t) {}},
      {"the file-size limit stops a log line part-way", [](const fs::path&) {},
       [](const fs::path& dir, pid_t pid) {
         set_file_size_limit(pid, fs::file_size(dir / "logs/server.log") + 20);
       },
       [](const fs::path&, pid_t pid) { set_file_size_limit(pid, RLIM_INFINITY); }},
  };
  return table;
}

class LogFileFaults : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LogFileFaults, ServiceServesAndLeavesNoFragment) {
  const LogFault& fault = log_faults()[GetParam()];
  const int port = free_port();
  auto config = base_config(port);
  set_setting(config, "args", "save_data", "true");
  ServiceProcess service(config);
  service.write("conf/intent_models.ini", fixture_intent_models());
  fault.before_start(service.dir());
  service.start();
  ASSERT_TRUE(wait_answering(service, port)) << service.output();

  fault.while_serving(service.dir(), service.pid());
  const auto predict = [&](const std::string& text) {
    return http_request("POST", local_url(port, "/intent/"), {"Content-Type: application/json"},
                        R"({"text":")" + text + R"(","model":"banque","client":"c","regex":""})",
                        30);
  };
  const HttpResult during = predict("je veux payer");
  EXPECT_EQ(during.status, 200) << during.body << during.error;
  EXPECT_EQ(http_request("GET", local_url(port, "/nowhere")).status, 404);
  EXPECT_EQ(http_request("POST", local_url(port, "/intent/"), {"Content-Type: application/json"},
                         "{not json")
                .status,
            422);
  fault.undo(service.dir(), service.pid());
  const HttpResult after = predict("je veux payer demain");
  EXPECT_EQ(after.status, 200) << after.body << after.error;
  EXPECT_TRUE(service.alive());

  EXPECT_EQ(prediction_texts(read_text_file(service.dir() / "data/predictions.csv")).size(), 2u);
  service.terminate();
  EXPECT_EQ(service.wait_exit(), 0) << service.output();

  // Whatever reached the log file is whole lines: a line cut by the failed
  // write is not left for the next one to be glued onto.
  const fs::path log_path = service.dir() / "logs/server.log";
  if (fs::is_regular_file(log_path)) {
    const std::regex line_start(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} - .*)");
    std::istringstream lines(read_text_file(log_path));
    for (std::string line; std::getline(lines, line);)
      EXPECT_TRUE(std::regex_match(line, line_start)) << "not a whole log line: " << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, LogFileFaults,
                         ::testing::Range<std::size_t>(0, log_faults().size()),
                         [](const auto& case_info) {
                           std::string name;
                           for (char c : log_faults()[case_info.param].what)
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return name;
                         });

}  // namespace
}  // namespace corvanel::testing
