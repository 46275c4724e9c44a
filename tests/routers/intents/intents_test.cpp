// The /intent/ and /intents/ handlers over a service context built by hand:
//  - classifiers: tests/data/encoder/intent_models.ini over the keyword
//    classifier of tests/data/models ("bonjour" -> salutation, "payer" ->
//    paiement, anything else -> autre), every active section loaded;
//  - detector: either the fixture encoder of tests/data/encoder with the
//    same model file, or a scripted encoder whose vectors give exact
//    single-precision scores (ScriptedEmbedder below).
#include "routers/intents.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/service_context.h"
#include "http/json_writer.h"
#include "platform/unicode/unicode.h"
#include "services/context_checked_intents.h"
#include "services/datas_manager.h"
#include "services/entities_extraction.h"
#include "services/entities_models.h"
#include "services/intention_prediction.h"
#include "services/prediction_redaction.h"
#include "services/sentence_encoder.h"
#include "services/values.h"
#include "support/http_client.h"
#include "support/scripted_embedder.h"
#include "support/test_server.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

const std::string kModelsConf = "tests/data/encoder/intent_models.ini";
const std::string kEncoder = "tests/data/encoder/use_fixture";
const std::string kVocab = std::string(CORVANEL_TEST_DATA) + "/models/vocab_fr";

// Training table of the scripted detector (model "banque"): one sentence
// per axis.
const char* const kScriptedTable =
    "text;label\n"
    "reference;paiement\n"
    "hors sujet;ambig\n"
    "dehors;ofc\n"
    "sans label;\n";

std::map<std::string, std::deque<std::vector<float>>> scripted_vectors() {
  return {
      // Training sentences.
      {"reference", {{1, 0, 0, 0}}},
      {"hors sujet", {{0, 1, 0, 0}}},
      {"dehors", {{0, 0, 1, 0}}},
      {"sans label", {{0, 0, 0, 1}}},
      // Utterances: the score is the one value given.
      {"presque", {{0.65f}}},                 // the float nearest 0.65, just below it
      {"trois quarts", {{0.75f}}},            // exactly 0.75
      {"un quart", {{0.25f}}},                // exactly 0.25
      {"loin", {{0, 0.1f}}},                  // nearest "hors sujet", label ambig
      {"ailleurs", {{0, 0, 0.9f}}},           // nearest "dehors", label ofc
      {"sans etiquette", {{0, 0, 0, 0.3f}}},  // nearest "sans label", no label
      {"payer", {{0.9f}}},
      // Changes between calls: first 0.9, then 0.1.
      {"oui", {{0.9f}, {0.1f}}},
      {"non", {{0.9f}}},
  };
}

class IntentHandlers : public ::testing::Test {
 protected:
  IntentHandlers() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("corvanel_intents_" + std::to_string(::getpid()) + "_" + test->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    log_path_ = (dir_ / "predictions.csv").string();
    ctx_.intent_model = classifiers();
    ctx_.data_saver = std::make_shared<SaveData>(log_path_);
    ctx_.ofc.ofc_threshold = 0.5;
  }
  ~IntentHandlers() override { fs::remove_all(dir_); }

  static std::shared_ptr<const Intent_Prediction> classifiers() {
    static const auto registry = std::make_shared<const Intent_Prediction>(
        read_intent_models(kModelsConf), BertTokenizerWrapper(kVocab));
    return registry;
  }
  static std::shared_ptr<const SentenceEncoder> fixture_encoder() {
    static const auto encoder = [] {
      auto e = std::make_shared<SentenceEncoder>(kEncoder, read_intent_models(kModelsConf));
      e->load_model();
      e->load_datas();
      e->embeddings();
      return e;
    }();
    return encoder;
  }
  // A detector for "banque" whose scores are exact (fresh queues each time).
  std::shared_ptr<const SentenceEncoder> scripted_encoder() const {
    const fs::path table = dir_ / "scripted.csv";
    std::ofstream(table) << kScriptedTable;
    const fs::path conf = dir_ / "scripted.ini";
    std::ofstream(conf) << "[banque]\nactivation = true\ntrain_data = " << table.string() << "\n";
    auto encoder = std::make_shared<SentenceEncoder>(kEncoder, read_intent_models(conf.string()));
    encoder->set_model(std::make_shared<testing::ScriptedEmbedder>(scripted_vectors()));
    encoder->load_datas();
    encoder->embeddings();
    return encoder;
  }

  void ofc_on(std::shared_ptr<const SentenceEncoder> encoder) {
    ctx_.args.ofc = true;
    ctx_.encoder = std::move(encoder);
  }

  // The context as start-up completes it, from what the test has set.
  ServiceContext with_recognition() const {
    ServiceContext ctx = ctx_;
    ctx.context_checked_intents = std::make_shared<const ContextCheckedIntents>(
        ctx.intent_model, ctx.encoder,
        ContextCheckOptions{ctx.args.ofc, ctx.ofc.ofc_threshold, ctx.extra_intents, nullptr});
    return ctx;
  }

  boost::json::object intent(const std::string& text, const std::string& model = "banque") const {
    const boost::json::object body{
        {"text", text}, {"model", model}, {"client", "c"}, {"regex", "r"}};
    const std::string user = "anonymous";
    const ServiceContext ctx = with_recognition();
    return routers::intents::intent_pred(http::HandlerCall{ctx, body, user}).as_object();
  }
  boost::json::object intents(const std::string& text_list,
                              const std::string& model = "banque") const {
    const boost::json::object body{{"text_list", text_list}, {"model", model}};
    const std::string user = "anonymous";
    const ServiceContext ctx = with_recognition();
    return routers::intents::intents_pred(http::HandlerCall{ctx, body, user}).as_object();
  }

  // The handlers on a body of the test's own, as the record let it through.
  boost::json::object intent_with(boost::json::object body) const {
    const std::string user = "anonymous";
    const ServiceContext ctx = with_recognition();
    return routers::intents::intent_pred(http::HandlerCall{ctx, body, user}).as_object();
  }
  boost::json::object intents_with(boost::json::object body) const {
    const std::string user = "anonymous";
    const ServiceContext ctx = with_recognition();
    return routers::intents::intents_pred(http::HandlerCall{ctx, body, user}).as_object();
  }
  static boost::json::object ranked_body(const std::string& text, std::int64_t k,
                                         const std::string& model = "banque") {
    return {{"text", text}, {"model", model}, {"client", "c"}, {"regex", "r"}, {"ranking", k}};
  }
  // Classifiers with the tie fixture (0.1, 0.4, 0.4, 0.1 whatever the
  // input) as model "egalite".
  static std::shared_ptr<const Intent_Prediction> tie_classifiers() {
    static const auto registry = [] {
      const fs::path conf = fs::temp_directory_path() /
                            ("corvanel_intents_tie_" + std::to_string(::getpid()) + ".ini");
      std::ofstream(conf) << "[egalite]\npath = " << CORVANEL_TEST_DATA
                          << "/models/intent_tie\nclasses = a,b,c,d\nmax_length = 16\n"
                             "activation = true\n";
      auto r = std::make_shared<const Intent_Prediction>(read_intent_models(conf.string()),
                                                         BertTokenizerWrapper(kVocab));
      fs::remove(conf);
      return r;
    }();
    return registry;
  }

  // The rows of the prediction log without their date and hour.
  std::vector<std::string> logged_rows() const {
    std::ifstream in(log_path_, std::ios::binary);
    std::string line;
    std::vector<std::string> rows;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::size_t second_comma = line.find(',', line.find(',') + 1);
      rows.push_back(line.substr(second_comma + 1));
    }
    return rows;
  }

  static std::vector<std::string> keys(const boost::json::object& object) {
    std::vector<std::string> out;
    for (const auto& member : object) out.emplace_back(member.key());
    return out;
  }

  fs::path dir_;
  std::string log_path_;
  ServiceContext ctx_;
};

// ---- /intent/ -------------------------------------------------------------

TEST_F(IntentHandlers, RepliesTheLowerCasedInputAndLogsTheNormalisedUtterance) {
  ofc_on(fixture_encoder());
  ctx_.args.save_data = true;
  const boost::json::object reply = intent("Bonjour, je veux payer");
  EXPECT_EQ(boost::json::serialize(reply),
            R"({"input":"bonjour, je veux payer","result":"paiement"})");
  const float score =
      fixture_encoder()->calculate_similarity("je veux payer", "banque").nearest.score;
  EXPECT_NEAR(score, 1.0f, 1e-6);
  EXPECT_EQ(logged_rows(), std::vector<std::string>{"je veux payer,banque,paiement," +
                                                    format_similarity_score(score)});
}

TEST_F(IntentHandlers, InputIsLowerCasedWithTheFullUnicodeMapping) {
  struct Case {
    std::string text;
    std::string input;
  };
  const std::vector<Case> cases = {
      {"JE VEUX PAYER MA FACTURE", "je veux payer ma facture"},
      {"ÇA VA, ÉTÉ À PARIS", "ça va, été à paris"},
      {"İSTANBUL ΣΟΦΟΣ", "i̇stanbul σοφος"},
      {"  Euh... PAYER  ", "  euh... payer  "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(intent(c.text).at("input").as_string(), c.input) << c.text;
  }
}

TEST_F(IntentHandlers, OutOfContextDecision) {
  struct Case {
    std::string what;
    double threshold;
    std::vector<std::string> extra_intents;
    std::string text;
    std::string result;
    std::string score_text;  // the log's score field
  };
  const std::vector<Case> cases = {
      {"0.65 as a float rounds to 0.6: below 0.65", 0.65, {""}, "presque", "ofc", "0.65"},
      {"0.6 is not below 0.6", 0.6, {""}, "presque", "autre", "0.65"},
      {"0.75 rounds to 0.8: not below 0.8", 0.8, {""}, "trois quarts", "autre", "0.75"},
      {"0.8 is below 0.85", 0.85, {""}, "trois quarts", "ofc", "0.75"},
      {"0.25 rounds to 0.2: below 0.25", 0.25, {""}, "un quart", "ofc", "0.25"},
      {"0.2 is not below 0.2", 0.2, {""}, "un quart", "autre", "0.25"},
      {"a high score asks the classifier", 0.5, {""}, "payer", "paiement", "0.9"},
      {"an extra intent wins at any score", 0.95, {"autre", "ambig"}, "loin", "ambig", "0.1"},
      {"a label with a blank is another text", 0.95, {" ambig"}, "loin", "ofc", "0.1"},
      // The setting "ambig, ofc" holds " ofc", not "ofc".
      {"label ofc is no extra intent of 'ambig, ofc'",
       0.8,
       {"ambig", " ofc"},
       "ailleurs",
       "autre",
       "0.9"},
      {"label ofc is an extra intent of 'ambig,ofc'",
       0.95,
       {"ambig", "ofc"},
       "ailleurs",
       "ofc",
       "0.9"},
      // An empty label cell is no text, not even the empty extra intent.
      {"missing label", 0.5, {""}, "sans etiquette", "ofc", "0.3"},
      {"missing label, score high enough", 0.3, {""}, "sans etiquette", "autre", "0.3"},
      // A query that fails scores 0.0.
      {"failed query", 0.5, {""}, "inexplicable", "ofc", "0.0"},
      {"failed query at threshold 0", 0.0, {""}, "inexplicable", "autre", "0.0"},
  };
  ctx_.args.save_data = true;
  ofc_on(scripted_encoder());
  std::vector<std::string> expected_rows;
  for (const Case& c : cases) {
    ctx_.ofc.ofc_threshold = c.threshold;
    ctx_.extra_intents = c.extra_intents;
    EXPECT_EQ(intent(c.text).at("result").as_string(), c.result) << c.what;
    expected_rows.push_back(c.text + ",banque," + c.result + "," + c.score_text);
  }
  EXPECT_EQ(logged_rows(), expected_rows);
}

TEST_F(IntentHandlers, WithOfcOffTheClassifierAnswersAndTheLogSaysNone) {
  ctx_.args.save_data = true;
  ctx_.ofc.ofc_threshold = 0.99;
  EXPECT_EQ(intent("Bonjour, je veux payer").at("result").as_string(), "paiement");
  EXPECT_EQ(intent("allo").at("result").as_string(), "autre");
  EXPECT_EQ(logged_rows(), (std::vector<std::string>{"je veux payer,banque,paiement,None",
                                                     "allo,banque,autre,None"}));
}

TEST_F(IntentHandlers, WithSaveDataOffNothingIsLogged) {
  ofc_on(scripted_encoder());
  intent("presque");
  ctx_.args.ofc = false;
  intent("presque");
  EXPECT_TRUE(logged_rows().empty());
}

// With redact_predictions on, the log's redactor reads the utterance as
// sent (lower-cased, before normalisation removes its signs) and the row is
// the normalised text with placeholders; the reply does not change.
TEST_F(IntentHandlers, RedactedRowsHidePersonalDataAndKeepTheRest) {
  const fs::path list = dir_ / "ner_models.ini";
  std::ofstream(list) << "[ner_models]\nfr_names = " << CORVANEL_TEST_DATA << "/ner/fr_names\n";
  PredictionLogOptions options;
  options.redactor = std::make_shared<const PredictionRedactor>(
      std::make_shared<const SpokenValues>(),
      std::make_shared<const EntityExtraction>(
          std::make_shared<const EntitiesModels>(list.string())),
      "fr_names");
  ctx_.data_saver = std::make_shared<SaveData>(log_path_, ServiceClock{}, options);
  ctx_.args.save_data = true;
  ctx_.ofc.ofc_threshold = 0.99;

  struct Case {
    std::string what, text, row;
  } cases[] = {
      {"customer number digit by digit", "Mon numéro client est le un deux trois quatre cinq six",
       "mon numéro client est le <number>,banque,autre,None"},
      {"card number in pairs", "Quarante-neuf soixante-dix dix douze trente-quatre cinquante-six",
       "<number>,banque,autre,None"},
      {"phone and a number word after it",
       "Zéro six douze trente-quatre cinquante-six soixante-dix-huit, deux fois par jour",
       "<phone> deux fois par jour,banque,autre,None"},
      {"phone of another country",
       "Plus trente-deux quatre cent soixante-quinze douze trente-quatre cinquante-six",
       "<phone>,banque,autre,None"},
      {"address said with arobas", "Jean point Dupont arobas orange point fr",
       "<email>,banque,autre,None"},
      {"written address", "Écrivez à jean.dupont@free.fr pour payer",
       "écrivez à <email> pour payer,banque,paiement,None"},
      {"code typed in lower case", "Bonjour, mon code c'est ab12cd",
       "mon code c'est <code>,banque,autre,None"},
      {"iban in groups", "Je veux payer sur FR76 3000 6000 0112 3456 7890 189",
       "payer sur <code>,banque,paiement,None"},
      {"name and phone with fillers",
       "Jean Dupont, euh, zéro six euh douze trente-quatre "
       "cinquante-six soixante-dix-huit",
       "<per> euh <phone>,banque,autre,None"},
      {"nothing personal: as without redaction", "Bonjour, je veux payer deux billets.",
       "je veux payer deux billets,banque,paiement,None"},
      {"times and dates stay", "À trois heures, le 12 mars",
       "à trois heures le 12 mars,banque,autre,None"},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const boost::json::object reply = intent(c.text);
    EXPECT_EQ(reply.at("input").as_string(), unicode::to_lower(c.text));
    expected.push_back(c.row);
  }
  const std::vector<std::string> rows = logged_rows();
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << cases[i].what;
}

// ---- /intents/ ----------------------------------------------------------

TEST_F(IntentHandlers, IntentsSplitsAtSemicolonsAndCommas) {
  struct Case {
    std::string text_list;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      // Each piece is normalised: a lone filler phrase leaves nothing.
      {"bonjour;payer ma facture,allo", {"", "payer ma facture", "allo"}},
      // Empty pieces stay; a separator at the end gives an empty last piece.
      {"allo,,payer", {"allo", "", "payer"}},
      {"allo;", {"allo", ""}},
      {"", {""}},
      // clean_text lower-cases the pieces itself.
      {"PAYER; Bonjour Payer", {"payer"}},
  };
  for (const Case& c : cases) {
    const boost::json::object reply = intents(c.text_list);
    ASSERT_EQ(keys(reply), std::vector<std::string>{"Predicted_intents"});
    EXPECT_EQ(keys(reply.at("Predicted_intents").as_object()), c.keys) << c.text_list;
  }
  EXPECT_EQ(boost::json::serialize(intents("Bonjour, je veux payer; ça va")),
            R"({"Predicted_intents":{"":"autre","payer":"paiement","ça va":"autre"}})");
  EXPECT_EQ(boost::json::serialize(intents("")), R"({"Predicted_intents":{"":"autre"}})");
}

TEST_F(IntentHandlers, RepeatedPieceKeepsItsFirstPlaceAndTakesTheLaterResult) {
  ofc_on(scripted_encoder());
  // "oui" scores 0.9 the first time (classifier: autre), 0.1 the second (ofc).
  EXPECT_EQ(boost::json::serialize(intents("oui, non; oui")),
            R"({"Predicted_intents":{"oui":"ofc","non":"autre"}})");
}

TEST_F(IntentHandlers, IntentsWritesNoLogRow) {
  ctx_.args.save_data = true;
  ofc_on(scripted_encoder());
  intents("presque, loin");
  EXPECT_TRUE(logged_rows().empty());
}

// ---- Unknown models -------------------------------------------------------

TEST_F(IntentHandlers, UnknownModelsAnswer404FromBothEndpointsInBothModes) {
  const auto detail_of = [](const std::function<void()>& call) -> std::string {
    try {
      call();
    } catch (const http::HttpError& error) {
      return std::to_string(error.status()) + " " + error.detail();
    }
    return "no error";
  };
  ctx_.args.save_data = true;
  for (const bool ofc : {false, true}) {
    ctx_.args.ofc = ofc;
    ctx_.encoder = ofc ? fixture_encoder() : nullptr;
    // "inactif" is an inactive section; names are compared exactly.
    for (const std::string model : {"inactif", "inconnu", "Banque"}) {
      const std::string expected = "404 The requested model '" + model + "' does not exist.";
      EXPECT_EQ(detail_of([&] { intent("bonjour", model); }), expected) << ofc;
      EXPECT_EQ(detail_of([&] { intents("bonjour", model); }), expected) << ofc;
      // A later unknown piece ends the whole request: no partial reply.
      EXPECT_EQ(detail_of([&] { intents("bonjour, payer", model); }), expected) << ofc;
    }
  }
  // The detector holds no table for a model that only the classifier has.
  ofc_on(scripted_encoder());
  EXPECT_EQ(detail_of([&] { intent("presque", "assurance"); }),
            "404 The requested model 'assurance' does not exist.");
  EXPECT_TRUE(logged_rows().empty());
}

// ---- Through the HTTP layer -------------------------------------------------

TEST_F(IntentHandlers, ServedRepliesAndErrors) {
  ofc_on(fixture_encoder());
  ctx_.args.save_data = true;
  const ServiceContext served = with_recognition();  // the server keeps a reference
  testing::TestServer server(served);
  const std::vector<std::string> json = {"Content-Type: application/json"};

  const testing::HttpResult ok = testing::http_request(
      "POST", server.url("/intent/"), json,
      R"({"text":"Bonjour, je veux payer","model":"banque","client":"c","regex":"r"})");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"input":"bonjour, je veux payer","result":"paiement"})");

  const testing::HttpResult missing = testing::http_request(
      "POST", server.url("/intents/"), json, R"({"text_list":"oui","model":"inactif"})");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"detail":"The requested model 'inactif' does not exist."})");

  // A prediction log that cannot be written ends the request with 500.
  fs::remove_all(dir_);
  const testing::HttpResult failed =
      testing::http_request("POST", server.url("/intent/"), json,
                            R"({"text":"payer","model":"banque","client":"c","regex":"r"})");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "Internal Server Error");
}

// ---- Ranked intents ----------------------------------------------------------

// Checks the shape every ranking holds: at most k entries, the first the
// result, confidences in [0, 1], best first, summing to at most 1.
void expect_ranking(const boost::json::object& result, std::size_t k, const std::string& what) {
  const boost::json::array& ranking = result.at("ranking").as_array();
  ASSERT_LE(ranking.size(), k) << what;
  ASSERT_FALSE(ranking.empty()) << what;
  EXPECT_EQ(ranking[0].at("intent"), result.at("result")) << what;
  double sum = 0, previous = 1;
  for (const boost::json::value& entry : ranking) {
    const boost::json::object& ranked = entry.as_object();
    ASSERT_EQ(ranked.size(), 2u) << what;
    EXPECT_TRUE(ranked.at("intent").is_string()) << what;
    const double confidence = ranked.at("confidence").to_number<double>();
    EXPECT_GE(confidence, 0.0) << what;
    EXPECT_LE(confidence, previous) << what << ": best first";
    previous = confidence;
    sum += confidence;
  }
  EXPECT_LE(sum, 1.0 + 1e-6) << what;
}

TEST_F(IntentHandlers, RankingOnIntentGivesTheBestClassesBestFirst) {
  struct Case {
    std::string text;
    std::int64_t k;
    std::size_t size;  // k capped at the 3 classes
  };
  const std::vector<Case> cases = {
      {"Bonjour, je veux payer", 1, 1},
      {"Bonjour, je veux payer", 2, 2},
      {"Bonjour", 3, 3},
      {"ça va", 20, 3},
  };
  for (const Case& c : cases) {
    const boost::json::object reply = intent_with(ranked_body(c.text, c.k));
    const std::string what = c.text + " k=" + std::to_string(c.k);
    EXPECT_EQ(keys(reply), (std::vector<std::string>{"input", "result", "ranking", "ambiguous"}))
        << what << ": no similarity with ofc off";
    EXPECT_EQ(reply.at("result"), intent(c.text).at("result")) << what << ": the same answer";
    EXPECT_EQ(reply.at("ranking").as_array().size(), c.size) << what;
    expect_ranking(reply, static_cast<std::size_t>(c.k), what);
    EXPECT_EQ(reply.at("ambiguous"), false) << what << ": the keyword classifier is sure";
  }
  // Every class: the confidences sum to 1.
  double sum = 0;
  const boost::json::object all = intent_with(ranked_body("payer", 3));
  for (const auto& entry : all.at("ranking").as_array())
    sum += entry.at("confidence").to_number<double>();
  EXPECT_NEAR(sum, 1.0, 1e-6);
}

TEST_F(IntentHandlers, AmbiguousWhenTheTwoBestConfidencesAreWithinTheMargin) {
  struct Case {
    std::string what;
    bool tie_model;
    double margin;
    bool ambiguous;
  };
  const std::vector<Case> cases = {
      {"a two-way tie, default margin", true, 0.1, true},
      {"a two-way tie, margin 0", true, 0.0, true},
      {"a sure answer, default margin", false, 0.1, false},
      {"a sure answer, margin 1", false, 1.0, true},
  };
  for (const Case& c : cases) {
    ctx_.intent_model = c.tie_model ? tie_classifiers() : classifiers();
    ctx_.params.ambiguity_margin = c.margin;
    const boost::json::object reply =
        intent_with(ranked_body("je veux payer", 4, c.tie_model ? "egalite" : "banque"));
    EXPECT_EQ(reply.at("ambiguous"), c.ambiguous) << c.what;
  }
  // The tie itself: the first listed wins, the confidences are the
  // model's probabilities.
  ctx_.intent_model = tie_classifiers();
  EXPECT_EQ(http::write_json(intent_with(ranked_body("allo", 4, "egalite"))),
            R"({"input":"allo","result":"b","ranking":[{"intent":"b","confidence":0.4},)"
            R"({"intent":"c","confidence":0.4},{"intent":"a","confidence":0.1},)"
            R"({"intent":"d","confidence":0.1}],"ambiguous":true})");
}

TEST_F(IntentHandlers, RankingInTheOutOfContextMode) {
  struct Case {
    std::string what;
    std::vector<std::string> extra_intents;
    std::string text;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"the detector decides ofc: no classifier, an empty ranking",
       {""},
       "un quart",
       R"({"input":"un quart","result":"ofc","ranking":[],"ambiguous":false,"similarity":0.25})"},
      {"an extra intent: no classifier either",
       {"ambig"},
       "loin",
       R"({"input":"loin","result":"ambig","ranking":[],"ambiguous":false,"similarity":0.1})"},
      {"a failed query scores 0",
       {""},
       "inexplicable",
       R"({"input":"inexplicable","result":"ofc","ranking":[],"ambiguous":false,)"
       R"("similarity":0.0})"},
  };
  ctx_.args.save_data = true;
  ofc_on(scripted_encoder());
  ctx_.ofc.ofc_threshold = 0.5;
  std::vector<std::string> rows;
  for (const Case& c : cases) {
    ctx_.extra_intents = c.extra_intents;
    EXPECT_EQ(http::write_json(intent_with(ranked_body(c.text, 3))), c.reply) << c.what;
  }
  // The classifier answers: the ranking and the similarity it passed.
  ctx_.extra_intents = {""};
  const boost::json::object reply = intent_with(ranked_body("payer", 2));
  EXPECT_EQ(keys(reply),
            (std::vector<std::string>{"input", "result", "ranking", "ambiguous", "similarity"}));
  EXPECT_EQ(reply.at("result"), "paiement");
  EXPECT_EQ(reply.at("similarity"), 0.9);
  expect_ranking(reply, 2, "payer");
  // The log rows are those of unranked requests.
  EXPECT_EQ(logged_rows(),
            (std::vector<std::string>{"un quart,banque,ofc,0.25", "loin,banque,ambig,0.1",
                                      "inexplicable,banque,ofc,0.0", "payer,banque,paiement,0.9"}));
}

TEST_F(IntentHandlers, RankingOnIntentsMakesEachResultAnObject) {
  const boost::json::object reply = intents_with(
      {{"text_list", "Bonjour, je veux payer; ça va"}, {"model", "banque"}, {"ranking", 2}});
  const boost::json::object& predicted = reply.at("Predicted_intents").as_object();
  EXPECT_EQ(keys(predicted), (std::vector<std::string>{"", "payer", "ça va"}));
  for (const auto& [key, value] : predicted) {
    const boost::json::object& result = value.as_object();
    EXPECT_EQ(keys(result), (std::vector<std::string>{"result", "ranking", "ambiguous"}));
    EXPECT_EQ(result.at("ranking").as_array().size(), 2u);
    expect_ranking(result, 2, std::string(key));
  }
  EXPECT_EQ(predicted.at("payer").at("result"), "paiement");

  // With ofc on, each result carries its similarity.
  ofc_on(scripted_encoder());
  const boost::json::object ofc = intents_with(
      {{"texts", boost::json::array{"un quart", "payer"}}, {"model", "banque"}, {"ranking", 1}});
  EXPECT_EQ(http::write_json(ofc.at("Predicted_intents").at("un quart")),
            R"({"result":"ofc","ranking":[],"ambiguous":false,"similarity":0.25})");
  EXPECT_EQ(ofc.at("Predicted_intents").at("payer").at("similarity"), 0.9);
}

TEST_F(IntentHandlers, TextsAreClassifiedWholeAndKeyedAsSent) {
  const boost::json::object reply =
      intents_with({{"texts", boost::json::array{"Bonjour, je veux payer", "oui; non, merci",
                                                 "ÇA VA", "Bonjour, je veux payer", "Bonjour"}},
                    {"model", "banque"}});
  // Commas and semicolons stay inside their item; an item sent twice
  // appears once, at its first place; keys are not normalised.
  EXPECT_EQ(boost::json::serialize(reply),
            R"({"Predicted_intents":{"Bonjour, je veux payer":"paiement",)"
            R"("oui; non, merci":"autre","ÇA VA":"autre","Bonjour":"autre"}})");
  // text_list would cut the first item in two.
  EXPECT_EQ(keys(intents("Bonjour, je veux payer").at("Predicted_intents").as_object()),
            (std::vector<std::string>{"", "payer"}));
}

// Through the HTTP layer: replies without the new members are those the
// service always gave, and the new members are checked by the records.
TEST_F(IntentHandlers, ServedRepliesWithoutTheNewMembersAndTheirRefusals) {
  const ServiceContext served = with_recognition();
  testing::TestServer server(served);
  const std::vector<std::string> json = {"Content-Type: application/json"};
  const auto post = [&](const std::string& path, const std::string& body) {
    const testing::HttpResult result = testing::http_request("POST", server.url(path), json, body);
    return std::to_string(result.status) + " " + result.body;
  };

  EXPECT_EQ(post("/intent/", R"({"text":"Bonjour, je veux payer","model":"banque",)"
                             R"("client":"c","regex":"r"})"),
            R"(200 {"input":"bonjour, je veux payer","result":"paiement"})");
  EXPECT_EQ(post("/intents/", R"({"text_list":"Bonjour, je veux payer; ça va","model":"banque"})"),
            R"(200 {"Predicted_intents":{"":"autre","payer":"paiement","ça va":"autre"}})");
  const std::string ranked = post("/intent/", R"({"text":"payer","model":"banque","client":"c",)"
                                              R"("regex":"r","ranking":1})");
  EXPECT_EQ(ranked.rfind(R"(200 {"input":"payer","result":"paiement","ranking":[{"intent":)"
                         R"("paiement","confidence":)",
                         0),
            0u)
      << ranked;
  EXPECT_EQ(post("/intents/", R"({"texts":["Bonjour, je veux payer"],"model":"banque"})"),
            R"(200 {"Predicted_intents":{"Bonjour, je veux payer":"paiement"}})");

  struct Refusal {
    std::string what;
    std::string path;
    std::string body;
    std::string problem;  // the one problem of the 422's detail list
  };
  const std::string coord = R"("text":"payer","model":"banque","client":"c","regex":"r")";
  const std::vector<Refusal> refusals = {
      {"neither list: as before texts existed", "/intents/", R"({"model":"banque"})",
       R"({"loc":["body","text_list"],"msg":"Field required","type":"missing"})"},
      {"both lists", "/intents/", R"({"text_list":"oui","texts":["oui"],"model":"banque"})",
       R"({"loc":["body","texts"],"msg":"Give only one of 'text_list' or 'texts'",)"
       R"("type":"value_error"})"},
      {"no item", "/intents/", R"({"texts":[],"model":"banque"})",
       R"({"loc":["body","texts"],"msg":"List should have at least 1 item after validation, )"
       R"(not 0","type":"too_short"})"},
      {"an item that is no text", "/intents/", R"({"texts":["oui",1],"model":"banque"})",
       R"({"loc":["body","texts",1],"msg":"Input should be a valid string","type":"string_type"})"},
      {"texts as one text", "/intents/", R"({"texts":"oui, non","model":"banque"})",
       R"({"loc":["body","texts"],"msg":"Input should be a valid list","type":"list_type"})"},
      {"ranking 0", "/intent/", "{" + coord + R"(,"ranking":0})",
       R"({"loc":["body","ranking"],"msg":"Input should be greater than or equal to 1",)"
       R"("type":"greater_than_equal"})"},
      {"ranking 21", "/intents/", R"({"text_list":"oui","model":"banque","ranking":21})",
       R"({"loc":["body","ranking"],"msg":"Input should be less than or equal to 20",)"
       R"("type":"less_than_equal"})"},
      {"ranking as a text", "/intent/", "{" + coord + R"(,"ranking":"3"})",
       R"({"loc":["body","ranking"],"msg":"Input should be a valid integer","type":"int_type"})"},
      {"ranking 2.5", "/intents/", R"({"texts":["oui"],"model":"banque","ranking":2.5})",
       R"({"loc":["body","ranking"],"msg":"Input should be a valid integer","type":"int_type"})"},
      {"ranking beyond any integer", "/intent/",
       "{" + coord + R"(,"ranking":18446744073709551615})",
       R"({"loc":["body","ranking"],"msg":"Input should be less than or equal to 20",)"
       R"("type":"less_than_equal"})"},
  };
  for (const Refusal& r : refusals)
    EXPECT_EQ(post(r.path, r.body), "422 {\"detail\":[" + r.problem + "]}") << r.what;

  std::string many = R"({"model":"banque","texts":[)";
  for (int i = 0; i < 101; ++i) many += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
  EXPECT_EQ(post("/intents/", many + "]}"),
            R"(422 {"detail":[{"loc":["body","texts"],"msg":"List should have at most 100 )"
            R"(items after validation, not 101","type":"too_long"}]})");
  EXPECT_EQ(post("/intents/", "{}"),
            R"(422 {"detail":[{"loc":["body","text_list"],"msg":"Field required",)"
            R"("type":"missing"},{"loc":["body","model"],"msg":"Field required",)"
            R"("type":"missing"}]})");
}

}  // namespace
}  // namespace corvanel
