// conf/intent_models.ini at start-up: read once, each fault stopping the
// start at the step that needs the key, and a training table without its
// "label" column refused at start-up rather than on every request.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/http_client.h"
#include "support/service_process.h"

namespace corvanel::testing {
namespace {

namespace fs = std::filesystem;

const std::string kData = CORVANEL_TEST_DATA;

// A classifier section over the keyword fixture.
std::string classifier_keys() {
  return "path = " + kData +
         "/models/intent_keywords\nclasses = salutation,paiement,autre\n"
         "max_length = 16\n";
}

std::map<std::string, std::string> config_with(int port, const std::string& intent_model,
                                               bool ofc) {
  auto config = base_config(port);
  std::string& args = config["args"];
  args.replace(args.find("intent_model ="), 14, "intent_model = " + intent_model);
  if (ofc) args.replace(args.find("ofc = false"), 11, "ofc = true");
  std::string& params = config["params"];
  params.replace(params.find("encoder_model_path = models/encoder"), 35,
                 "encoder_model_path = " + kData + "/encoder/use_fixture");
  return config;
}

// Each fault of the model file stops start-up where the step that needs it
// runs: the classifiers (before the prediction log is created) or the
// listing for /infos (after it).
TEST(IntentModelsStartup, FaultsStopStartUpAtTheStepThatNeedsTheKey) {
  struct Case {
    std::string what;
    std::string intent_model;
    std::string file;
    std::string reason;
    bool prediction_log_created;  // the fault surfaced after step "prediction log"
  };
  const std::vector<Case> cases = {
      {"inactive section without classes, all models loaded", "",
       "[banque]\n" + classifier_keys() +
           "activation = true\n[autre]\npath = x\nmax_length = 8\n"
           "activation = false\n",
       "conf/intent_models.ini: [autre] classes: required key is missing", false},
      {"other section without classes, one model chosen: the listing stops", "banque",
       "[banque]\n" + classifier_keys() +
           "activation = true\n[autre]\npath = x\nmax_length = 8\n"
           "activation = false\n",
       "conf/intent_models.ini: [autre] classes: required key is missing", true},
      {"other section with a bad activation, one model chosen", "banque",
       "[banque]\n" + classifier_keys() +
           "activation = true\n[autre]\nclasses = a\n"
           "activation = peut-etre\n",
       "conf/intent_models.ini:8: [autre] activation: not a boolean", true},
      {"chosen model without section", "absent", "[banque]\n" + classifier_keys(),
       "conf/config.ini: [args] intent_model: \"absent\": Model 'absent' not found in the "
       "configuration file. (no section of that name in conf/intent_models.ini)",
       false},
      {"a line that is no key", "", "[banque]\njuste du texte\n",
       "conf/intent_models.ini:2: [banque]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServiceProcess service(config_with(free_port(), c.intent_model, false));
    service.write("conf/intent_models.ini", c.file);
    service.start();
    EXPECT_FALSE(service.wait_listening());
    EXPECT_NE(service.wait_exit(), 0);
    EXPECT_NE(service.output().find(c.reason), std::string::npos) << service.output();
    EXPECT_EQ(fs::exists(service.dir() / "data/predictions.csv"), c.prediction_log_created);
  }
}

// A calibration file beside a classifier that cannot serve stops start-up,
// naming the model, the file and the member; without one the classifier
// starts at temperature 1, and the log says so.
TEST(IntentModelsStartup, CalibrationFileIsReadAtStartUp) {
  struct Case {
    std::string what;
    std::string calibration;  // empty: no file
    std::string said;
    bool starts;
  };
  const std::vector<Case> cases = {
      {"no file", "", "Model 'banque': confidences at temperature 1 (no ", true},
      {"a temperature", R"({"temperature": 2.5, "ece_after": 0.02})",
       "Model 'banque': confidences at temperature 2.5 (from ", true},
      {"a text for the temperature", R"({"temperature": "chaud"})",
       "Model 'banque': models/cal/calibration.json: \"temperature\" must be a finite number "
       "above 0, not \"chaud\"",
       false},
      {"not JSON", "temperature: 2", "models/cal/calibration.json is not JSON", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServiceProcess service(config_with(free_port(), "", false));
    fs::create_directories(service.dir() / "models/cal");
    fs::copy_file(kData + "/models/intent_keywords/model.pt",
                  service.dir() / "models/cal/model.pt");
    if (!c.calibration.empty()) service.write("models/cal/calibration.json", c.calibration);
    service.write("conf/intent_models.ini",
                  "[banque]\npath = models/cal\nclasses = salutation,paiement,autre\n"
                  "max_length = 16\nactivation = true\n");
    service.start();
    EXPECT_EQ(service.wait_listening(), c.starts) << service.output();
    if (!c.starts) {
      EXPECT_NE(service.wait_exit(), 0);
    }
    const std::string said = c.starts ? service.log() : service.output();
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
}

TEST(IntentModelsStartup, TableWithoutLabelColumnIsRefusedAtStartUp) {
  const int port = free_port();
  auto config = config_with(port, "banque", true);
  config["ofc"] = "ofc_threshold = 0.6\n";
  ServiceProcess service(config);
  const std::string table = kData + "/encoder/sans_label.csv";
  service.write("conf/intent_models.ini", "[banque]\n" + classifier_keys() +
                                              "activation = true\ntrain_data = " + table + "\n");
  service.start();
  ASSERT_TRUE(service.wait_listening()) << service.output();

  const std::string start_log = service.log();
  const std::string refused =
      " - services.sentence_encoder - ERROR - Error loading data for banque from " + table +
      ": no column named 'label' in " + table + "\n";
  const std::size_t at = start_log.find(refused);
  ASSERT_NE(at, std::string::npos) << start_log;
  EXPECT_LT(at, start_log.find("- Sentence Encoder model loaded successfully."));
  EXPECT_NE(start_log.find("WARNING - No training data available for banque"), std::string::npos)
      << start_log;

  // The model then answers as one without a usable table: no similarity
  // (0.0 is below the threshold: "ofc"), and the request is not a failed
  // read of the table.
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  for (int request = 0; request < 2; ++request) {
    auto r = http_request("POST", base + "/intent/", {"Content-Type: application/json"},
                          R"({"text":"bonjour","model":"banque","client":"c","regex":""})");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"input":"bonjour","result":"ofc"})");
  }
  service.terminate();
  service.wait_exit();
  const std::string log = service.log();
  std::size_t not_found = 0;
  for (std::size_t pos = log.find("ERROR - Embeddings for model banque not found!");
       pos != std::string::npos;
       pos = log.find("ERROR - Embeddings for model banque not found!", pos + 1))
    ++not_found;
  EXPECT_EQ(not_found, 2u) << log;
  EXPECT_EQ(log.find("Error calculating similarity"), std::string::npos) << log;
  EXPECT_EQ(log.find(refused, at + 1), std::string::npos) << log;  // refused once
}

}  // namespace
}  // namespace corvanel::testing
