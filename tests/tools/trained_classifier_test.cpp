// A classifier trained from the small example folder of tests/data by
// tools/model_kit/train_intents.py is loaded by the service and answers
// over HTTP; its evaluation report (tools/evaluate) renders in headless
// Chromium with the confusion matrix and the tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/http_client.h"
#include "support/service_process.h"
#include "support/service_setup.h"

namespace corvanel::testing {
namespace {

namespace fs = std::filesystem;

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Trains the small folder once for the whole program (seconds: a tiny
// model, one thread) into a temporary directory.
class TrainedClassifierTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ =
        new fs::path(fs::temp_directory_path() / ("corvanel-trained-" + std::to_string(getpid())));
    fs::remove_all(*dir_);
    const std::string command =
        "/usr/bin/python3 tools/model_kit/train_intents.py " + std::string(CORVANEL_TEST_DATA) +
        "/intents_small " + (*dir_ / "small").string() +
        " --name small --size tiny --no-dictionary --encoder " + (*dir_ / "no-encoder").string() +
        " > " + (*dir_ / "train.log").string() + " 2>&1";
    fs::create_directories(*dir_);
    status_ = std::system(command.c_str());
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
  }
  static fs::path* dir_;
  static int status_;
};
fs::path* TrainedClassifierTest::dir_ = nullptr;
int TrainedClassifierTest::status_ = -1;

TEST_F(TrainedClassifierTest, ServiceLoadsItAndAnswersWithItsIntents) {
  ASSERT_EQ(status_, 0) << run("cat " + (*dir_ / "train.log").string());
  const int port = free_port();
  ServiceProcess service(base_config(port));
  // The section the trainer wrote, as an operator copies it.
  service.write("conf/intent_models.ini",
                run("cat " + (*dir_ / "small" / "intent_models.ini").string()));
  service.start();
  ASSERT_TRUE(wait_started(service)) << service.output();

  const auto infos = http_request("GET", local_url(port, "/infos"));
  EXPECT_NE(infos.body.find(R"("classes":["livraison","paiement","salutation"])"),
            std::string::npos)
      << infos.body;
  // Training utterances: a tiny model still learns what it was shown.
  for (const auto& [text, intent] : {std::pair{"je veux payer ma facture", "paiement"},
                                     std::pair{"où est mon colis", "livraison"}}) {
    const auto reply =
        http_request("POST", local_url(port, "/intent/"), {"Content-Type: application/json"},
                     std::string(R"({"text":")") + text +
                         R"(","model":"small","client":"t","regex":"",)"
                         R"("ranking":3})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto body = boost::json::parse(reply.body).as_object();
    EXPECT_EQ(body.at("result").as_string(), intent) << reply.body;
    EXPECT_EQ(body.at("ranking").as_array().size(), 3u) << reply.body;
  }
}

// tools/evaluate through the running service gives the figures it gives on
// the model directory (the same normalisation, tokenizer and classifier),
// and scores what /values reads, listing the value the file writes wrong.
TEST_F(TrainedClassifierTest, ServiceReportMatchesTheDirectoryAndScoresValues) {
  ASSERT_EQ(status_, 0) << run("cat " + (*dir_ / "train.log").string());
  const int port = free_port();
  ServiceProcess service(base_config(port));
  service.write("conf/intent_models.ini",
                run("cat " + (*dir_ / "small" / "intent_models.ini").string()));
  service.start();
  ASSERT_TRUE(wait_started(service)) << service.output();
  const std::string data = CORVANEL_TEST_DATA;
  const fs::path by_service = *dir_ / "by-service";
  const fs::path by_directory = *dir_ / "by-directory";
  ASSERT_EQ(std::system(("tools/evaluate --labelled " + data + "/intents_small --url " +
                         local_url(port, "") + " --model small --values " + data +
                         "/values_small.tsv --out " + by_service.string() + " > /dev/null")
                            .c_str()),
            0);
  ASSERT_EQ(
      std::system(("tools/evaluate --labelled " + data + "/intents_small --model-dir " +
                   (*dir_ / "small").string() + " --out " + by_directory.string() + " > /dev/null")
                      .c_str()),
      0);
  const auto service_report =
      boost::json::parse(run("cat " + (by_service / "report.json").string())).as_object();
  const auto directory_report =
      boost::json::parse(run("cat " + (by_directory / "report.json").string())).as_object();
  EXPECT_EQ(service_report.at("confusion_matrix"), directory_report.at("confusion_matrix"));
  EXPECT_EQ(service_report.at("accuracy"), directory_report.at("accuracy"));

  const auto& values = service_report.at("values").as_object();
  EXPECT_EQ(values.at("utterances").as_int64(), 5);
  for (const char* type : {"phone", "amount", "percent"})
    EXPECT_EQ(values.at("per_type").at(type).at("recall").as_double(), 1.0) << type;
  bool listed = false;
  for (const auto& miss : values.at("misses").as_array())
    if (miss.at("line").as_int64() == 7) {
      listed = true;
      EXPECT_EQ(miss.at("missed").as_array().at(0).as_string(), "email:claire@free.fr");
    }
  EXPECT_TRUE(listed) << values;
  const std::string page = run("cat " + (by_service / "report.html").string());
  EXPECT_NE(page.find("<table id=\"values-misses\""), std::string::npos);
}

TEST_F(TrainedClassifierTest, ReportShowsTheMatrixAndTablesInChromium) {
  if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed";
  ASSERT_EQ(status_, 0) << run("cat " + (*dir_ / "train.log").string());
  const fs::path report = *dir_ / "report";
  ASSERT_EQ(std::system(("tools/evaluate --labelled " + std::string(CORVANEL_TEST_DATA) +
                         "/intents_small --model-dir " + (*dir_ / "small").string() + " --out " +
                         report.string() + " > /dev/null")
                            .c_str()),
            0);
  const std::string profile = (*dir_ / "chromium").string();
  const std::string dom =
      run("timeout 90 /usr/bin/chromium --headless --no-sandbox --disable-gpu --no-first-run "
          "--disable-background-networking --disable-component-update --disable-sync "
          "--user-data-dir=" +
          profile + " --dump-dom 'file://" + (report / "report.html").string() + "' 2>/dev/null");
  // The heat map is an inline SVG inside its block; the tables have rows.
  const auto matrix = dom.find("id=\"confusion-matrix\"");
  ASSERT_NE(matrix, std::string::npos) << dom.substr(0, 500);
  EXPECT_EQ(dom.find("<svg", matrix), dom.find('>', matrix) + 1);
  for (const char* table : {"per-intent", "wrong-predictions", "confused-pairs", "ofc-sweep-table",
                            "margin-sweep-table"})
    EXPECT_NE(dom.find(std::string("<table id=\"") + table + "\""), std::string::npos) << table;
  for (const char* cell :
       {"<td>livraison</td>", "<td>macro average</td>", "reliability", "confidence-histogram"})
    EXPECT_NE(dom.find(cell), std::string::npos) << cell;
}

}  // namespace
}  // namespace corvanel::testing
