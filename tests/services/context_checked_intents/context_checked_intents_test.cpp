// The decision of ContextCheckedIntents, at the service level: the keyword
// classifier of tests/data/models ("bonjour" -> salutation, "payer" ->
// paiement, else autre) behind a detector whose similarities are exact.
#include "services/context_checked_intents.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/intent_models_config.h"
#include "core/service_metrics.h"
#include "platform/concurrency/spare_threads.h"
#include "services/intention_prediction.h"
#include "services/sentence_encoder.h"
#include "support/prometheus_text.h"
#include "support/scripted_embedder.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

// A relative path, so the tests must run from a directory where it resolves; kVocab is built from
// a compile-time setting instead.
const std::string kModelsConf = "tests/data/encoder/intent_models.ini";
const std::string kVocab = std::string(CORVANEL_TEST_DATA) + "/models/vocab_fr";

// Builds the registry on the first call and hands the same one to each test. It is shared as
// const, so no test can alter it for another.
std::shared_ptr<const Intent_Prediction> classifiers() {
  static const auto registry = std::make_shared<const Intent_Prediction>(
      read_intent_models(kModelsConf), BertTokenizerWrapper(kVocab));
  return registry;
}

// Model "banque": one training sentence per axis; an utterance's vector
// gives its similarity with each of them.
std::shared_ptr<const SentenceEncoder> detector() {
  // Built once, in an order that matters: the files must exist before the configuration is read,
  // the model must be set before embeddings() encodes the training sentences, and the directory
  // can go only after load_datas() has read the table.
  static const auto encoder = [] {
    // The process id keeps test processes running at the same time from writing into, or removing,
    // each other's directory.
    const fs::path dir =
        fs::temp_directory_path() / ("corvanel_recognition_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The stream is a temporary destroyed at the end of the statement, so the table is flushed and
    // closed before it is read. Its last row has an empty label on purpose.
    std::ofstream(dir / "banque.csv") << "text;label\nreference;paiement\nhors sujet;ambig\n"
                                         "dehors;ofc\nsans label;\n";
    std::ofstream(dir / "models.ini")
        << "[banque]\nactivation = true\ntrain_data = " << (dir / "banque.csv").string() << "\n";
    auto e = std::make_shared<SentenceEncoder>("unused",
                                               read_intent_models((dir / "models.ini").string()));
    // Each training sentence is a unit vector on its own axis, so an utterance's similarity with
    // it is simply the component on that axis. "payer loin" has 0.1 on the second axis, so its
    // nearest sentence is "hors sujet", labelled "ambig", at 0.1.
    e->set_model(std::make_shared<testing::ScriptedEmbedder>(
        std::map<std::string, std::deque<std::vector<float>>>{
            {"reference", {{1, 0, 0, 0}}},
            {"hors sujet", {{0, 1, 0, 0}}},
            {"dehors", {{0, 0, 1, 0}}},
            {"sans label", {{0, 0, 0, 1}}},
            {"bonjour", {{0.9f}}},
            {"payer presque", {{0.65f}}},
            {"payer trois quarts", {{0.75f}}},
            {"payer un quart", {{0.25f}}},
            {"payer loin", {{0, 0.1f}}},
            {"payer ailleurs", {{0, 0, 0.9f}}},
            {"payer sans etiquette", {{0, 0, 0, 0.9f}}},
        }));
    e->load_datas();
    e->embeddings();
    fs::remove_all(dir);
    return e;
  }();
  return encoder;
}

// One row: the text and options going in, then the intent and similarity expected. The similarity
// is the raw one, before the rounding used for the threshold.
struct Case {
  std::string what;
  std::string text;
  double threshold;
  std::vector<std::string> extra_intents;
  std::string intent;
  float similarity;
};

TEST(ContextCheckedIntent, OutOfContextDecisionTable) {
  // The nearest sentence's label is looked up in the extra intents first and, if listed, is the
  // answer whatever the similarity. Otherwise the similarity is rounded to one decimal and
  // compared with the threshold: below gives "ofc", equal or above leaves the answer to the
  // classifier. So 0.75 becomes 0.8 and passes a threshold of 0.8, while 0.25 becomes 0.2 and
  // fails one of 0.25.
  const std::vector<Case> cases = {
      {"high similarity: the classifier answers", "bonjour", 0.5, {}, "salutation", 0.9f},
      {"0.65f rounds to 0.6, below 0.65", "payer presque", 0.65, {}, "ofc", 0.65f},
      {"0.75 rounds to 0.8, not below 0.8", "payer trois quarts", 0.8, {}, "paiement", 0.75f},
      {"0.25 rounds to 0.2 (tie to even), below 0.25", "payer un quart", 0.25, {}, "ofc", 0.25f},
      {"extra intent label decides even at low similarity",
       "payer loin",
       0.5,
       {"ambig"},
       "ambig",
       0.1f},
      {"label not an extra intent: threshold applies", "payer loin", 0.5, {"autre"}, "ofc", 0.1f},
      {"label \"ofc\" listed as extra intent", "payer ailleurs", 0.5, {"ofc"}, "ofc", 0.9f},
      {"label \"ofc\" not listed: the classifier answers",
       "payer ailleurs",
       0.5,
       {},
       "paiement",
       0.9f},
      {"empty label never matches an extra intent",
       "payer sans etiquette",
       0.5,
       {""},
       "paiement",
       0.9f},
  };
  // The same answers whether the classifier's call runs after the
  // detector's or beside it on a spare thread.
  for (const auto& spare : {std::shared_ptr<concurrency::SpareThreads>(),
                            std::make_shared<concurrency::SpareThreads>(1)}) {
    SCOPED_TRACE(spare ? "classifier beside the detector" : "one call after the other");
    for (const Case& c : cases) {
      // Threshold, extra intents and spare threads are fixed at construction, so each row needs
      // its own recognizer; the costly classifier and detector are shared.
      const ContextCheckedIntents recognizer(
          classifiers(), detector(),
          ContextCheckOptions{true, c.threshold, c.extra_intents, spare});
      const std::optional<ContextCheckedIntent> got = recognizer.recognise(c.text, "banque");
      ASSERT_TRUE(got) << c.what;
      EXPECT_EQ(got->intent, c.intent) << c.what;
      ASSERT_TRUE(got->similarity) << c.what;
      // Exact equality of floats is sound here because the unit axes return the scripted component
      // unchanged. It also shows that the rounded value is not what callers receive.
      EXPECT_EQ(*got->similarity, c.similarity) << c.what;
    }
  }
}

// Beside the detector, the classifier gives the same class scores, and a
// model the classifiers do not hold still gives nothing.
TEST(ContextCheckedIntent, ClassifierBesideTheDetectorGivesTheSameScores) {
  const auto spare = std::make_shared<concurrency::SpareThreads>(1);
  const ContextCheckedIntents after(classifiers(), detector(),
                                    ContextCheckOptions{true, 0.5, {}, nullptr});
  const ContextCheckedIntents beside(classifiers(), detector(),
                                     ContextCheckOptions{true, 0.5, {}, spare});
  // All three texts stay in context at 0.5, with similarities 0.9, 0.75 and 0.9, so the
  // classifier's scores are part of both results.
  for (const std::string text : {"bonjour", "payer trois quarts", "payer ailleurs"}) {
    SCOPED_TRACE(text);
    const auto one = after.recognise(text, "banque", Detail::kClassScores);
    const auto two = beside.recognise(text, "banque", Detail::kClassScores);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(two->intent, one->intent);
    ASSERT_TRUE(one->class_scores && two->class_scores);
    EXPECT_EQ(two->class_scores->scores, one->class_scores->scores);
  }
  // "assurance" is a model the classifiers know but the detector has no table for; "inconnu" is
  // unknown to both. Neither may yield a result just because the classifier was started beside the
  // detector.
  EXPECT_FALSE(beside.recognise("bonjour", "assurance"));
  EXPECT_FALSE(beside.recognise("bonjour", "inconnu"));
}

// Decisions and model calls as the service metrics count them.
TEST(ContextCheckedIntentMetrics, DecisionsAndModelCallsAreCounted) {
  struct Row {
    std::string what;
    bool ofc_mode;
    std::string text;
    std::string model;
    double ofc, in_context, classifier_calls, encoder_calls;  // expected increases
  };
  // The threshold is 0.65 and "ambig" is the extra intent. "payer presque" rounds to 0.6 and is
  // refused, so the classifier is spared. "payer loin" takes its answer from the label, which
  // counts as in context without a classifier call. With the mode off the encoder is not called,
  // although a detector is supplied.
  const std::vector<Row> rows = {
      {"below the threshold: ofc, no classifier call", true, "payer presque", "banque", 1, 0, 0, 1},
      {"above it: in context, the classifier runs", true, "bonjour", "banque", 0, 1, 1, 1},
      {"an extra intent label: in context, no classifier call", true, "payer loin", "banque", 0, 1,
       0, 1},
      {"mode off: no decision, the classifier runs", false, "bonjour", "banque", 0, 0, 1, 0},
      {"unknown model: nothing counted", true, "bonjour", "inconnu", 0, 0, 0, 0},
  };
  // Scrapes the shared service registry afresh. Its counters also hold what other tests added,
  // which is why rows compare increases and not totals.
  const auto read = [] {
    return testing::parse_prometheus_text(service_metrics().registry().expose());
  };
  // The classifier's series carries the name of the intent model, whereas the encoder has one
  // series under a fixed name, whichever model is asked for.
  const std::map<std::string, std::string> classifier = {{"kind", "intent_classifier"},
                                                         {"model", "banque"}};
  const std::map<std::string, std::string> encoder = {{"kind", "sentence_encoder"},
                                                      {"model", "sentence_encoder"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // No spare thread is given, so the classifier can start only after the decision. The rows that
    // expect zero classifier calls depend on that order.
    const ContextCheckedIntents recognizer(
        classifiers(), detector(), ContextCheckOptions{row.ofc_mode, 0.65, {"ambig"}, nullptr});
    const testing::PromScrape before = read();
    recognizer.recognise(row.text, row.model);
    const testing::PromScrape after = read();
    // Difference between the two scrapes for one series. The _count series of a histogram grows by
    // one per observation, so it gives the number of model calls.
    const auto moved = [&](const std::string& name,
                           const std::map<std::string, std::string>& labels) {
      return after.value(name, labels) - before.value(name, labels);
    };
    EXPECT_EQ(moved("corvanel_ofc_decisions_total", {{"decision", "ofc"}}), row.ofc);
    EXPECT_EQ(moved("corvanel_ofc_decisions_total", {{"decision", "in_context"}}), row.in_context);
    EXPECT_EQ(moved("corvanel_model_inference_seconds_count", classifier), row.classifier_calls);
    EXPECT_EQ(moved("corvanel_model_inference_seconds_count", encoder), row.encoder_calls);
  }
}

TEST(ContextCheckedIntent, WithoutTheDetectorTheClassifierAnswersAndNoSimilarity) {
  // A null detector is accepted because the default options leave the out-of-context mode off; the
  // result then has an empty similarity, not a zero.
  const ContextCheckedIntents recognizer(classifiers(), nullptr, ContextCheckOptions{});
  const std::optional<ContextCheckedIntent> got = recognizer.recognise("je veux payer", "banque");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->intent, "paiement");
  EXPECT_FALSE(got->similarity);
}

TEST(ContextCheckedIntent, UnknownModelsGiveNothingInBothModes) {
  const ContextCheckedIntents plain(classifiers(), nullptr, ContextCheckOptions{});
  const ContextCheckedIntents ofc(classifiers(), detector(),
                                  ContextCheckOptions{true, 0.5, {}, nullptr});
  // "Banque" is here because model names are matched with their case: only "banque" is known.
  for (const std::string model : {"inconnu", "Banque", "inactif"}) {
    EXPECT_FALSE(plain.recognise("bonjour", model)) << model;
    EXPECT_FALSE(ofc.recognise("bonjour", model)) << model;
  }
  // The classifier knows "assurance", the detector holds no table for it.
  EXPECT_TRUE(plain.recognise("bonjour", "assurance"));
  EXPECT_FALSE(ofc.recognise("bonjour", "assurance"));
}

// The model file is read once: the registry, the detector and the listing
// all work from those records, whatever becomes of the file afterwards.
TEST(ContextCheckedIntent, ClassifiersDetectorAndListingShareOneReading) {
  // The directory name differs from the one detector() uses, so removing it here cannot disturb
  // that one within the same process.
  const fs::path dir =
      fs::temp_directory_path() / ("corvanel_one_reading_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string table = (dir / "banque.csv").string();
  std::ofstream(table) << "text;label\nreference;paiement\n";
  const fs::path file = dir / "models.ini";
  std::ofstream(file) << "[banque]\npath = " << CORVANEL_TEST_DATA
                      << "/models/intent_keywords\nclasses = salutation,paiement,autre\n"
                         "max_length = 16\nactivation = true\ntrain_data = "
                      << table << "\n";
  // The records are taken before the file is overwritten below. A component that opened it again
  // would meet a section "autre" without any model, and the checks on "banque" would fail.
  const IntentModelsConfig models = read_intent_models(file.string());
  // Now the file says something else entirely: nothing reads it again.
  std::ofstream(file, std::ios::trunc) << "[autre]\nnot a key line\n";

  const auto registry =
      std::make_shared<const Intent_Prediction>(models, BertTokenizerWrapper(kVocab));
  auto encoder = std::make_shared<SentenceEncoder>("unused", models);
  // "payer" has 0.9 on the axis of "reference", well above the threshold of 0.5 used below, so the
  // classifier gives the intent.
  encoder->set_model(std::make_shared<testing::ScriptedEmbedder>(
      std::map<std::string, std::deque<std::vector<float>>>{{"reference", {{1, 0}}},
                                                            {"payer", {{0.9f, 0}}}}));
  encoder->load_datas();
  encoder->embeddings();
  // Removed before the listing and the recognition, so these cannot depend on the configuration or
  // the table on disk. The classifier's own model lies under the test data and stays.
  fs::remove_all(dir);

  const ModelsInfo info = registry->get_models_info();
  // Stops the test if the list is empty, since the next line reads its first element.
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].first, "banque");
  const ContextCheckedIntents recognizer(registry, encoder,
                                         ContextCheckOptions{true, 0.5, {}, nullptr});
  const std::optional<ContextCheckedIntent> got = recognizer.recognise("payer", "banque");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->intent, "paiement");
  EXPECT_EQ(got->similarity, 0.9f);
}

TEST(ContextCheckedIntent, TheOutOfContextModeNeedsTheEncoder) {
  // Both faults are reported by the constructor, before a text is recognised. The detector is
  // required only when the mode is on, the classifiers even when it is off.
  EXPECT_THROW(
      ContextCheckedIntents(classifiers(), nullptr, ContextCheckOptions{true, 0.5, {}, nullptr}),
      std::invalid_argument);
  EXPECT_THROW(ContextCheckedIntents(nullptr, detector(), ContextCheckOptions{}),
               std::invalid_argument);
}

}  // namespace
}  // namespace corvanel
