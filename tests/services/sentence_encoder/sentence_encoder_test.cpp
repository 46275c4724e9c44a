// The out-of-context detector over the fixtures of tests/data/encoder
// (written by tools/model_kit/make_encoder.py):
//  - use_fixture/: a bag-of-words encoder of dimension 10; a word's axis
//    decides everything ("virement" and "transfert" share one, as do
//    "bonjour" and "salut"), unknown words count for nothing, and a text
//    holding "panne" cannot be embedded;
//  - intent_models.ini: banque (";" table), assurance ("," table), inactif
//    (activation false), vide (header only), sans_label (no "label"
//    column), absente (no file), panne and cellule_vide (tables that cannot
//    be embedded).
#include "services/sentence_encoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/config_loader.h"
#include "core/intent_models_config.h"
#include "log_capture.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using spdlog::level::err;
using spdlog::level::info;
using spdlog::level::warn;

// Paths as the model file gives them: relative to the repository root,
// the tests' working directory.
const std::string kModelsConf = "tests/data/encoder/intent_models.ini";
// Some tests build the expected log text from this string, so the encoder must report the path as
// it was given, without making it absolute.
const std::string kEncoder = "tests/data/encoder/use_fixture";

// Returns the message of what the action throws, so a test can compare it with EXPECT_EQ; an
// action that does not throw gives "no error" and fails the comparison. Exceptions not derived
// from std::exception pass through.
std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "no error";
}

// A scratch directory of the test, removed afterwards.
class ScratchDir {
 public:
  // Needs a running test: current_test_info() is null outside one, for example in SetUpTestSuite.
  // Two objects in the same test would share one path, and the second would wipe the files of the
  // first.
  ScratchDir() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = fs::temp_directory_path() / ("corvanel_encoder_" + std::to_string(::getpid()) + "_" +
                                         test->test_suite_name() + "_" + test->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDir() { fs::remove_all(path_); }
  // Replaces a file of the same name, which lets the cases of a loop reuse "t.csv" or
  // "models.ini". Binary mode keeps "\n" as written, and the temporary stream is closed before the
  // path is returned, so the file can be read at once.
  std::string write(const std::string& name, const std::string& text) const {
    const fs::path file = path_ / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
  }
  fs::path path() const { return path_; }

 private:
  fs::path path_;
};

// ---- Loading the tables -------------------------------------------------

class SentenceEncoderTables : public ::testing::Test {
 protected:
  testing::LogCapture log_{"services.sentence_encoder"};
};

TEST_F(SentenceEncoderTables, LoadsEveryActiveSectionInFileOrder) {
  SentenceEncoder encoder(kEncoder, read_intent_models(kModelsConf));
  encoder.load_datas();
  // Being listed does not mean being usable: "absente" has no file and "sans_label" is refused,
  // yet both have an entry. Only the inactive section is left out.
  EXPECT_EQ(encoder.loaded_models(),
            (std::vector<std::string>{"banque", "assurance", "vide", "sans_label", "absente",
                                      "panne", "cellule_vide"}));
  // A null pointer means the model was never loaded; a loaded model without sentences gives a
  // pointer to an empty vector, as "vide" does below. The queries keep the same distinction as
  // kNoTable and kFailed.
  EXPECT_EQ(encoder.data_for_training("inactif"), nullptr);
  // Blank line skipped, quotes removed, repeated sentences kept.
  EXPECT_EQ(*encoder.data_for_training("banque"),
            (std::vector<std::string>{"je veux payer", "bonjour", "je veux payer", "transfert",
                                      "virement", "parler conseiller", "meteo", "ma facture"}));
  EXPECT_TRUE(encoder.data_for_training("vide")->empty());
  // The empty cell stays in the list as an empty string; it is embeddings() that later fails on
  // it, not the loading.
  EXPECT_EQ(*encoder.data_for_training("cellule_vide"), (std::vector<std::string>{"bonjour", ""}));
}

TEST_F(SentenceEncoderTables, CommaTableIsReadOnTheSecondAttemptAfterAWarning) {
  SentenceEncoder encoder(kEncoder, read_intent_models(kModelsConf));
  // Called directly with a name and a path, so the section's activation plays no part. The first
  // sentence of the table contains the separator itself and still has to come back as one cell.
  encoder._load_data_for_section("assurance", "tests/data/encoder/assurance.csv");
  EXPECT_EQ(*encoder.data_for_training("assurance"),
            (std::vector<std::string>{"bonjour, salut", "payer facture"}));
  EXPECT_TRUE(log_.has_prefix(warn,
                              "Failed to load data with ';' as separator for assurance from "
                              "tests/data/encoder/assurance.csv: "))
      << log_.dump();
  // A first attempt that fails is only a warning; the error line is kept for a table that neither
  // separator can read.
  EXPECT_FALSE(log_.has_prefix(err, "Error loading data"));
}

TEST_F(SentenceEncoderTables, UnreadableTableLeavesAnEmptyEntry) {
  ScratchDir dir;
  struct Case {
    std::string name;
    std::string path;
  };
  // Each of these fails with ';' and again with ',', so each must leave a warning from the first
  // attempt and an error from the second.
  const std::vector<Case> cases = {
      {"missing", (dir.path() / "absent.csv").string()},
      {"no_text_column", dir.write("no_text.csv", "phrase;label\nbonjour;salutation\n")},
      {"empty_file", dir.write("empty.csv", "")},
      {"unclosed_quote", dir.write("quote.csv", "text;label\n\"bonjour;salutation\n")},
  };
  SentenceEncoder encoder(kEncoder, read_intent_models(kModelsConf));
  for (const Case& c : cases) {
    log_.clear();
    // The names are no sections of the model file; the method takes the name merely as the key of
    // the entry it makes.
    encoder._load_data_for_section(c.name, c.path);
    // The entry must exist even after a failure. Stopping here on null protects the dereference in
    // the next check.
    ASSERT_NE(encoder.data_for_training(c.name), nullptr) << c.name;
    EXPECT_TRUE(encoder.data_for_training(c.name)->empty()) << c.name;
    EXPECT_TRUE(log_.has_prefix(
        warn, "Failed to load data with ';' as separator for " + c.name + " from " + c.path + ": "))
        << c.name << "\n"
        << log_.dump();
    EXPECT_TRUE(log_.has_prefix(err, "Error loading data for " + c.name + " from " + c.path + ": "))
        << c.name << "\n"
        << log_.dump();
  }
}

// Every query reads the label of the nearest sentence: a table without a
// "label" column is refused at loading, with one error line naming the file
// and the column, and the model is then one without a usable table: no
// embeddings, and each query is answered "not found" without re-reading it.
TEST_F(SentenceEncoderTables, TableWithoutLabelColumnIsRefusedOnceAtLoading) {
  ScratchDir dir;
  struct Case {
    std::string what;
    std::string table;
  };
  const std::vector<Case> cases = {
      {"';' table", "text;intent\nbonjour;salutation\n"},
      {"',' table, read on the second attempt", "text,intent\nbonjour,salutation\n"},
      {"header only", "text\n"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.write("t.csv", c.table);
    SentenceEncoder encoder(
        kEncoder, read_intent_models(
                      dir.write("m.ini", "[m]\nactivation = true\ntrain_data = " + path + "\n")));
    // Without a model, embeddings() would stop at "Model is not loaded!" and never reach the
    // warning about missing training data checked below. Set before the log is cleared, so the
    // lines examined come from load_datas() alone.
    encoder.set_model(load_encoder_directory(kEncoder));
    log_.clear();
    encoder.load_datas();
    const std::vector<testing::LogLine> lines = log_.lines();
    // The count covers both separators: for the "," table the first attempt must not add an error
    // line of its own.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const testing::LogLine& line) { return line.level == err; }),
              1)
        << c.what << "\n"
        << log_.dump();
    EXPECT_TRUE(log_.has(
        err, "Error loading data for m from " + path + ": no column named 'label' in " + path))
        << c.what << "\n"
        << log_.dump();
    ASSERT_NE(encoder.data_for_training("m"), nullptr) << c.what;
    EXPECT_TRUE(encoder.data_for_training("m")->empty()) << c.what;

    encoder.embeddings();
    EXPECT_TRUE(log_.has(warn, "No training data available for m")) << c.what;
    // Asked twice because a second query must behave like the first. Exactly one line each time
    // also rules out a repeated loading error, which would show that the table was read again.
    for (int query = 0; query < 2; ++query) {
      log_.clear();
      EXPECT_EQ(encoder.calculate_similarity("bonjour", "m").status, SimilarityStatus::kFailed)
          << c.what;
      EXPECT_EQ(log_.lines().size(), 1u) << c.what << "\n" << log_.dump();
      EXPECT_TRUE(log_.has(err, "Embeddings for model m not found!")) << c.what;
    }
  }
}

TEST_F(SentenceEncoderTables, ChosenModelIsLoadedAloneWhateverItsActivation) {
  SentenceEncoder encoder(kEncoder, read_intent_models(kModelsConf));
  // load_specific_data() takes the section by name and skips the activation test that load_datas()
  // applies, so a section switched off there can still be loaded here.
  encoder.load_specific_data("inactif");
  EXPECT_EQ(encoder.loaded_models(), (std::vector<std::string>{"inactif"}));
  EXPECT_TRUE(log_.has(info, "Loading data for specific model: inactif ..."));
}

TEST_F(SentenceEncoderTables, ConfigurationErrorsStopTheLoading) {
  ScratchDir dir;
  const std::string table = dir.write("t.csv", "text;label\nbonjour;salutation\n");
  // A model name differing only in case is no section.
  EXPECT_EQ(
      error_of([&] {
        // Built inside the action, so an exception from the constructor or from reading the model
        // file would be caught as well and show up as a different message.
        SentenceEncoder(kEncoder, read_intent_models(kModelsConf)).load_specific_data("Banque");
      }),
      "Model 'Banque' not found in the configuration file.");

  struct Case {
    std::string what;
    std::string conf;
    std::function<void(SentenceEncoder&)> load;
  };
  // The two ways of loading differ in what they read: load_datas() checks the settings of each
  // section, load_specific_data() only train_data of the one named.
  const auto all = [](SentenceEncoder& e) { e.load_datas(); };
  const auto chosen = [](SentenceEncoder& e) { e.load_specific_data("b"); };
  const std::vector<Case> cases = {
      // Every section is read, active or not.
      {"inactive section without train_data",
       "[a]\nactivation = true\ntrain_data = " + table + "\n[b]\nactivation = false\n", all},
      {"activation that is no boolean",
       "[a]\nactivation = true\ntrain_data = " + table +
           "\n[b]\nactivation = t\ntrain_data = " + table + "\n",
       all},
      {"section without activation", "[b]\ntrain_data = " + table + "\n", all},
      {"chosen section without train_data", "[b]\nactivation = true\n", chosen},
  };
  for (const Case& c : cases) {
    SentenceEncoder encoder(kEncoder, read_intent_models(dir.write("models.ini", c.conf)));
    // These errors must leave the loader as exceptions, unlike an unreadable table, which is
    // logged and leaves an empty entry.
    EXPECT_THROW(c.load(encoder), ConfigError) << c.what;
  }
  // The chosen section's activation is not read.
  SentenceEncoder encoder(
      kEncoder, read_intent_models(dir.write(
                    "models.ini", "[b]\nactivation = peut-etre\ntrain_data = " + table + "\n")));
  // "peut-etre" is no boolean and would stop load_datas(), but this way of loading never asks for
  // it.
  EXPECT_NO_THROW(encoder.load_specific_data("b"));
}

TEST_F(SentenceEncoderTables, MissingModelFileLoadsNothing) {
  // Reading a model file that does not exist does not throw; it behaves like a file without
  // sections, so the failure shows only when a model is asked for by name.
  SentenceEncoder encoder(kEncoder, read_intent_models("tests/data/encoder/no_such_file.ini"));
  encoder.load_datas();
  EXPECT_TRUE(encoder.loaded_models().empty());
  EXPECT_EQ(error_of([&] { encoder.load_specific_data("banque"); }),
            "Model 'banque' not found in the configuration file.");
}

// ---- Encoder, embeddings and queries ------------------------------------

// All active tables of the fixture model file, embedded once for the suite.
class SentenceEncoderQueries : public ::testing::Test {
 protected:
  // Runs once for the suite, in the order the steps depend on: embeddings() needs the model and
  // the tables. The local capture ends with this function, so its lines are copied to start_log_;
  // each test's own log_ then holds nothing but what its queries write. The tests share encoder_
  // and must not load anything into it.
  static void SetUpTestSuite() {
    testing::LogCapture capture("services.sentence_encoder");
    encoder_ = new SentenceEncoder(kEncoder, read_intent_models(kModelsConf));
    // A failed load does not throw, so the result is kept for the first test to assert on.
    loaded_ = encoder_->load_model() != nullptr;
    encoder_->load_datas();
    encoder_->embeddings();
    start_log_ = new std::vector<testing::LogLine>(capture.lines());
  }
  static void TearDownTestSuite() {
    delete encoder_;
    delete start_log_;
  }
  // Matches the beginning of a line, not the whole of it, so callers can leave out the cause that
  // follows a fixed text.
  static bool start_logged(spdlog::level::level_enum level, const std::string& text) {
    for (const testing::LogLine& line : *start_log_) {
      if (line.level == level && line.text.rfind(text, 0) == 0) return true;
    }
    return false;
  }

  static inline SentenceEncoder* encoder_ = nullptr;
  static inline bool loaded_ = false;
  static inline std::vector<testing::LogLine>* start_log_ = nullptr;
  testing::LogCapture log_{"services.sentence_encoder"};
};

TEST_F(SentenceEncoderQueries, StartUpLoadsTheLocalEncoderAndEmbedsEachUsableTable) {
  ASSERT_TRUE(loaded_);
  EXPECT_TRUE(start_logged(
      info, "Loading Universal Sentence Encoder Model from local path " + kEncoder + " ..."));
  // Both usable tables must get through although others in the same run fail: one bad table does
  // not stop embeddings().
  for (const std::string model : {"banque", "assurance"}) {
    EXPECT_TRUE(start_logged(info, "Embeddings for " + model + " calculated successfully."))
        << model;
  }
  // A table without its "label" column is refused when it is loaded.
  EXPECT_TRUE(start_logged(err,
                           "Error loading data for sans_label from "
                           "tests/data/encoder/sans_label.csv: no column named 'label'"));
  for (const std::string model : {"vide", "absente", "sans_label"}) {
    EXPECT_TRUE(start_logged(warn, "No training data available for " + model)) << model;
    // Null covers both reasons for having no embeddings: nothing to embed, as here, and a failed
    // embedding, as in the next loop. Only the log tells them apart.
    EXPECT_EQ(encoder_->data_embeddings(model), nullptr) << model;
  }
  // A sentence the encoder refuses, and an empty cell (a missing value).
  for (const std::string model : {"panne", "cellule_vide"}) {
    EXPECT_TRUE(start_logged(err, "Error calculating embeddings for " + model + ": ")) << model;
    EXPECT_EQ(encoder_->data_embeddings(model), nullptr) << model;
  }
  const EmbeddingMatrix* banque = encoder_->data_embeddings("banque");
  ASSERT_NE(banque, nullptr);
  // One row for each of the eight sentences of the table, the repeated one included, so a row
  // number is also the index of its sentence and label. The values lie in one flat array: 8 rows
  // of 10 make 80.
  EXPECT_EQ(banque->rows, 8u);
  EXPECT_EQ(banque->dim, 10u);
  EXPECT_EQ(banque->values.size(), 80u);
}

TEST_F(SentenceEncoderQueries, NearestSentenceScoreAndLabel) {
  // About 0.577, not 0.333. "je veux payer" spreads a vector of length 1 over three axes,
  // 1/sqrt(3) on each, and "payer" has all its length on one of them, so their inner product is
  // 1/sqrt(3).
  const float third = 1.0f / std::sqrt(3.0f);
  struct Case {
    std::string model;
    std::string text;
    std::string sentence;
    float score;
    std::optional<std::string> label;
  };
  // In the tie case the label "virement" belongs to the row of "transfert", so it does not show
  // that the later row was chosen; the sentence does. "parler au conseiller" still scores 1
  // because the unknown "au" adds nothing to the vector.
  const std::vector<Case> cases = {
      // The repeated sentence answers with the label of its first row.
      {"banque", "je veux payer", "je veux payer", 1.0f, "paiement"},
      // The encoder lower-cases its input.
      {"banque", "Bonjour", "bonjour", 1.0f, "salutation"},
      // "transfert" and "virement" embed alike: the earlier row wins the tie.
      {"banque", "virement", "transfert", 1.0f, "virement"},
      {"banque", "payer", "je veux payer", third, "paiement"},
      {"banque", "parler au conseiller", "parler conseiller", 1.0f, "conseiller"},
      {"banque", "meteo", "meteo", 1.0f, "ambig"},
      // An empty label cell is a missing value.
      {"banque", "ma facture", "ma facture", 1.0f, std::nullopt},
      // Nothing known: every similarity is 0, the first sentence is nearest.
      {"banque", "rien de connu", "je veux payer", 0.0f, "paiement"},
      {"banque", "", "je veux payer", 0.0f, "paiement"},
      // Word pieces beyond max_length - 2 (30) are cut.
      {"banque",
       [] {
         // Thirty times "meteo" uses up the limit, so "bonjour" is the 31st piece and is dropped.
         // If it were counted, the vector would lean towards another axis and the score would fall
         // below 1 by more than the tolerance.
         std::string t;
         for (int i = 0; i < 30; ++i) t += "meteo ";
         return t + "bonjour";
       }(),
       "meteo", 1.0f, "ambig"},
      {"assurance", "salut", "bonjour, salut", 1.0f, "salutation"},
  };
  for (const Case& c : cases) {
    const SimilarityResult result = encoder_->calculate_similarity(c.text, c.model);
    // Ends the test on any other status, since the nearest sentence is only meaningful for kFound.
    ASSERT_EQ(result.status, SimilarityStatus::kFound) << c.text;
    EXPECT_EQ(result.nearest.sentence, c.sentence) << c.text;
    EXPECT_NEAR(result.nearest.score, c.score, 1e-6) << c.text;
    // Both sides are optional, so a missing label equals only a missing label and would not match
    // an empty string.
    EXPECT_EQ(result.nearest.label, c.label) << c.text;
  }
  // Successful queries write nothing to the log.
  EXPECT_TRUE(log_.lines().empty()) << log_.dump();
}

TEST_F(SentenceEncoderQueries, ModelsWithoutATableGiveTheMarkerSilently) {
  // Covers a section left out by its activation, an unknown name, a difference in case and an
  // empty name. None has an entry among the loaded tables, so the answer is kNoTable and not
  // kFailed, with no log line.
  for (const std::string model : {"inactif", "inconnu", "Banque", ""}) {
    const SimilarityResult result = encoder_->calculate_similarity("bonjour", model);
    EXPECT_EQ(result.status, SimilarityStatus::kNoTable) << model;
  }
  EXPECT_TRUE(log_.lines().empty()) << log_.dump();
}

TEST_F(SentenceEncoderQueries, ModelsWithoutEmbeddingsGiveAnEmptyResult) {
  for (const std::string model : {"vide", "absente", "sans_label", "panne", "cellule_vide"}) {
    log_.clear();
    const SimilarityResult result = encoder_->calculate_similarity("bonjour", model);
    EXPECT_EQ(result.status, SimilarityStatus::kFailed) << model;
    EXPECT_TRUE(log_.has(err, "Embeddings for model " + model + " not found!")) << log_.dump();
    // Only the missing embeddings are reported; the reason was logged at start-up and is not
    // repeated with each query.
    EXPECT_EQ(log_.lines().size(), 1u) << log_.dump();
  }
}

TEST_F(SentenceEncoderQueries, FailedQueriesAreLoggedAndGiveAnEmptyResult) {
  struct Case {
    std::string model;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"banque", "une panne"},  // the utterance cannot be embedded
  };
  for (const Case& c : cases) {
    log_.clear();
    const SimilarityResult result = encoder_->calculate_similarity(c.text, c.model);
    // The table is fine here and the utterance is at fault: the encoder's exception is caught
    // inside calculate_similarity() and turned into a status and a log line, so the caller sees no
    // exception.
    EXPECT_EQ(result.status, SimilarityStatus::kFailed) << c.model;
    EXPECT_TRUE(log_.has_prefix(err, "Error calculating similarity for model " + c.model + ": "))
        << log_.dump();
  }
}

// An encoder that gives each known text a fixed vector.
class FixedEmbedder : public SentenceEmbedder {
 public:
  explicit FixedEmbedder(std::map<std::string, std::vector<float>> vectors)
      : vectors_(std::move(vectors)) {}
  // Every vector handed to the constructor must have two values, or the rows would no longer line
  // up with the dimension of 2 stated here. A text that is not in the map makes at() throw.
  EmbeddingMatrix embed(const std::vector<std::string>& texts) const override {
    EmbeddingMatrix out{texts.size(), 2, {}};
    for (const std::string& text : texts) {
      const std::vector<float>& v = vectors_.at(text);
      out.values.insert(out.values.end(), v.begin(), v.end());
    }
    return out;
  }

 private:
  std::map<std::string, std::vector<float>> vectors_;
};

// A NaN similarity is no similarity: it never makes its sentence the
// nearest, and a query whose every similarity is NaN fails like any other
// failed query.
TEST(SentenceEncoderNaN, NaNNeverWinsAndAllNaNIsAFailedQuery) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ScratchDir dir;
  const std::string table =
      dir.write("t.csv", "text;label\nsans valeur;inconnu\nun;premier\ndeux;second\n");
  SentenceEncoder encoder(kEncoder, read_intent_models(kModelsConf));
  // Put in directly, with no call to load_model(), so the directory kEncoder is not read. The map
  // has to hold the three sentences of the table as well as the queries, as both go through
  // embed().
  encoder.set_model(std::make_shared<FixedEmbedder>(std::map<std::string, std::vector<float>>{
      {"sans valeur", {nan, nan}},
      {"un", {1, 0}},
      {"deux", {0, 1}},
      {"vers un", {1, 0}},
      {"vers deux", {0, 1}},
      {"nulle part", {0, 0}},
      {"indefini", {nan, 0}},
  }));
  // The model file has no section "m"; the entry made here is enough for embeddings() and the
  // queries.
  encoder._load_data_for_section("m", table);
  encoder.embeddings();

  struct Case {
    std::string what;
    std::string text;
    std::string sentence;
    float score;
  };
  // The NaN row comes first, the awkward place for it: every comparison with NaN is false, so a
  // search that started with row 0 as its best would never leave it. For "vers deux", {0, 1}, the
  // rows give NaN, 1*0 + 0*1 = 0 and 0*0 + 1*1 = 1, and "deux" wins.
  const std::vector<Case> found = {
      {"similarities NaN, 1, 0", "vers un", "un", 1.0f},
      {"similarities NaN, 0, 1", "vers deux", "deux", 1.0f},
      {"similarities NaN, 0, 0: the first number", "nulle part", "un", 0.0f},
  };
  for (const Case& c : found) {
    testing::LogCapture log("services.sentence_encoder");
    const SimilarityResult result = encoder.calculate_similarity(c.text, "m");
    ASSERT_EQ(result.status, SimilarityStatus::kFound) << c.what << "\n" << log.dump();
    EXPECT_EQ(result.nearest.sentence, c.sentence) << c.what;
    // Compared exactly, since products and sums of 0 and 1 carry no rounding error.
    EXPECT_EQ(result.nearest.score, c.score) << c.what;
    EXPECT_TRUE(log.lines().empty()) << c.what << "\n" << log.dump();
  }

  // Every similarity NaN.
  testing::LogCapture log("services.sentence_encoder");
  // The query {NaN, 0} spoils each row, because NaN times 0 is NaN too: even "deux", {0, 1}, gives
  // NaN*0 + 0*1 = NaN. No row is left to choose.
  const SimilarityResult result = encoder.calculate_similarity("indefini", "m");
  EXPECT_EQ(result.status, SimilarityStatus::kFailed);
  EXPECT_TRUE(log.has_prefix(err, "Error calculating similarity for model m: ")) << log.dump();
}

TEST_F(SentenceEncoderQueries, TrainingSentencesAreEmbeddedAsOneCallAcrossBatches) {
  // More rows than one forward pass holds: each row equals the sentence
  // embedded alone.
  ScratchDir dir;
  const std::vector<std::string> words = {"bonjour",        "je veux payer",     "ma facture",
                                          "meteo",          "parler conseiller", "inconnu",
                                          "virement regler"};
  std::string table = "text;label\n";
  std::vector<std::string> sentences;
  for (int i = 0; i < 150; ++i) {
    // Seven texts, with " salut" added to every third row, give 21 different sentences of unequal
    // length, so long and short ones meet in the same batch. Row 0 is "bonjour salut", row 7 plain
    // "bonjour". A row placed wrongly would therefore be likely to differ from its sentence.
    sentences.push_back(words[i % words.size()] + (i % 3 == 0 ? " salut" : ""));
    table += sentences.back() + ";l" + std::to_string(i) + "\n";
  }
  // The inner write() runs first, since its path becomes part of the model file. The section has
  // no activation, which would stop load_datas() but does not matter to load_specific_data().
  SentenceEncoder encoder(
      kEncoder, read_intent_models(
                    dir.write("m.ini", "[m]\ntrain_data = " + dir.write("t.csv", table) + "\n")));
  // Borrows the model the suite has already loaded, so both sides of the comparison come from the
  // same encoder.
  encoder.set_model(encoder_->model());
  encoder.load_specific_data("m");
  encoder.embeddings();
  const EmbeddingMatrix* matrix = encoder.data_embeddings("m");
  ASSERT_NE(matrix, nullptr);
  ASSERT_EQ(matrix->rows, sentences.size());
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    const EmbeddingMatrix alone = encoder_->model()->embed({sentences[i]});
    // Must hold before the loop below, which uses one dimension to index both matrices.
    ASSERT_EQ(alone.dim, matrix->dim);
    for (std::size_t d = 0; d < alone.dim; ++d) {
      // ASSERT_FLOAT_EQ allows 4 units in the last place, enough for small rounding differences
      // between a batch and a single sentence, but not for a row influenced by its neighbours.
      ASSERT_FLOAT_EQ(matrix->row(i)[d], alone.values[d]) << sentences[i];
    }
  }
}

// ---- An encoder that cannot be loaded ----------------------------------

TEST(SentenceEncoderUnloaded, BrokenEncoderDirectoriesAreLoggedAndStartUpGoesOn) {
  ScratchDir dir;
  // Copies the three files that make up an encoder, so each case spoils one thing in an otherwise
  // complete directory and the fixture itself stays as it is.
  const auto copy_fixture = [&](const std::string& name) {
    fs::create_directories(dir.path() / name);
    for (const char* file : {"model.pt", "vocab.txt", "config.json"}) {
      fs::copy_file(fs::path(kEncoder) / file, dir.path() / name / file);
    }
    return dir.path() / name;
  };
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> spoil;
    std::string error_holds;
  };
  // Opening an ofstream truncates, so the cases that write a file replace it completely. A
  // max_length of 1 cannot work because two places are set aside from it, and "yes" is a string
  // where a boolean is expected. The last text of each case names the file or setting the error
  // line must point to.
  const std::vector<Case> cases = {
      {"no_model", [](const fs::path& d) { fs::remove(d / "model.pt"); }, "model.pt"},
      {"no_vocab", [](const fs::path& d) { fs::remove(d / "vocab.txt"); }, "vocab.txt"},
      {"no_config", [](const fs::path& d) { fs::remove(d / "config.json"); }, "config.json"},
      {"short_length",
       [](const fs::path& d) { std::ofstream(d / "config.json") << R"({"max_length": 1})"; },
       "max_length"},
      {"lower_case_text",
       [](const fs::path& d) {
         std::ofstream(d / "config.json") << R"({"max_length": 8, "do_lower_case": "yes"})";
       },
       "do_lower_case"},
      {"not_json", [](const fs::path& d) { std::ofstream(d / "config.json") << "{"; },
       "config.json"},
      {"no_specials", [](const fs::path& d) { std::ofstream(d / "vocab.txt") << "bonjour\n"; },
       "vocab.txt"},
      {"model_not_torchscript",
       [](const fs::path& d) { std::ofstream(d / "model.pt") << "not a model"; }, "model.pt"},
      // A file where the directory should be.
      {"plain_file",
       [](const fs::path& d) {
         // The directory has to go first, because a stream cannot open a path that is a directory.
         fs::remove_all(d);
         std::ofstream(d) << "x";
       },
       "not a directory"},
  };
  for (const Case& c : cases) {
    const fs::path path = copy_fixture(c.name);
    c.spoil(path);
    testing::LogCapture log("services.sentence_encoder");
    SentenceEncoder encoder(path.string(), read_intent_models(kModelsConf));
    // A broken encoder is reported through a null result and the log, not through an exception, so
    // the caller can carry on.
    EXPECT_EQ(encoder.load_model(), nullptr) << c.name;
    bool found = false;
    for (const testing::LogLine& line : log.lines()) {
      // Prefix and reason must stand in the same error line; any matching line among those logged
      // is enough.
      found |= line.level == err && line.text.rfind("Error loading the model: ", 0) == 0 &&
               line.text.find(c.error_holds) != std::string::npos;
    }
    EXPECT_TRUE(found) << c.name << "\n" << log.dump();
  }
}

TEST(SentenceEncoderUnloaded, TablesLoadButNoModelGetsEmbeddings) {
  ScratchDir dir;
  // The directory exists but is empty, so loading fails on its contents; a path that does not
  // exist would lead to the hub location instead.
  fs::create_directories(dir.path() / "empty_encoder");
  testing::LogCapture log("services.sentence_encoder");
  SentenceEncoder encoder((dir.path() / "empty_encoder").string(), read_intent_models(kModelsConf));
  EXPECT_EQ(encoder.load_model(), nullptr);
  // Tables do not depend on the encoder and load without it. embeddings() then reports the missing
  // model and computes nothing, which leaves "banque" with sentences but no embeddings.
  encoder.load_datas();
  encoder.embeddings();
  EXPECT_TRUE(log.has(err, "Model is not loaded!")) << log.dump();
  EXPECT_FALSE(log.has_prefix(info, "Embeddings for"));

  log.clear();
  const SimilarityResult loaded = encoder.calculate_similarity("bonjour", "banque");
  EXPECT_EQ(loaded.status, SimilarityStatus::kFailed);
  EXPECT_TRUE(log.has(err, "Embeddings for model banque not found!")) << log.dump();
  // Any other name still gives the marker.
  EXPECT_EQ(encoder.calculate_similarity("bonjour", "inactif").status, SimilarityStatus::kNoTable);
}

// ---- Similarity kernel ------------------------------------------------

TEST(SimilarityKernel, InnerProductsMatchADoubleSumForAnyDimension) {
  // The sizes lie on both sides of 16: a kernel working in blocks of 16 would meet no full block
  // (1, 15), full blocks only (16, 512) and a remainder of one (17, 33).
  for (const std::size_t dim : {1u, 15u, 16u, 17u, 33u, 512u}) {
    EmbeddingMatrix matrix{5, dim, {}};
    std::vector<float> query(dim);
    // Filled row after row, so element j of row r is at r * dim + j, the layout that row() relies
    // on.
    for (std::size_t i = 0; i < 5 * dim; ++i) matrix.values.push_back(std::sin(0.1f * i));
    for (std::size_t j = 0; j < dim; ++j) query[j] = std::cos(0.3f * j);
    std::vector<float> out(5);
    // Writes one float for each row, so the output must already have room for all five.
    inner_products(matrix, query.data(), out.data());
    for (std::size_t r = 0; r < 5; ++r) {
      double expected = 0;
      // Summed in double, so the reference has far less rounding error than the float result; the
      // tolerance of 1e-4 leaves room for what float sums gather over up to 512 terms.
      for (std::size_t j = 0; j < dim; ++j) expected += double(matrix.row(r)[j]) * query[j];
      EXPECT_NEAR(out[r], expected, 1e-4) << "dim " << dim << " row " << r;
    }
  }
}

}  // namespace
}  // namespace corvanel
