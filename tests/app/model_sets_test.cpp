// The model sets a context serves with, built as start-up builds them and
// replaced by a reload: what depends on the pipelines (the entity
// extractor, the prediction log's redactor and the writer that uses it)
// comes with the new set, and nothing keeps the replaced context or any
// part of its sets once the requests on it have ended.
//
// Fixture pipeline: a copy of tests/data/ner/fr_names, whose rules tag
// "martin" PER; a reload adds "claire martin".
#include "app/model_sets.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/model_reload.h"
#include "core/live_context.h"
#include "core/service_context.h"
#include "services/context_checked_intents.h"
#include "services/datas_manager.h"
#include "services/entities_extraction.h"
#include "services/entities_models.h"
#include "services/intention_prediction.h"
#include "services/prediction_redaction.h"
#include "services/values.h"
#include "support/http_client.h"
#include "support/service_setup.h"
#include "support/test_server.h"
#include "support/text_file.h"

namespace corvanel::testing {
namespace {

namespace fs = std::filesystem;

const std::string kData = CORVANEL_TEST_DATA;
const std::string kUtterance = "bonjour je suis claire martin";

// Each test runs in a working directory of its own holding conf/, as the
// service does: the builders read conf/ from there.
class ModelSets : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("corvanel_sets_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "conf");
    fs::create_directories(dir_ / "data");
    fs::copy(kData + "/ner/fr_names", dir_ / "names", fs::copy_options::recursive);
    write("conf/intent_models.ini", fixture_intent_models());
    write("conf/ner_models.ini", "[ner_models]\nfr_names = " + (dir_ / "names").string() + "\n");
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(home_);
    fs::remove_all(dir_);
  }

  void write(const std::string& relative, const std::string& content) {
    std::ofstream(dir_ / relative) << content;
  }
  void append(const std::string& relative, const std::string& content) {
    std::ofstream(dir_ / relative, std::ios::app) << content;
  }

  // The context as start-up builds it, redaction on with fr_names.
  static std::shared_ptr<const ServiceContext> started() {
    std::shared_ptr<ServiceContext> ctx = make_test_context();
    ctx->params.tokinizer_model_path = kData + "/models/vocab_fr";
    ctx->params.csv_data_output_path = "data/predictions.csv";
    ctx->params.redact_predictions = true;
    ctx->params.redact_entities_model = "fr_names";
    ctx->spoken_values = std::make_shared<const SpokenValues>();
    app::install(app::build_intent_set(*ctx), *ctx);
    app::install(app::build_pipeline_set(*ctx), *ctx);
    return ctx;
  }

  // The text field of each row of the prediction log.
  std::vector<std::string> logged_texts() const {
    std::vector<std::string> texts;
    const std::string log = read_text_file(dir_ / "data/predictions.csv");
    for (std::size_t at = log.find("\r\n"); at != std::string::npos;) {
      const std::size_t end = log.find("\r\n", at + 2);
      if (end == std::string::npos) break;
      const std::string row = log.substr(at + 2, end - at - 2);
      const std::size_t text = row.find(',', row.find(',') + 1) + 1;
      texts.push_back(row.substr(text, row.find(',', text) - text));
      at = end;
    }
    return texts;
  }

  fs::path home_;
  fs::path dir_;
};

// Polls until `done` holds (true) or about a minute passes (false).
template <class Done>
bool eventually(Done done) {
  for (int i = 0; i < 600; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST_F(ModelSets, StartUpSetsHoldTogether) {
  const std::shared_ptr<const ServiceContext> ctx = started();
  ASSERT_NE(ctx->prediction_redactor, nullptr);
  EXPECT_EQ(ctx->data_saver->redactor(), ctx->prediction_redactor);
  EXPECT_EQ(ctx->entities_models_info, std::vector<std::string>{"fr_names"});
  ASSERT_EQ(ctx->loaded_models.size(), 2u);
  EXPECT_EQ(ctx->loaded_models[0].kind, "intent_classifier");
  EXPECT_EQ(ctx->loaded_models[1].kind, "entity_pipeline");
  ASSERT_NE(ctx->context_checked_intents, nullptr);
  EXPECT_EQ(ctx->context_checked_intents->recognise("je veux payer", "banque")->intent, "paiement");
}

// What a reload replaced is freed once nothing serves with it: the test
// lets go of every context it read, as a request does at its end.
TEST_F(ModelSets, AReloadRedactsWithTheNewPipelinesAndFreesTheReplacedSets) {
  const auto live = std::make_shared<LiveContext>(started());
  std::vector<std::pair<std::string, std::weak_ptr<const void>>> replaced;
  {
    const std::shared_ptr<const ServiceContext> first = live->current();
    replaced = {{"context", first},
                {"classifiers", first->intent_model},
                {"answer over the classifiers", first->context_checked_intents},
                {"pipelines", first->entities_models},
                {"entity extractor", first->entity_extraction},
                {"redactor", first->prediction_redactor},
                {"prediction writer", first->data_saver}};
    first->data_saver->save_data(kUtterance, "banque", "salutation", "None");
  }

  append("names/patterns.jsonl", "{\"label\": \"PER\", \"pattern\": \"claire martin\"}\n");
  {
    app::ModelReloader reloader(live);
    reloader.request();
    ASSERT_TRUE(eventually([&] { return reloader.finished() == 1; }));
  }
  {
    const std::shared_ptr<const ServiceContext> next = live->current();
    EXPECT_EQ(next->data_saver->redactor(), next->prediction_redactor);
    next->data_saver->save_data(kUtterance, "banque", "salutation", "None");
  }
  EXPECT_EQ(logged_texts(),
            (std::vector<std::string>{"bonjour je suis claire <per>", "bonjour je suis <per>"}));
  for (const auto& [what, part] : replaced) EXPECT_TRUE(part.expired()) << what << " is still held";
}

// The reloader keeps what a reload replaced while anything else holds it:
// a request in flight holds its context, and a classifier call the
// request left running on a spare thread holds the classifiers. Each part
// is freed once nothing else holds it, the reloader still running.
TEST_F(ModelSets, TheReloaderFreesEachReplacedPartOnceNothingElseHoldsIt) {
  const auto live = std::make_shared<LiveContext>(started());
  std::shared_ptr<const ServiceContext> request = live->current();
  std::shared_ptr<const Intent_Prediction> call_beside = request->intent_model;
  const std::vector<std::pair<std::string, std::weak_ptr<const void>>> freed_with_request = {
      {"context", request},
      {"answer over the classifiers", request->context_checked_intents},
      {"pipelines", request->entities_models},
      {"entity extractor", request->entity_extraction},
      {"redactor", request->prediction_redactor},
      {"prediction writer", request->data_saver}};
  const std::weak_ptr<const Intent_Prediction> classifiers = call_beside;

  app::ModelReloader reloader(live);
  reloader.request();
  ASSERT_TRUE(eventually([&] { return reloader.finished() == 1; }));
  ASSERT_NE(live->current(), request);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a few looks of the reloader
  for (const auto& [what, part] : freed_with_request)
    EXPECT_FALSE(part.expired()) << what << " is freed while a request holds it";

  request.reset();
  for (const auto& [what, part] : freed_with_request)
    EXPECT_TRUE(eventually([&] { return part.expired(); })) << what << " is still held";
  EXPECT_FALSE(classifiers.expired()) << "freed while a call runs on it";

  call_beside.reset();
  EXPECT_TRUE(eventually([&] { return classifiers.expired(); }));
}

// Requests go on over the server while reloads build, publish and free
// sets beside them: none fails, and each is answered by whole sets. (The
// ThreadSanitizer run watches the reloader against the workers here.)
TEST_F(ModelSets, RequestsGoOnWhileReloadsReplaceTheSets) {
  const auto live = std::make_shared<LiveContext>(started());
  TestServer server(*live->current(), app::route_table(live));
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::atomic<int> failed{0};
  std::string failure;  // the first, written by the thread that counted it first
  std::vector<std::thread> callers;
  for (int c = 0; c < 3; ++c)
    callers.emplace_back([&] {
      while (!stop.load()) {
        const HttpResult r = http_request(
            "POST", server.url("/intent/"), {"Content-Type: application/json"},
            R"({"text":"Bonjour je suis Claire Martin et je veux payer","model":"banque",)"
            R"("client":"acme","regex":""})");
        if (r.status == 200 && r.body.find(R"("result":"paiement")") != std::string::npos)
          ++answered;
        else if (failed++ == 0)
          failure = std::to_string(r.status) + " " + r.error + r.body;
      }
    });
  ASSERT_TRUE(eventually([&] { return answered.load() > 0; }));
  {
    app::ModelReloader reloader(live);
    for (int reload = 1; reload <= 3; ++reload) {
      const int before = answered.load();
      reloader.request();
      EXPECT_TRUE(eventually([&] { return reloader.finished() == reload; }));
      EXPECT_TRUE(eventually([&] { return answered.load() > before; }));
    }
  }
  stop = true;
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(failed.load(), 0) << failure;
}

TEST_F(ModelSets, AReloadKeepsThePipelineSetWhenTheRedactionPipelineIsGone) {
  const auto live = std::make_shared<LiveContext>(started());
  const std::shared_ptr<const ServiceContext> first = live->current();
  write("conf/ner_models.ini", "[ner_models]\n");
  EXPECT_EQ(app::reload_models(*live), app::ReloadOutcome::partial);
  const std::shared_ptr<const ServiceContext> next = live->current();
  EXPECT_NE(next->intent_model, first->intent_model);
  EXPECT_EQ(next->entities_models, first->entities_models);
  EXPECT_EQ(next->prediction_redactor, first->prediction_redactor);
  EXPECT_EQ(next->data_saver, first->data_saver);
  EXPECT_EQ(next->entities_models_info, std::vector<std::string>{"fr_names"});
  ASSERT_EQ(next->loaded_models.size(), 2u);
  EXPECT_EQ(next->loaded_models[1].name, "fr_names");
}

}  // namespace
}  // namespace corvanel::testing
