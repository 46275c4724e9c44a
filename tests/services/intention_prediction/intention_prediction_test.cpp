// The intent classifier registry over the fixtures of tests/data/models:
//  - vocab_fr: cased vocabulary;
//  - intent_keywords/model.pt: 3 scores; "bonjour"/"Bonjour" -> first,
//    "payer"/"facture" -> second, anything else -> third;
//  - intent_tie/model.pt: scores 0.1, 0.4, 0.4, 0.1 whatever the input;
//  - intent_scores/model.pt: fixed float64 scores chosen by the number of
//    word pieces (tools/model_kit/make_models.py lists them);
//  - echo_optional_token_types.pt: forward(input_ids, attention_mask,
//    token_type_ids=None) -> input_ids * 10 + attention_mask;
//  - intent_one_row/model.pt: takes one row of 16 positions and no batch;
//    scores [tokens, 16 - tokens, 0].
//  - intent_spm_keywords/model.pt: intent_keywords' rules over the pieces of
//    the SentencePiece fixture spm_fr/fr_unigram.model (2001 ids).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/config_loader.h"
#include "core/intent_models_config.h"
#include "core/logging_config.h"
#include "core/service_metrics.h"
#include "platform/torch/cpu_isa.h"
#include "platform/wordpiece/vocabulary_cache.h"
#include "services/intention_prediction.h"
#include "support/prometheus_text.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

const std::string kModels = std::string(CORVANEL_TEST_DATA) + "/models";
const std::string kVocab = kModels + "/vocab_fr";
const std::string kKeywords = kModels + "/intent_keywords";
const std::string kTie = kModels + "/intent_tie";
const std::string kScores = kModels + "/intent_scores";
const std::string kOptionalTokenTypes = kModels + "/echo_optional_token_types.pt";
const std::string kSpmKeywords = kModels + "/intent_spm_keywords";
const std::string kSpmModel = kModels + "/spm_fr/fr_unigram.model";
const std::string kChannel = " - services.intention_prediction - ";

class IntentPrediction : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    log_path_ = (fs::temp_directory_path() / ("corvanel_intent_" + std::to_string(::getpid())) /
                 "server.log")
                    .string();
    logging::setup_logging(log_path_);
  }
  static void TearDownTestSuite() { fs::remove_all(fs::path(log_path_).parent_path()); }

  void SetUp() override {
    conf_ = fs::path(log_path_).parent_path() /
            (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".ini");
    log_start_ = fs::exists(log_path_) ? fs::file_size(log_path_) : 0;
  }

  std::string write_conf(const std::string& text) {
    std::ofstream(conf_) << text;
    return conf_.string();
  }

  // Log lines written since the test began.
  std::string new_log() const {
    logging::flush_logs();
    std::ifstream in(log_path_);
    in.seekg(static_cast<std::streamoff>(log_start_));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static std::string section(const std::string& name, const std::string& path,
                             const std::string& classes, const std::string& activation,
                             const std::string& max_length = "16") {
    return "[" + name + "]\npath = " + path + "\nclasses = " + classes +
           "\nmax_length = " + max_length + "\nactivation = " + activation + "\n";
  }

  // The registry as start-up builds it: the tokenizer, then the model file
  // read once.
  static Intent_Prediction registry_of(const std::string& conf,
                                       std::optional<std::string> specific = std::nullopt) {
    BertTokenizerWrapper tokenizer(kVocab);
    return Intent_Prediction(read_intent_models(conf), std::move(tokenizer), std::move(specific));
  }

  static std::string error_of(const std::function<void()>& action) {
    try {
      action();
    } catch (const std::exception& error) {
      return error.what();
    }
    return "no error";
  }

  static inline std::string log_path_;
  fs::path conf_;
  std::uintmax_t log_start_ = 0;
};

TEST_F(IntentPrediction, AllActiveModelsAreLoadedAndListed) {
  const std::string conf = write_conf(
      section("banque", kKeywords, "salutation,paiement,autre", "true") +
      section("dormant", kKeywords, "x,y,z", "off") + section("tie", kTie, "a,b,c,d", "Yes"));
  const Intent_Prediction registry = registry_of(conf);

  struct Row {
    std::string model, text;
    std::optional<std::string> expected;  // nullopt: no such model loaded
  };
  const std::vector<Row> rows = {
      {"banque", "je veux payer ma facture", "paiement"},
      {"banque", "Bonjour", "salutation"},
      {"banque", "ça va", "autre"},
      {"banque", "", "autre"},               // the empty utterance still gets a class
      {"tie", "bonjour", "b"},               // equal top scores: the first one
      {"dormant", "bonjour", std::nullopt},  // inactive: not loaded
      {"Banque", "bonjour", std::nullopt},   // names are matched exactly
      {"absent", "bonjour", std::nullopt},
  };
  for (const Row& row : rows)
    EXPECT_EQ(registry.make_prediction(row.model, row.text), row.expected)
        << row.model << " / " << row.text;

  const std::string log = new_log();
  EXPECT_NE(log.find(kChannel + "INFO -  Loading banque model ..."), std::string::npos) << log;
  EXPECT_NE(log.find(kChannel + "INFO -  Loading tie model ..."), std::string::npos) << log;
  EXPECT_EQ(log.find("dormant"), std::string::npos) << log;

  // The listing: every section in file order, loaded or not.
  const ModelsInfo info = registry.get_models_info();
  ASSERT_EQ(info.size(), 3u);
  const std::pair<const char*, ModelDescription> expected[] = {
      {"banque", {"banque", true, {"salutation", "paiement", "autre"}}},
      {"dormant", {"dormant", false, {"x", "y", "z"}}},
      {"tie", {"tie", true, {"a", "b", "c", "d"}}},
  };
  for (std::size_t i = 0; i < info.size(); ++i) {
    EXPECT_EQ(info[i].first, expected[i].first);
    EXPECT_EQ(info[i].second.model_name, expected[i].second.model_name);
    EXPECT_EQ(info[i].second.activation, expected[i].second.activation);
    EXPECT_EQ(info[i].second.classes, expected[i].second.classes);
  }
}

TEST_F(IntentPrediction, ChosenModelIsLoadedAloneEvenWhenInactive) {
  const std::string conf =
      write_conf(section("banque", kKeywords, "salutation,paiement,autre", "true") +
                 section("dormant", kKeywords, "s,p,a", "false"));
  const Intent_Prediction registry = registry_of(conf, "dormant");
  EXPECT_EQ(registry.make_prediction("dormant", "payer"), "p");
  EXPECT_EQ(registry.make_prediction("banque", "payer"), std::nullopt);
  EXPECT_NE(new_log().find(kChannel + "INFO -  Loading specific model: dormant ..."),
            std::string::npos);
  // The listing still shows every section.
  const ModelsInfo info = registry.get_models_info();
  ASSERT_EQ(info.size(), 2u);
  EXPECT_EQ(info[0].first, "banque");
  EXPECT_FALSE(info[1].second.activation);
}

TEST_F(IntentPrediction, ClassNamesKeepTheirBlanks) {
  const std::string conf =
      write_conf(section("banque", kKeywords, "salutation, paiement,autre", "1"));
  const Intent_Prediction registry = registry_of(conf);
  EXPECT_EQ(registry.make_prediction("banque", "payer"), " paiement");
  EXPECT_EQ(split_classes(""), std::vector<std::string>{""});
  EXPECT_EQ(split_classes("a,,b,"), (std::vector<std::string>{"a", "", "b", ""}));
}

TEST_F(IntentPrediction, ChosenModelWithoutSectionStops) {
  const std::string conf = write_conf(section("banque", kKeywords, "s,p,a", "true"));
  EXPECT_EQ(error_of([&] { registry_of(conf, "Banque"); }),
            "Model 'Banque' not found in the configuration file.");
  // A missing model file reads as empty.
  const std::string missing = (conf_.parent_path() / "no_such.ini").string();
  EXPECT_EQ(error_of([&] { registry_of(missing, "banque"); }),
            "Model 'banque' not found in the configuration file.");
  const Intent_Prediction empty = registry_of(missing, "");
  EXPECT_TRUE(empty.models().empty());
  EXPECT_EQ(empty.make_prediction("banque", "payer"), std::nullopt);
  EXPECT_TRUE(empty.get_models_info().empty());
}

// Loading all active models needs every key of every section before looking
// at activation; the chosen model needs only its own path, classes and
// max_length, and the listing then stops on what it needs of the others.
TEST_F(IntentPrediction, MissingKeysStopStartUpWhereTheyAreNeeded) {
  const std::string good = section("banque", kKeywords, "s,p,a", "true");
  struct Bad {
    std::string section;
    std::string key;     // the key the error names
    bool listing_needs;  // classes and activation: the listing stops too
  };
  const std::vector<Bad> bad = {
      {"[dormant]\nclasses = a\nmax_length = 8\nactivation = false\n", "path", false},
      {"[dormant]\npath = x\nmax_length = 8\nactivation = false\n", "classes", true},
      {"[dormant]\npath = x\nclasses = a\nactivation = false\n", "max_length", false},
      {"[dormant]\npath = x\nclasses = a\nmax_length = 8\n", "activation", true},
      {"[dormant]\npath = x\nclasses = a\nmax_length = 8\nactivation = y\n", "activation", true},
  };
  for (const Bad& b : bad) {
    const std::string conf = write_conf(good + b.section);
    try {
      const Intent_Prediction registry = registry_of(conf);
      ADD_FAILURE() << "no error for a section without " << b.key;
    } catch (const ConfigError& error) {
      EXPECT_EQ(error.file(), conf);
      EXPECT_EQ(error.section(), "dormant");
      EXPECT_EQ(error.key(), b.key) << error.what();
    }
    // Choosing the good model does not need the other section's keys...
    std::optional<Intent_Prediction> chosen;
    ASSERT_NO_THROW(chosen.emplace(registry_of(conf, "banque"))) << b.key;
    // ... but the listing needs its classes and activation.
    if (b.listing_needs)
      EXPECT_THROW(chosen->get_models_info(), ConfigError) << b.key;
    else
      EXPECT_EQ(chosen->get_models_info().size(), 2u) << b.key;
  }
  const std::string no_path = write_conf("[banque]\nclasses = a\nmax_length = 8\n");
  EXPECT_THROW(registry_of(no_path, "banque"), ConfigError);
}

TEST_F(IntentPrediction, MaxLengthMustBeAWholeNumberOfAtLeastTwo) {
  for (const std::string value : {"16 tokens", "1.5", "", "1"}) {
    const std::string conf = write_conf(section("banque", kKeywords, "s,p,a", "true", value));
    const std::string message = error_of([&] { registry_of(conf); });
    EXPECT_NE(message.find("max_length"), std::string::npos) << message;
    EXPECT_NE(message.find("[banque]"), std::string::npos) << message;
  }
  const std::string conf = write_conf(section("banque", kKeywords, "s,p,a", "true", "+2"));
  EXPECT_EQ(registry_of(conf).models().at("banque").max_length, 2u);
}

// The optimised graph serves when it agrees (one line says so); precision
// is float32 unless the section asks for bfloat16, which keeps the winners
// (checked at load on the trials and the training utterances) or is
// refused, with the reason, on a processor without it. Any other value
// stops start-up.
TEST_F(IntentPrediction, FormAndPrecisionOfEachModel) {
  const std::vector<std::string> utterances = {"bonjour", "payer la facture", "rien", ""};
  const std::string plain_conf = write_conf(section("banque", kKeywords, "s,p,a", "true"));
  const Intent_Prediction plain = registry_of(plain_conf);
  EXPECT_NE(new_log().find("Model 'banque' (" + kKeywords + "/model.pt): optimised graph, float32"),
            std::string::npos)
      << new_log();

  const fs::path train = conf_.parent_path() / "banque_train.csv";
  std::ofstream(train) << "text;label\nbonjour;s\npayer ma facture;p\nautre chose;a\n";
  const std::string conf =
      write_conf(section("banque", kKeywords, "s,p,a", "true") +
                 "precision = bfloat16\ntrain_data = " + train.string() + "\n");
  if (inference::bfloat16_refusal().empty()) {
    const Intent_Prediction bfloat16 = registry_of(conf);
    EXPECT_NE(new_log().find("optimised graph, bfloat16 (100.0% of 6 rows keep their float32 top "
                             "class)"),
              std::string::npos)
        << new_log();
    for (const std::string& text : utterances)
      EXPECT_EQ(bfloat16.make_prediction("banque", text), plain.make_prediction("banque", text))
          << text;
  } else {
    EXPECT_EQ(error_of([&] { registry_of(conf); }),
              conf + ": [banque] precision: bfloat16 cannot be used: " +
                  inference::bfloat16_refusal() + "; set precision = float32");
  }
  const std::string bad =
      write_conf(section("banque", kKeywords, "s,p,a", "true") + "precision = float16\n");
  EXPECT_EQ(error_of([&] { registry_of(bad); }),
            bad + ": [banque] precision: 'float16' is neither float32 nor bfloat16");
}

// A directory holding model.pt loads on the first attempt; a TorchScript
// file given directly loads on the second, after the warning.
TEST_F(IntentPrediction, FallbackLoadPathAndItsWarning) {
  const std::string file = kKeywords + "/model.pt";
  const std::string conf = write_conf(section("dir", kKeywords, "s,p,a", "true") +
                                      section("file", file, "s,p,a", "true"));
  const Intent_Prediction registry = registry_of(conf);
  EXPECT_EQ(registry.make_prediction("file", "facture"), "p");
  const std::string log = new_log();
  EXPECT_NE(log.find(kChannel + "WARNING - Error loading model with custom_objects for: " + file),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("custom_objects for: " + kKeywords + "\n"), std::string::npos) << log;

  // Both attempts fail: start-up stops with the reasons of both.
  const fs::path spoilt = conf_.parent_path() / "spoilt_model";
  fs::create_directories(spoilt);
  std::ofstream(spoilt / "model.pt") << "not a TorchScript archive";
  struct Case {
    std::string what;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"nothing there", kModels + "/no_such_model"},
      {"a directory whose model.pt is no archive", spoilt.string()},
  };
  for (const Case& c : cases) {
    const std::string bad = write_conf(section("gone", c.path, "a", "true"));
    const std::string message = error_of([&] { registry_of(bad); });
    // The engine names the file of each attempt in quotes.
    EXPECT_NE(message.find("'" + c.path + "/model.pt'"), std::string::npos)
        << c.what << ": " << message;
    EXPECT_NE(message.find("'" + c.path + "'"), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(new_log().find("WARNING - Error loading model with custom_objects for: " + c.path),
              std::string::npos)
        << c.what;
  }
}

// The winner is chosen on the scores as the model gives them (float64 here):
// the largest, the first on ties, and a NaN never wins. A model whose every
// score is NaN gives no class: the prediction fails.
TEST_F(IntentPrediction, WinnerOnTheModelsOwnScores) {
  const std::string conf = write_conf(section("scores", kScores, "a,b,c", "true"));
  const Intent_Prediction registry = registry_of(conf);
  struct Row {
    std::string what;
    std::string text;  // its number of word pieces picks the scores
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"0.5, 0.5 + 1e-12, 0.0: equal in single precision only", "", "b"},
      {"NaN, 0.2, 0.1", "je", "b"},
      {"0.1, NaN, 0.3", "je je", "c"},
      {"-inf, NaN, -inf", "je je je je", "a"},
      {"NaN, 0.7, 0.7", "je je je je je", "b"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(registry.make_prediction("scores", row.text), row.expected) << row.what;

  // NaN, NaN, NaN.
  const std::string message = error_of([&] { registry.make_prediction("scores", "je je je"); });
  EXPECT_NE(message.find("'scores'"), std::string::npos) << message;
  EXPECT_NE(message.find("NaN"), std::string::npos) << message;
}

// Each classifier's padding is chosen at load by a trial at both lengths:
// a model that reads only the masked positions runs each utterance at its
// own length; one whose scores change with the padding (the echo models
// answer one score per position) keeps max_length, and so does any model
// whose max_length leaves nothing to cut.
TEST_F(IntentPrediction, PaddingIsCutOnlyForModelsThatIgnoreIt) {
  struct Case {
    std::string what;
    std::string path;
    std::string max_length;
    InputPadding expected;
    std::string log;  // part of the model's start-up line
  };
  const std::vector<Case> cases = {
      {"keyword classifier: masked positions only", kKeywords, "16", InputPadding::kUtterance,
       "reads only the masked positions"},
      {"scores chosen by the mask's sum", kScores, "32", InputPadding::kUtterance,
       "reads only the masked positions"},
      {"one score per position", kOptionalTokenTypes, "16", InputPadding::kMaxLength,
       "runs every utterance at max_length 16 (at 8 positions: its scores depend on the padding)"},
      {"max_length within one step", kKeywords, "8", InputPadding::kMaxLength, ""},
  };
  for (const Case& c : cases) {
    log_start_ = fs::exists(log_path_) ? fs::file_size(log_path_) : 0;
    const std::string conf = write_conf(section("m", c.path, "a,b,c", "true", c.max_length));
    const Intent_Prediction registry = registry_of(conf);
    EXPECT_EQ(registry.models().at("m").padding, c.expected) << c.what;
    const std::string log = new_log();
    if (!c.log.empty()) {
      EXPECT_NE(log.find("INFO - Model 'm' " + c.log), std::string::npos) << c.what << "\n" << log;
    }
  }
}

// A forward() with an optional third argument (token_type_ids = None) gets
// the two inputs of the format and the default for the rest.
TEST_F(IntentPrediction, OptionalForwardArgumentsKeepTheirDefaults) {
  const std::string conf =
      write_conf(section("bert", kOptionalTokenTypes, "p0,p1,p2,p3", "true", "4"));
  const Intent_Prediction registry = registry_of(conf);
  // [CLS] je veux [SEP] = 2 19 21 3 -> 21 191 211 31.
  EXPECT_EQ(registry.make_prediction("bert", "je veux"), "p2");
  // [CLS] [SEP] [PAD] [PAD] = 2 3 0 0 -> 21 31 0 0.
  EXPECT_EQ(registry.make_prediction("bert", ""), "p1");
}

// One start-up line tells the tokenizer options in force and where they
// come from.
TEST_F(IntentPrediction, TokenizerOptionsAreLogged) {
  const fs::path cased = conf_.parent_path() / "vocab-cased";
  fs::create_directories(cased);
  fs::copy_file(kVocab + "/vocab.txt", cased / "vocab.txt", fs::copy_options::overwrite_existing);
  struct Case {
    std::string what;
    std::string vocabulary;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"directory with tokenizer_config.json", kVocab,
       "INFO - Tokenizer of " + kVocab + ": lower-casing off, accent stripping off (from " +
           kVocab + "/tokenizer_config.json)\n"},
      {"vocab.txt given alone", kVocab + "/vocab.txt",
       "INFO - Tokenizer of " + kVocab +
           "/vocab.txt: lower-casing on, accent stripping on (defaults: no "
           "tokenizer_config.json read)\n"},
      {"cased name without configuration", cased.string(),
       "INFO - Tokenizer of " + cased.string() +
           ": lower-casing off, accent stripping off (defaults: no tokenizer_config.json "
           "read; the vocabulary's name ends in \"cased\")\n"},
  };
  for (const Case& c : cases) {
    logging::flush_logs();
    log_start_ = fs::file_size(log_path_);
    const BertTokenizerWrapper wrapper(c.vocabulary);
    const std::string log = new_log();
    EXPECT_NE(log.find(kChannel + c.line), std::string::npos) << c.what << "\n" << log;
  }
}

// More output units than class names: a warning at load; a prediction whose
// best unit has no name fails.
TEST_F(IntentPrediction, ScoresBeyondTheClassList) {
  const std::string conf = write_conf(section("tie", kTie, "a", "true"));
  const Intent_Prediction registry = registry_of(conf);
  EXPECT_NE(new_log().find(kChannel + "WARNING - Model 'tie' gives 4 scores"), std::string::npos);
  EXPECT_THROW(registry.make_prediction("tie", "bonjour"), std::runtime_error);
}

// Whether a classifier's concurrent calls share one pass is decided at
// load by a trial of two utterances: logged once with the model's path,
// exported as a gauge, and a model that takes no batch still classifies.
TEST_F(IntentPrediction, BatchingIsDecidedAtLoadLoggedAndExported) {
  struct Case {
    std::string what;
    std::string name;
    std::string dir;
    std::string log;  // the decision's line after "INFO - Model '<name>' (<dir>/model.pt): "
    bool batches;
  };
  const std::vector<Case> cases = {
      {"rows scored on their own", "rows", kKeywords,
       "batching on, concurrent calls share one pass (a trial pass of 2 rows gave each row its "
       "own result)",
       true},
      {"exported for one row of 16 positions", "one_row", kModels + "/intent_one_row",
       "batching off, one call per pass (a pass of 2 rows failed: RuntimeError: shape '[1, 16]' "
       "is invalid for input of size 32)",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_start_ = fs::exists(log_path_) ? fs::file_size(log_path_) : 0;
    const std::string conf = write_conf(section(c.name, c.dir, "a,b,c", "true"));
    const Intent_Prediction registry = registry_of(conf);
    EXPECT_EQ(registry.models().at(c.name).model->batching(), c.batches);
    const std::string log = new_log();
    const std::string line =
        kChannel + "INFO - Model '" + c.name + "' (" + c.dir + "/model.pt): " + c.log + "\n";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    const std::string decided = "(" + c.dir + "/model.pt): batching";
    EXPECT_EQ(log.find(decided), log.rfind(decided)) << "logged more than once\n" << log;
    const testing::PromScrape scrape =
        testing::parse_prometheus_text(service_metrics().registry().expose());
    EXPECT_EQ(
        scrape.find("corvanel_model_batching", {{"kind", "intent_classifier"}, {"model", c.name}}),
        c.batches ? 1 : 0);
  }
  // Served one call per pass: the empty utterance is [CLS] [SEP], 2 tokens
  // of 16, scores [2, 14, 0].
  const Intent_Prediction one_row =
      registry_of(write_conf(section("one_row", kModels + "/intent_one_row", "a,b,c", "true")));
  EXPECT_EQ(one_row.make_prediction("one_row", ""), "b");
}

TEST(BertTokenizerWrapper, PrepareDataTable) {
  const BertTokenizerWrapper wrapper(kVocab);
  constexpr InputPadding kFull = InputPadding::kMaxLength;
  constexpr InputPadding kOwn = InputPadding::kUtterance;
  // Fixture ids: [PAD] 0, [CLS] 2, [SEP] 3, je 19, veux 21, payer 22, ma 23,
  // facture 24, [UNK] 1.
  struct Row {
    std::string what;
    std::string text;
    std::size_t max_length;
    InputPadding padding;
    std::vector<double> ids;
    std::vector<double> mask;
  };
  const std::vector<Row> rows = {
      {"padded to max_length", "", 4, kFull, {2, 3, 0, 0}, {1, 1, 0, 0}},
      {"fills max_length exactly",
       "je veux payer ma facture",
       7,
       kFull,
       {2, 19, 21, 22, 23, 24, 3},
       {1, 1, 1, 1, 1, 1, 1}},
      {"cut to max_length - 2 pieces",
       "je veux payer ma facture",
       6,
       kFull,
       {2, 19, 21, 22, 23, 3},
       {1, 1, 1, 1, 1, 1}},
      {"room for [CLS] and [SEP] only", "je veux payer ma facture", 2, kFull, {2, 3}, {1, 1}},
      {"unknown word", "je xyz", 5, kFull, {2, 19, 1, 3, 0}, {1, 1, 1, 1, 0}},
      {"own length: 7 positions round up to 8",
       "je veux payer ma facture",
       64,
       kOwn,
       {2, 19, 21, 22, 23, 24, 3, 0},
       {1, 1, 1, 1, 1, 1, 1, 0}},
      {"own length: 8 positions stay 8",
       "je veux payer ma facture ma",
       64,
       kOwn,
       {2, 19, 21, 22, 23, 24, 23, 3},
       {1, 1, 1, 1, 1, 1, 1, 1}},
      {"own length: 9 positions round up to 16",
       "je veux payer ma facture ma ma",
       64,
       kOwn,
       {2, 19, 21, 22, 23, 24, 23, 23, 3, 0, 0, 0, 0, 0, 0, 0},
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"own length: never beyond max_length",
       "je veux payer ma facture",
       6,
       kOwn,
       {2, 19, 21, 22, 23, 3},
       {1, 1, 1, 1, 1, 1}},
      {"own length: rounding stops at max_length",
       "je",
       5,
       kOwn,
       {2, 19, 3, 0, 0},
       {1, 1, 1, 0, 0}},
  };
  for (const Row& row : rows) {
    const ClassifierInput input = wrapper.prepare_data(row.text, row.max_length, row.padding);
    EXPECT_EQ(input.input_ids, row.ids) << row.what;
    EXPECT_EQ(input.attention_mask, row.mask) << row.what;
    EXPECT_EQ(input.length, row.ids.size()) << row.what;
    const auto named = input.named_inputs();
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(named[0].name, "input_ids");
    EXPECT_EQ(named[1].name, "attention_mask");
    const std::vector<std::int64_t> shape = {1, static_cast<std::int64_t>(row.ids.size())};
    EXPECT_EQ(named[0].shape, shape) << row.what;
    EXPECT_EQ(named[1].shape, shape) << row.what;
  }
  EXPECT_THROW(wrapper.prepare_data("je", 1), std::invalid_argument);
}

TEST(BertTokenizerWrapper, NamedVocabularyComesFromTheCacheOrStopsWithWhereItLooked) {
  const fs::path cache =
      fs::temp_directory_path() / ("corvanel_vocab_cache_" + std::to_string(::getpid()));
  fs::create_directories(cache / "bert-base-multilingual-cased");
  ::setenv(wordpiece::kVocabCacheEnv, cache.c_str(), 1);
  std::string message;
  try {
    BertTokenizerWrapper wrapper("bert-base-multilingual-cased");
  } catch (const std::runtime_error& error) {
    message = error.what();  // the directory exists but holds no vocab.txt
  }
  EXPECT_NE(message.find((cache / "bert-base-multilingual-cased").string()), std::string::npos)
      << message;
  fs::remove(cache / "bert-base-multilingual-cased");
  try {
    BertTokenizerWrapper wrapper("bert-base-multilingual-cased");
  } catch (const std::runtime_error& error) {
    message = error.what();
  }
  EXPECT_NE(message.find(wordpiece::kVocabCacheEnv), std::string::npos) << message;
  fs::copy(kVocab, cache / "bert-base-multilingual-cased");
  const BertTokenizerWrapper wrapper("bert-base-multilingual-cased");
  EXPECT_EQ(wrapper.prepare_data("Je", 3).input_ids, (std::vector<double>{2, 18, 3}));
  ::unsetenv(wordpiece::kVocabCacheEnv);
  fs::remove_all(cache);
}

// A model's own tokenizer (the `tokenizer` key) beside the shared WordPiece
// vocabulary: each classifier gets the inputs of its family.
TEST_F(IntentPrediction, EachModelTokenizesWithItsOwnTokenizer) {
  const std::string conf =
      write_conf(section("banque", kKeywords, "salutation,paiement,autre", "on") +
                 section("spm", kSpmKeywords, "salutation,paiement,autre", "on") +
                 "tokenizer = " + kSpmModel + "\n");
  const Intent_Prediction registry = registry_of(conf);
  for (const std::string model : {"banque", "spm"}) {
    EXPECT_EQ(registry.make_prediction(model, "bonjour"), "salutation") << model;
    EXPECT_EQ(registry.make_prediction(model, "je veux payer ma facture"), "paiement") << model;
    EXPECT_EQ(registry.make_prediction(model, "ça va"), "autre") << model;
  }
  // The SentencePiece input: <s> pieces </s>, then <pad> (ids 0, 2, 1).
  const ClassifierInput input = registry.models().at("spm").tokenizer->prepare_data("bonjour", 6);
  EXPECT_EQ(input.input_ids.front(), 0.0);
  EXPECT_EQ(input.input_ids[2], 2.0);
  EXPECT_EQ(input.input_ids.back(), 1.0);
  EXPECT_EQ(input.attention_mask, (std::vector<double>{1, 1, 1, 0, 0, 0}));

  const std::string log = new_log();
  EXPECT_NE(log.find("Model 'spm' tokenizes with its own SentencePiece tokenizer: "
                     "SentencePiece model " +
                     kSpmModel),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Model 'banque' tokenizes with the shared WordPiece vocabulary"),
            std::string::npos)
      << log;
}

// A tokenizer that the model cannot read (ids beyond its embedding) or
// that cannot be loaded stops loading, naming the file, the section and
// the key.
TEST_F(IntentPrediction, UnusableTokenizerStopsLoadingWithTheKey) {
  struct Case {
    std::string what, tokenizer, expected;
  };
  const std::vector<Case> cases = {
      {"ids beyond the embedding", kSpmModel,
       "[banque] tokenizer: \"" + kSpmModel +
           "\": its ids go up to 2000 (2001 ids), beyond what "
           "the model at " +
           kKeywords + " reads"},
      {"no such model", kModels + "/absent.model",
       "[banque] tokenizer: \"" + kModels + "/absent.model\": No SentencePiece model at"},
      {"no such vocabulary", kModels + "/absent", "[banque] tokenizer: \"" + kModels + "/absent\""},
  };
  for (const Case& c : cases) {
    const std::string conf = write_conf(section("banque", kKeywords, "a,b,c", "on") +
                                        "tokenizer = " + c.tokenizer + "\n");
    const std::string error = error_of([&] { registry_of(conf); });
    EXPECT_NE(error.find(conf + ": " + c.expected), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
}  // namespace corvanel
