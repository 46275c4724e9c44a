// The prediction log failing under the real binary while it serves: its
// directory removed or not writable, the file replaced, the disk full, the
// file-size limit reached within a row. The /intent/ request then gets 500
// and no reply, the service stays up, rows land again once the place is
// writable, and the file never holds a partial row.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "faults/prediction_rows.h"
#include "support/http_client.h"
#include "support/service_process.h"
#include "support/service_setup.h"
#include "utils/text.h"

namespace corvanel::testing {
namespace {
namespace fs = std::filesystem;

// One way of making the log unwritable and of undoing it. `dir` is the
// service's working directory; the log is dir/data/predictions.csv.
struct Breakage {
  std::string what;
  // Makes the log unwritable; returns a reason to skip the case, or "".
  std::function<std::string(const fs::path& dir, pid_t pid)> apply;
  std::function<void(const fs::path& dir, pid_t pid)> undo;
  bool file_lost = false;  // the rows written before are gone with it
  bool logged = true;      // the failure reaches the log (not when no file can grow)
};

// True when this process may write into a directory whose permission bits
// forbid it (it runs as root or with CAP_DAC_OVERRIDE).
bool permissions_are_bypassed(const fs::path& dir) {
  const fs::path probe = dir / "probe";
  const bool written = static_cast<bool>(std::ofstream(probe));
  fs::remove(probe);
  return written;
}

const std::vector<Breakage>& breakages() {
  static const std::vector<Breakage> table = {
      {"directory removed",
       [](const fs::path& dir, pid_t) {
         fs::remove_all(dir / "data");
         return std::string();
       },
       [](const fs::path& dir, pid_t) { fs::create_directories(dir / "data"); }, true},
      {"directory and file not writable (permission bits)",
       [](const fs::path& dir, pid_t) {
         fs::permissions(dir / "data/predictions.csv", fs::perms::owner_read);
         fs::permissions(dir / "data", fs::perms::owner_read | fs::perms::owner_exec);
         if (permissions_are_bypassed(dir / "data"))
           return std::string(
               "the tests run with the right to override permission bits (root), so they "
               "cannot make the log unwritable this way; the other rows make it unwritable "
               "by other means");
         return std::string();
       },
       [](const fs::path& dir, pid_t) {
         fs::permissions(dir / "data", fs::perms::owner_all);
         fs::permissions(dir / "data/predictions.csv",
                         fs::perms::owner_read | fs::perms::owner_write);
       }},
      {"directory replaced by a plain file",
       [](const fs::path& dir, pid_t) {
         fs::rename(dir / "data", dir / "data.away");
         std::ofstream(dir / "data") << "not a directory\n";
         return std::string();
       },
       [](const fs::path& dir, pid_t) {
         fs::remove(dir / "data");
         fs::rename(dir / "data.away", dir / "data");
       }},
      {"file replaced by a directory",
       [](const fs::path& dir, pid_t) {
         fs::rename(dir / "data/predictions.csv", dir / "data/predictions.away");
         fs::create_directory(dir / "data/predictions.csv");
         return std::string();
       },
       [](const fs::path& dir, pid_t) {
         fs::remove(dir / "data/predictions.csv");
         fs::rename(dir / "data/predictions.away", dir / "data/predictions.csv");
       }},
      {"disk full (the file is /dev/full)",
       [](const fs::path& dir, pid_t) {
         fs::rename(dir / "data/predictions.csv", dir / "data/predictions.away");
         fs::create_symlink("/dev/full", dir / "data/predictions.csv");
         return std::string();
       },
       [](const fs::path& dir, pid_t) {
         fs::remove(dir / "data/predictions.csv");
         fs::rename(dir / "data/predictions.away", dir / "data/predictions.csv");
       }},
      {"file-size limit reached ten bytes into the row",
       [](const fs::path& dir, pid_t pid) {
         set_file_size_limit(pid, fs::file_size(dir / "data/predictions.csv") + 10);
         return std::string();
       },
       [](const fs::path&, pid_t pid) { set_file_size_limit(pid, RLIM_INFINITY); }, false, false},
  };
  return table;
}

class PredictionLogFaults : public ::testing::TestWithParam<std::size_t> {
 protected:
  PredictionLogFaults() : port_(free_port()), service_(config()) {
    service_.write("conf/intent_models.ini", fixture_intent_models());
  }

  std::map<std::string, std::string> config() const {
    auto sections = base_config(port_);
    set_setting(sections, "args", "save_data", "true");
    return sections;
  }

  HttpResult predict(const std::string& text) {
    return http_request("POST", local_url(port_, "/intent/"), {"Content-Type: application/json"},
                        R"({"text":")" + text + R"(","model":"banque","client":"c","regex":""})",
                        30);
  }

  std::string log_content() const {
    return read_text_file(service_.dir() / "data/predictions.csv");
  }

  int port_;
  ServiceProcess service_;
};

TEST_P(PredictionLogFaults, RequestFailsServiceStaysUpRowsResumeWhole) {
  const Breakage& breakage = breakages()[GetParam()];
  service_.start();
  ASSERT_TRUE(wait_started(service_)) << service_.output();
  const fs::path dir = service_.dir();

  const HttpResult first = predict("Je veux payer ma facture");
  ASSERT_EQ(first.status, 200) << first.body << first.error;

  const std::string skip = breakage.apply(dir, service_.pid());
  if (!skip.empty()) {
    breakage.undo(dir, service_.pid());
    GTEST_SKIP() << skip;
  }
  const HttpResult refused = predict("je veux payer en trois fois");
  breakage.undo(dir, service_.pid());
  EXPECT_EQ(refused.status, 500) << refused.body;
  EXPECT_EQ(refused.body, "Internal Server Error");
  EXPECT_EQ(http_request("GET", local_url(port_, "/infos")).status, 200);
  EXPECT_TRUE(service_.alive());

  const HttpResult later = predict("je veux payer demain");
  EXPECT_EQ(later.status, 200) << later.body;
  const HttpResult last = predict("je veux payer maintenant");
  EXPECT_EQ(last.status, 200) << last.body;

  std::vector<std::string> expected;
  if (!breakage.file_lost) expected.push_back(clean_text("je veux payer ma facture"));
  expected.push_back(clean_text("je veux payer demain"));
  expected.push_back(clean_text("je veux payer maintenant"));
  const std::string content = log_content();
  EXPECT_EQ(prediction_texts(content), expected) << content;
  if (breakage.file_lost) {
    EXPECT_FALSE(content.starts_with(kPredictionHeader)) << "a file made afresh has no header";
  }
  // The failure is logged for operators, naming the log.
  if (breakage.logged) {
    const std::string output = service_.output_with("prediction log");
    EXPECT_NE(output.find("prediction log"), std::string::npos) << output;
  }
}

INSTANTIATE_TEST_SUITE_P(Breakages, PredictionLogFaults,
                         ::testing::Range<std::size_t>(0, breakages().size()),
                         [](const auto& case_info) {
                           std::string name;
                           for (char c : breakages()[case_info.param].what)
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return name;
                         });

}  // namespace
}  // namespace corvanel::testing
