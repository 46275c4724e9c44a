// Replacing the models without a restart: SIGHUP to the running service
// while /intent/ runs in a loop (no request fails, each connection goes
// from the old labels to the new ones and never back), /models and
// /models/{name}/ready before and after, a broken classifier file that
// keeps the serving set, and a client removed from clients.ini that can no
// longer get a token; the prediction log's redaction, which follows the
// pipelines a reload loads.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <boost/json/parse.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "services/sentence_encoder_loading.h"
#include "support/http_client.h"
#include "support/service_process.h"
#include "support/service_setup.h"
#include "support/text_file.h"

namespace corvanel::testing {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

const std::string kData = CORVANEL_TEST_DATA;
const std::string kIntentBody =
    R"({"text":"Bonjour, je veux payer","model":"banque","client":"acme","regex":""})";

std::string intent_models(const std::string& path, const std::string& classes) {
  return "[banque]\npath = " + path + "\nclasses = " + classes +
         "\nmax_length = 16\nactivation = true\n";
}

std::string intent_result(const std::string& base) {
  const HttpResult r =
      http_request("POST", base + "/intent/", {"Content-Type: application/json"}, kIntentBody);
  if (r.status != 200) return "status " + std::to_string(r.status) + " " + r.error + r.body;
  return std::string(json::parse(r.body).at("result").as_string());
}

// Polls until `done` holds (true) or about a minute passes (false).
template <class Done>
bool eventually(Done done) {
  for (int i = 0; i < 600; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class ModelReload : public ::testing::Test {
 protected:
  ModelReload() : port_(free_port()), service_(base_config(port_)) {
    service_.write("conf/intent_models.ini",
                   intent_models(kData + "/models/intent_keywords", "salutation,paiement,autre"));
    service_.write("conf/ner_models.ini", "[ner_models]\nfr_names = " + kData + "/ner/fr_names\n");
    service_.write("conf/clients.ini", client_section("a", "alice", "secret-a", "60") +
                                           client_section("b", "bob", "secret-b", "60"));
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void reload() { ASSERT_EQ(kill(service_.pid(), SIGHUP), 0); }
  // Waits for the outcome line of the `n`th reload.
  bool reloaded(std::size_t n) {
    return eventually([&] {
      return count(service_.log(), "Model reload ok") +
                 count(service_.log(), "Model reload partial") +
                 count(service_.log(), "Model reload failed") >=
             n;
    });
  }
  long token_status(const std::string& user, const std::string& password) {
    return http_request("POST", base() + "/token",
                        {"Content-Type: application/x-www-form-urlencoded"},
                        "username=" + user + "&password=" + password)
        .status;
  }

  int port_;
  ServiceProcess service_;
};

TEST_F(ModelReload, SighupUnderTrafficSwapsTheLabelsWithoutAFailedRequest) {
  service_.start();
  ASSERT_TRUE(service_.wait_listening()) << service_.output();
  ASSERT_EQ(intent_result(base()), "paiement");

  // /models before: the classifier and the pipeline, with the fixture's
  // SHA-256.
  const HttpResult listed = http_request("GET", base() + "/models");
  ASSERT_EQ(listed.status, 200) << listed.body;
  const json::array models = json::parse(listed.body).at("models").as_array();
  ASSERT_EQ(models.size(), 2u) << listed.body;
  const json::object& classifier = models[0].as_object();
  EXPECT_EQ(classifier.at("kind"), "intent_classifier");
  EXPECT_EQ(classifier.at("name"), "banque");
  const std::string file(classifier.at("file").as_string());
  EXPECT_EQ(fs::path(file).filename(), "model.pt");
  EXPECT_EQ(classifier.at("sha256").as_string(), sha256_file_hex(file));
  EXPECT_EQ(classifier.at("labels"), (json::array{"salutation", "paiement", "autre"}));
  EXPECT_TRUE(classifier.at("batches").is_bool());
  const std::string first_load(classifier.at("loaded_at").as_string());
  EXPECT_EQ(first_load.size(), 20u) << first_load;  // 2025-03-14T09:26:53Z
  EXPECT_EQ(first_load.back(), 'Z');
  const json::object& pipeline = models[1].as_object();
  EXPECT_EQ(pipeline.at("kind"), "entity_pipeline");
  EXPECT_EQ(pipeline.at("name"), "fr_names");
  EXPECT_EQ(pipeline.at("sha256").as_string(),
            sha256_file_hex(kData + "/ner/fr_names/patterns.jsonl"));
  EXPECT_EQ(pipeline.at("batches"), false);
  for (const std::string name : {"banque", "fr_names"}) {
    const HttpResult ready = http_request("GET", base() + "/models/" + name + "/ready");
    EXPECT_EQ(ready.status, 200) << name;
    EXPECT_EQ(ready.body, R"({"status":"ready"})");
  }
  const HttpResult unknown = http_request("GET", base() + "/models/inconnu/ready");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, R"({"detail":"The requested model 'inconnu' does not exist."})");

  // Traffic on two connections' worth of threads while the set is swapped.
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::vector<std::string> faults[2];
  std::vector<std::thread> loops;
  for (int t = 0; t < 2; ++t)
    loops.emplace_back([&, t] {
      bool swapped = false;
      while (!stop.load()) {
        const std::string result = intent_result(base());
        ++sent;
        if (result == "reglement") {
          swapped = true;
        } else if (result != "paiement" || swapped) {
          faults[t].push_back(result);  // a failure, or the old labels after the new
        }
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  service_.write("conf/intent_models.ini",
                 intent_models(kData + "/models/intent_keywords", "salutation,reglement,autre"));
  reload();
  reload();  // a second signal at once: never two reloads at once
  const bool swapped = eventually([&] { return intent_result(base()) == "reglement"; });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop = true;
  for (auto& loop : loops) loop.join();
  ASSERT_TRUE(swapped) << service_.log();
  EXPECT_GT(sent.load(), 0);
  EXPECT_EQ(faults[0], std::vector<std::string>{});
  EXPECT_EQ(faults[1], std::vector<std::string>{});

  ASSERT_TRUE(reloaded(1)) << service_.log();
  const std::string log = service_.log();
  EXPECT_NE(log.find("conf/config.ini is not read again; a change to it needs a restart"),
            std::string::npos)
      << log;
  // One reload at a time: each start line is followed by its outcome
  // before the next start.
  const std::string start = "Model reload: reading conf/clients.ini";
  const std::size_t first_start = log.find(start);
  const std::size_t first_outcome = log.find("Model reload ok", first_start);
  ASSERT_NE(first_outcome, std::string::npos) << log;
  const std::size_t second_start = log.find(start, first_start + 1);
  if (second_start != std::string::npos) {
    EXPECT_GT(second_start, first_outcome) << log;
  }

  // /models after: the new labels, a later (or equal) load time.
  const json::object after =
      json::parse(http_request("GET", base() + "/models").body).at("models").at(0).as_object();
  EXPECT_EQ(after.at("labels"), (json::array{"salutation", "reglement", "autre"}));
  EXPECT_GE(std::string(after.at("loaded_at").as_string()), first_load);
  // /infos tells the set that serves.
  EXPECT_NE(http_request("GET", base() + "/infos").body.find("reglement"), std::string::npos);

  const std::string metrics = http_request("GET", base() + "/metrics").body;
  EXPECT_NE(metrics.find("corvanel_model_reloads_total{outcome=\"ok\"} "), std::string::npos);
  EXPECT_NE(metrics.find("corvanel_model_reloads_total{outcome=\"failed\"} 0"), std::string::npos)
      << metrics;
  EXPECT_NE(
      metrics.find("corvanel_model_info{kind=\"intent_classifier\",model=\"banque\",sha256=\"" +
                   sha256_file_hex(file) + "\"} 1"),
      std::string::npos)
      << metrics;
}

TEST_F(ModelReload, ABrokenClassifierKeepsTheServingOneAndARemovedClientGetsNoToken) {
  service_.start();
  ASSERT_TRUE(service_.wait_listening()) << service_.output();
  EXPECT_EQ(token_status("bob", "secret-b"), 200);

  const fs::path broken = service_.dir() / "models" / "broken";
  fs::create_directories(broken);
  service_.write("models/broken/model.pt", "not a TorchScript archive");
  service_.write("conf/intent_models.ini",
                 intent_models(broken.string(), "salutation,reglement,autre"));
  service_.write("conf/clients.ini", client_section("a", "alice", "secret-a", "60"));
  reload();
  ASSERT_TRUE(reloaded(1)) << service_.log();

  const std::string log = service_.log();
  const std::size_t kept = log.find("Model reload: intent models kept as they were: ");
  ASSERT_NE(kept, std::string::npos) << log;
  EXPECT_NE(log.substr(kept, log.find('\n', kept) - kept).find(broken.string()), std::string::npos)
      << log;
  EXPECT_NE(log.find("Model reload partial"), std::string::npos) << log;

  // The old classifier answers with the old labels.
  EXPECT_EQ(intent_result(base()), "paiement");
  EXPECT_EQ(http_request("GET", base() + "/models/banque/ready").status, 200);
  // The client table did swap.
  EXPECT_EQ(token_status("bob", "secret-b"), 401);
  EXPECT_EQ(token_status("alice", "secret-a"), 200);
  const std::string metrics = http_request("GET", base() + "/metrics").body;
  EXPECT_NE(metrics.find("corvanel_model_reloads_total{outcome=\"partial\"} 1"), std::string::npos)
      << metrics;
}

// The pipeline that redacts the prediction log is the reloaded one: a
// reload that changes its rules changes the next row written, and a
// reload whose pipelines lack it keeps the pipeline set that serves.
TEST(ModelReloadRedaction, TheNextRowIsRedactedWithTheReloadedPipeline) {
  const int port = free_port();
  auto config = base_config(port);
  set_setting(config, "args", "save_data", "true");
  set_setting(config, "params", "redact_predictions", "true");
  set_setting(config, "params", "redact_entities_model", "fr_names");
  ServiceProcess service(config);
  fs::copy(kData + "/ner/fr_names", service.dir() / "names", fs::copy_options::recursive);
  const std::string pipelines =
      "[ner_models]\nfr_names = " + (service.dir() / "names").string() + "\n";
  service.write("conf/ner_models.ini", pipelines);
  service.write("conf/intent_models.ini",
                intent_models(kData + "/models/intent_keywords", "salutation,paiement,autre"));
  service.start();
  ASSERT_TRUE(service.wait_listening()) << service.output();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  // The text field of the last row of the prediction log, after one more
  // /intent/ request.
  const auto logged = [&] {
    const HttpResult r =
        http_request("POST", base + "/intent/", {"Content-Type: application/json"},
                     R"({"text":"Bonjour je suis Claire Martin","model":"banque","client":"acme",)"
                     R"("regex":""})");
    if (r.status != 200) return "status " + std::to_string(r.status) + " " + r.body;
    std::string log = read_text_file(service.dir() / "data/predictions.csv");
    log.resize(log.size() - 2);  // the last CR LF
    const std::string row = log.substr(log.rfind("\r\n") + 2);
    const std::size_t text = row.find(',', row.find(',') + 1) + 1;
    return row.substr(text, row.find(',', text) - text);
  };
  const auto reloads = [&](const std::string& outcome) {
    return count(service.log(), "Model reload " + outcome);
  };
  EXPECT_EQ(logged(), "je suis claire <per>");  // normalised: "bonjour" goes

  // The pipeline's rules change on disk: "claire martin" is one name.
  std::ofstream(service.dir() / "names/patterns.jsonl", std::ios::app)
      << "{\"label\": \"PER\", \"pattern\": \"claire martin\"}\n";
  ASSERT_EQ(kill(service.pid(), SIGHUP), 0);
  ASSERT_TRUE(eventually([&] { return reloads("ok") == 1; })) << service.log();
  EXPECT_EQ(logged(), "je suis <per>");
  // No request holds the start-up set any more: the reloader sees it freed.
  EXPECT_TRUE(eventually([&] {
    return count(service.log(), "the models replaced are freed, no request holds them") == 1;
  })) << service.log();

  // A pipeline list without it: the pipeline set serving stays, and says why.
  service.write("conf/ner_models.ini", "[ner_models]\n");
  ASSERT_EQ(kill(service.pid(), SIGHUP), 0);
  ASSERT_TRUE(eventually([&] { return reloads("partial") == 1; })) << service.log();
  EXPECT_NE(service.log().find("Model reload: named-entity pipelines kept as they were: "
                               "conf/config.ini: [params] redact_entities_model: \"fr_names\": "
                               "no named-entity pipeline 'fr_names' is loaded"),
            std::string::npos)
      << service.log();
  EXPECT_EQ(logged(), "je suis <per>");
  const json::array models =
      json::parse(http_request("GET", base + "/models").body).at("models").as_array();
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[1].at("name"), "fr_names");
}

// In the out-of-context mode the training tables are read again and
// embedded with the encoder already loaded (config.ini's, not reloaded).
TEST(ModelReloadOfc, TrainingTablesAreReadAgainWithTheLoadedEncoder) {
  const int port = free_port();
  auto config = base_config(port);
  set_setting(config, "args", "ofc", "true");
  set_setting(config, "params", "encoder_model_path", kData + "/encoder/use_fixture");
  ServiceProcess service(config);
  const auto with_table = [&](const std::string& table) {
    return intent_models(kData + "/models/intent_keywords", "salutation,paiement,autre") +
           "train_data = " + table + "\n";
  };
  service.write("conf/intent_models.ini", with_table(kData + "/encoder/banque.csv"));
  service.start();
  ASSERT_TRUE(service.wait_listening()) << service.output();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const auto bonjour = [&] {
    return http_request("POST", base + "/intent/", {"Content-Type: application/json"},
                        R"({"text":"bonjour","model":"banque","client":"acme","regex":""})")
        .body;
  };
  // The fixture encoder finds "bonjour" of the first table too far.
  ASSERT_EQ(bonjour(), R"({"input":"bonjour","result":"ofc"})");

  // The same sentence, now labelled with an extra intent.
  service.write("data/table.csv", "text;label\nbonjour;ambig\n");
  service.write("conf/intent_models.ini", with_table((service.dir() / "data/table.csv").string()));
  ASSERT_EQ(kill(service.pid(), SIGHUP), 0);
  EXPECT_TRUE(eventually([&] { return bonjour() == R"({"input":"bonjour","result":"ambig"})"; }))
      << service.log();
  const std::string log = service.log();
  EXPECT_NE(log.find("Model reload ok"), std::string::npos) << log;
  const json::array models =
      json::parse(http_request("GET", base + "/models").body).at("models").as_array();
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[1].at("kind"), "sentence_encoder");
  EXPECT_EQ(models[1].at("file").as_string(), kData + "/encoder/use_fixture/model.pt");
}

}  // namespace
}  // namespace corvanel::testing
