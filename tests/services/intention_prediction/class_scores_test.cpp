// Every class score, calibrated confidences, the ranking and the
// calibration file:
//  - the confidence kernel and the ranking on hand-written scores;
//  - calibration.json read beside a classifier (a directory or a file);
//  - the registry's class_scores over the fixtures of tests/data/models
//    (intent_keywords: a softmax, so probabilities; intent_one_row: raw
//    scores [tokens, 16 - tokens, 0]; intent_scores: float64 rows with
//    NaN and ties chosen by the number of word pieces).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <numeric>
#include <sstream>

#include "core/logging_config.h"
#include "services/intent_confidence.h"
#include "services/intention_prediction.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

const std::string kModels = std::string(CORVANEL_TEST_DATA) + "/models";
const std::string kVocab = kModels + "/vocab_fr";
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Builds a ClassScores by hand, naming the classes c0, c1, ... by position, so an expected order
// in a test reads as a list of positions. The result of first_max_position is dereferenced
// unchecked: a row passed here needs a maximum, and each one in these tests has at least one score
// that is not NaN.
ClassScores scores_of(std::vector<double> scores, ScoreScale scale = ScoreScale::kLogits,
                      double temperature = 1.0) {
  ClassScores out;
  for (std::size_t i = 0; i < scores.size(); ++i) out.classes.push_back("c" + std::to_string(i));
  // Must stay before the move below, which empties the vector that this line and the naming loop
  // read.
  out.best = *inference::first_max_position(scores.data(), scores.size());
  out.scores = std::move(scores);
  out.scale = scale;
  out.temperature = temperature;
  return out;
}

// Reference for the expected values, written straight from the definition. It does not shift the
// logits first, so exp overflows on inputs near 1000. Only differences between logits matter,
// which is why the large-logit case below expects softmax({1, 0}) for scores {1000, 999}.
std::vector<double> softmax(const std::vector<double>& logits, double temperature) {
  std::vector<double> out;
  double sum = 0;
  for (double l : logits) sum += std::exp(l / temperature);
  for (double l : logits) out.push_back(std::exp(l / temperature) / sum);
  return out;
}

// ---- The confidence kernel --------------------------------------------------

TEST(Confidences, SoftmaxOfTheLogitsOverTheTemperature) {
  struct Case {
    std::string what;
    ClassScores scores;
    std::vector<double> expected;
  };
  // A probability p counts as the logit log(p), so temperature T turns it into p^(1/T) before
  // normalising. At T = 2, 0.64 and 0.36 become 0.8 and 0.6, which sum to 1.4. A zero probability
  // is a logit of -inf and keeps a share of 0. NaN takes no share, and infinite scores are split
  // evenly among the units that hold the largest one.
  const std::vector<Case> cases = {
      {"logits at T = 1", scores_of({1, 2, 3}), softmax({1, 2, 3}, 1)},
      {"logits at T = 2 (flatter)", scores_of({1, 2, 3}, ScoreScale::kLogits, 2),
       softmax({1, 2, 3}, 2)},
      {"logits at T = 0.5 (sharper)", scores_of({1, 2, 3}, ScoreScale::kLogits, 0.5),
       softmax({1, 2, 3}, 0.5)},
      {"large logits do not overflow", scores_of({1000, 999}), softmax({1, 0}, 1)},
      {"probabilities at T = 1 are themselves",
       scores_of({0.1, 0.4, 0.4, 0.1}, ScoreScale::kProbabilities),
       {0.1, 0.4, 0.4, 0.1}},
      {"probabilities at T = 2: their square roots, normalised",
       scores_of({0.64, 0.36}, ScoreScale::kProbabilities, 2),
       {0.8 / 1.4, 0.6 / 1.4}},
      {"probabilities of softmax(l) give softmax(l / T)",
       scores_of(softmax({1, 2, 3}, 1), ScoreScale::kProbabilities, 1.37),
       softmax({1, 2, 3}, 1.37)},
      {"a zero probability stays 0", scores_of({0, 1}, ScoreScale::kProbabilities, 3), {0, 1}},
      {"NaN has no confidence", scores_of({kNaN, 0, 0}), {0, 0.5, 0.5}},
      {"-inf has none either", scores_of({-kInf, 0}), {0, 1}},
      {"+inf units share everything", scores_of({kInf, 5, kInf}), {0.5, 0, 0.5}},
      {"every usable score -inf: they share", scores_of({-kInf, kNaN, -kInf}), {0.5, 0, 0.5}},
  };
  for (const Case& c : cases) {
    // Confidences come back in the order of the scores, not ranked, so they can be compared
    // position by position.
    const std::vector<double> got = confidences(c.scores);
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], c.expected[i], 1e-12) << c.what << " at " << i;
    // Holds for the NaN and infinite rows too: units without a confidence count as 0 and the
    // others still add up to 1.
    EXPECT_NEAR(std::accumulate(got.begin(), got.end(), 0.0), 1.0, 1e-12) << c.what;
  }
}

// Dividing by a positive temperature keeps the order of the logits. Here 2.5 > 2.4 > 0.3 > 0.0 >
// -1.2 > -7.0 gives c2, c3, c0, c4, c1, c5 at each temperature tried. At 50 the two best are only
// 0.05 and 0.048 after the division, so a loss of precision there would show as a swap.
TEST(Confidences, TemperatureNeverChangesTheOrder) {
  const std::vector<double> logits = {0.3, -1.2, 2.5, 2.4, 0.0, -7.0};
  for (const double t : {0.25, 0.5, 1.0, 1.37, 4.0, 50.0}) {
    // k = 6 asks for the whole row. The margin of 0 plays no part, since the ambiguity flag is not
    // read here.
    const IntentRanking ranking = rank_intents(scores_of(logits, ScoreScale::kLogits, t), 6, 0);
    std::vector<std::string> order;
    for (const RankedIntent& r : ranking.best) order.push_back(r.intent);
    EXPECT_EQ(order, (std::vector<std::string>{"c2", "c3", "c0", "c4", "c1", "c5"})) << t;
    for (std::size_t i = 1; i < ranking.best.size(); ++i)
      EXPECT_GE(ranking.best[i - 1].confidence, ranking.best[i].confidence) << t;
  }
}

TEST(ScaleOf, ProbabilitiesOnlyWhenTheRowIsADistribution) {
  struct Case {
    std::vector<double> row;
    ScoreScale expected;
  };
  // Two conditions are needed for a distribution: no value out of range and a sum close to 1.
  // {0.5, 0.50005} is off by 0.00005 and passes; {1.5, -0.5} sums to exactly 1 and still fails on
  // its values. NaN and an empty row fall back to logits.
  const std::vector<Case> cases = {
      {{0.1, 0.4, 0.4, 0.1}, ScoreScale::kProbabilities},
      {{1.0}, ScoreScale::kProbabilities},
      {{0.5, 0.50005}, ScoreScale::kProbabilities},  // within 1e-4 of 1
      {{0.5, 0.6}, ScoreScale::kLogits},
      {{2, 14, 0}, ScoreScale::kLogits},
      {{1.5, -0.5}, ScoreScale::kLogits},  // sums to 1, not probabilities
      {{kNaN, 1.0}, ScoreScale::kLogits},
      {{}, ScoreScale::kLogits},
  };
  for (const Case& c : cases)
    EXPECT_EQ(scale_of(c.row.data(), c.row.size()), c.expected) << ::testing::PrintToString(c.row);
}

// ---- Ranking and ambiguity --------------------------------------------------

TEST(RankIntents, BestFirstTiesToTheFirstListedNaNLast) {
  struct Case {
    std::string what;
    std::vector<double> scores;
    std::size_t k;
    std::vector<std::string> expected;
  };
  // Ties follow the listed order even at -inf: in {-inf, NaN, -inf}, c0 and c2 tie and come in
  // that order, then c1, whose NaN ranks below any number.
  const std::vector<Case> cases = {
      {"highest first", {0.1, 0.7, 0.2}, 3, {"c1", "c2", "c0"}},
      {"k below the class count", {0.1, 0.7, 0.2}, 1, {"c1"}},
      {"k capped at the class count", {0.1, 0.7, 0.2}, 20, {"c1", "c2", "c0"}},
      {"ties: the first listed", {0.1, 0.4, 0.4, 0.1}, 4, {"c1", "c2", "c0", "c3"}},
      {"NaN last", {kNaN, 0.2, 0.1}, 3, {"c1", "c2", "c0"}},
      {"-inf before NaN", {-kInf, kNaN, -kInf}, 3, {"c0", "c2", "c1"}},
  };
  for (const Case& c : cases) {
    const ClassScores scores = scores_of(c.scores);
    const IntentRanking ranking = rank_intents(scores, c.k, 0.1);
    std::vector<std::string> got;
    for (const RankedIntent& r : ranking.best) got.push_back(r.intent);
    EXPECT_EQ(got, c.expected) << c.what;
    // The ranking and the single answer must break ties alike, otherwise a caller would see a
    // first choice that differs from the prediction. With 0.4 at both c1 and c2, both must say c1.
    EXPECT_EQ(got.front(), scores.intent()) << c.what << ": the first is the answer";
  }
}

TEST(RankIntents, OnlyNamedClassesWithAScoreAreRanked) {
  ClassScores more_units = scores_of({0.1, 0.2, 0.9});
  more_units.classes = {"a", "b"};  // the third unit has no name
  // scores_of chose position 2, the 0.9, which has no name once the classes are cut to two. The
  // best is therefore moved to "b", the highest named unit.
  more_units.best = 1;
  const IntentRanking ranked = rank_intents(more_units, 5, 0.1);
  // An assertion that stops the test, because the next line indexes the list.
  ASSERT_EQ(ranked.best.size(), 2u);
  EXPECT_EQ(ranked.best[0].intent, "b");

  ClassScores more_names = scores_of({0.3, 0.7});
  // Names and scores are matched by position, so only the positions that have both can be ranked:
  // two here, although k is 5.
  more_names.classes = {"a", "b", "c"};  // "c" has no score
  EXPECT_EQ(rank_intents(more_names, 5, 0.1).best.size(), 2u);
}

TEST(RankIntents, AmbiguousWhenTheTwoBestAreWithinTheMargin) {
  struct Case {
    std::string what;
    std::vector<double> probabilities;
    double margin;
    bool ambiguous;
  };
  // The bound is inclusive. 0.75, 0.25 and their difference 0.5 are exact in binary, so the case
  // at margin 0.5 is decided by the comparison and not by rounding. A tie has a gap of 0 and is
  // ambiguous even at margin 0, while a single class has no second to compare with, whatever the
  // margin.
  const std::vector<Case> cases = {
      {"a two-way tie", {0.1, 0.4, 0.4, 0.1}, 0.1, true},
      {"a tie at margin 0", {0.1, 0.4, 0.4, 0.1}, 0.0, true},
      {"0.5 apart at margin 0.1", {0.75, 0.25}, 0.1, false},
      {"0.5 apart at margin 0.5", {0.75, 0.25}, 0.5, true},
      {"0.08 apart", {0.46, 0.38, 0.16}, 0.1, true},
      {"0.2 apart", {0.5, 0.3, 0.2}, 0.1, false},
      {"margin 1: always, with two classes", {1.0, 0.0}, 1.0, true},
      {"one class: nothing to choose from", {1.0}, 1.0, false},
  };
  for (const Case& c : cases) {
    // Given as probabilities at temperature 1, the scores are their own confidences, so each gap
    // can be read directly from the table.
    const ClassScores scores = scores_of(c.probabilities, ScoreScale::kProbabilities);
    // Asking for one class does not hide the second best from the flag.
    EXPECT_EQ(rank_intents(scores, 1, c.margin).ambiguous, c.ambiguous) << c.what;
  }
}

// A float widened to double shows digits it never had: 0.4f becomes 0.40000000596046448. The
// function must return the double nearest to the shortest decimal that names the same float, so
// the comparisons are exact, with no tolerance.
TEST(SinglePrecisionDecimal, ShortestTextOfTheFloat) {
  EXPECT_EQ(to_single_precision_decimal(static_cast<float>(0.8345)), 0.8345);
  EXPECT_EQ(to_single_precision_decimal(0.40000000596046448), 0.4);
  EXPECT_EQ(to_single_precision_decimal(1.0), 1.0);
  EXPECT_EQ(to_single_precision_decimal(0.0), 0.0);
}

// ---- The calibration file ---------------------------------------------------

class Calibrations : public ::testing::Test {
 protected:
  // The process id and the test name keep tests that run in parallel out of each other's
  // directory. Clearing it first matters when a process id comes round again after a run that
  // ended before its destructor. The directory must exist before write() or copy_keywords() is
  // called.
  Calibrations()
      : dir_(fs::temp_directory_path() /
             ("corvanel_calibration_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "model");
  }
  ~Calibrations() override { fs::remove_all(dir_); }

  // Replaces any earlier content. The temporary stream is closed at the end of the statement, so
  // the file is complete when the next line reads it.
  void write(const std::string& text) const {
    std::ofstream(dir_ / "model" / "calibration.json") << text;
  }
  std::string model_dir() const { return (dir_ / "model").string(); }
  std::string file() const { return (dir_ / "model" / "calibration.json").string(); }

  // Returns the message so that tests can search it. Only CalibrationError is caught; another
  // exception type escapes and fails the test. The text "no error" contains none of the expected
  // fragments, so an action that wrongly succeeds fails the checks too.
  static std::string error_of(const std::function<void()>& action) {
    try {
      action();
    } catch (const CalibrationError& error) {
      return error.what();
    }
    return "no error";
  }

  fs::path dir_;
};

TEST_F(Calibrations, BesideADirectoryOrAFile) {
  EXPECT_EQ(calibration_file_for(model_dir()), file());
  // No model.pt exists in this test, so the answer for a file path cannot depend on the model
  // being there.
  EXPECT_EQ(calibration_file_for(model_dir() + "/model.pt"), file());

  // Has to run before the first write(). An absent file is not an error: it gives temperature 1,
  // which changes nothing, and an empty file name that tells it apart from a file that says 1.
  const Calibration absent = read_calibration(model_dir());
  EXPECT_EQ(absent.temperature, 1.0);
  EXPECT_EQ(absent.file, "");

  write(R"({"temperature": 1.37, "ece_before": 0.08, "ece_after": 0.02})");
  for (const std::string& path : {model_dir(), model_dir() + "/model.pt"}) {
    const Calibration read = read_calibration(path);
    EXPECT_EQ(read.temperature, 1.37) << path;
    EXPECT_EQ(read.file, file()) << path;
  }
  // A JSON integer is accepted as well as a decimal number, and the other members are optional.
  write(R"({"temperature": 2})");
  EXPECT_EQ(read_calibration(model_dir()).temperature, 2.0);
}

TEST_F(Calibrations, AFileThatCannotServeStopsWithTheFileAndTheMember) {
  struct Case {
    std::string what;
    std::string text;
    std::string says;  // besides the file's path
  };
  // The number in a string is refused, not converted, and where a value is out of range the
  // message repeats it.
  const std::vector<Case> cases = {
      {"not JSON", "temperature = 1.37", "is not JSON"},
      {"not an object", "[1.37]", "must hold a JSON object"},
      {"no temperature", R"({"temp": 1.37})", "no \"temperature\" member"},
      {"a text", R"({"temperature": "1.37"})", "\"temperature\" must be a finite number above 0"},
      {"zero", R"({"temperature": 0})", "\"temperature\" must be a finite number above 0, not 0"},
      {"negative", R"({"temperature": -1.5})", "not -1.5"},
      {"null", R"({"temperature": null})", "not null"},
  };
  for (const Case& c : cases) {
    write(c.text);
    const std::string message = error_of([&] { read_calibration(model_dir()); });
    EXPECT_NE(message.find(file()), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << c.what << ": " << message;
  }
  // Present but unreadable.
  fs::remove(file());
  // A directory in the file's place makes reading fail for any user, root included, which
  // permission bits would not. The regular file has to be removed first, or the directory could
  // not be created. This must raise an error and not pass for an absent file, which would silently
  // mean temperature 1.
  fs::create_directories(file());
  const std::string message = error_of([&] { read_calibration(model_dir()); });
  EXPECT_NE(message.find("Cannot read the calibration file " + file()), std::string::npos)
      << message;
}

// ---- The registry -----------------------------------------------------------

class RegistryClassScores : public Calibrations {
 protected:
  // Runs once for the suite, so all its tests write to one log and log() also returns the lines of
  // earlier tests. Checks on it should look for text specific to their own test, such as a model
  // name or a path under dir_.
  static void SetUpTestSuite() {
    log_path_ = (fs::temp_directory_path() /
                 ("corvanel_class_scores_" + std::to_string(::getpid())) / "server.log")
                    .string();
    logging::setup_logging(log_path_);
  }
  static void TearDownTestSuite() { fs::remove_all(fs::path(log_path_).parent_path()); }

  // A model file with one section per (name, path, classes).
  std::string conf(const std::vector<std::array<std::string, 3>>& sections) const {
    // The file name is fixed within a test, so a second call replaces the earlier list: build the
    // registry from one list before writing the next.
    std::string text;
    for (const auto& [name, path, classes] : sections)
      text += "[" + name + "]\npath = " + path + "\nclasses = " + classes +
              "\nmax_length = 16\nactivation = true\n";
    const fs::path file = dir_ / "intent_models.ini";
    std::ofstream(file) << text;
    return file.string();
  }
  // Calibration files are read while the registry is built, so write() and copy_keywords() must
  // come before this call.
  static Intent_Prediction registry_of(const std::string& conf) {
    return Intent_Prediction(read_intent_models(conf), BertTokenizerWrapper(kVocab));
  }
  // The keyword classifier copied into the test's model directory.
  void copy_keywords() const {
    // Copying lets a test put a calibration file beside a real model without changing the shared
    // fixtures, which other tests expect to have none.
    fs::copy_file(kModels + "/intent_keywords/model.pt", dir_ / "model" / "model.pt",
                  fs::copy_options::overwrite_existing);
  }
  static std::string log() {
    // Lines may still be buffered in the logger; without the flush, the file could lack the ones
    // just written.
    logging::flush_logs();
    std::ifstream in(log_path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Static because the suite's set-up and tear-down are static and run outside any test object.
  static inline std::string log_path_;
};

TEST_F(RegistryClassScores, EveryScoreWithTheAnswerMakePredictionGives) {
  const Intent_Prediction registry =
      registry_of(conf({{"scores", kModels + "/intent_scores", "a,b,c"},
                        {"banque", kModels + "/intent_keywords", "salutation,paiement,autre"}}));
  // intent_scores: rows by number of word pieces (NaN, ties, -inf).
  for (const std::string text : {"", "je", "je je", "je je je je", "je je je je je"}) {
    // The text selects the row through its number of word pieces. Three are left out of this loop
    // because that row is all NaN and throws, which is checked further down.
    const std::optional<ClassScores> scores = registry.class_scores("scores", text);
    ASSERT_TRUE(scores) << text;
    EXPECT_EQ(scores->intent(), registry.make_prediction("scores", text)) << text;
    EXPECT_EQ(scores->classes, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(scores->scores.size(), 3u);
  }
  // The two scores differ by 1e-12, far below the spacing of floats near 0.5 (about 6e-8).
  // Narrowing to float would make them equal and turn a clear maximum into a tie.
  const std::optional<ClassScores> tie = registry.class_scores("scores", "");
  EXPECT_EQ(tie->scores[0], 0.5);
  EXPECT_EQ(tie->scores[1], 0.5 + 1e-12);  // float64 kept exact
  // Every score NaN: fails as make_prediction does.
  EXPECT_THROW(registry.class_scores("scores", "je je je"), std::runtime_error);
  // Names are matched with their case, and an unknown one gives an empty result, unlike a row
  // without a usable score, which throws.
  EXPECT_EQ(registry.class_scores("Banque", "payer"), std::nullopt);

  const std::optional<ClassScores> keywords = registry.class_scores("banque", "je veux payer");
  EXPECT_EQ(keywords->intent(), "paiement");
  EXPECT_EQ(keywords->scale, ScoreScale::kProbabilities);  // the fixture ends in a softmax
  EXPECT_EQ(keywords->temperature, 1.0);
}

TEST_F(RegistryClassScores, TheCalibrationFileSetsTheTemperature) {
  copy_keywords();
  const std::string calibrated_dir = model_dir();
  const std::string plain_dir = kModels + "/intent_keywords";
  write(R"({"temperature": 4, "ece_after": 0.01})");
  // "plain" and "calibrated" run the same network with the same classes, so the file beside the
  // second is the only source of a difference between them.
  const Intent_Prediction registry =
      registry_of(conf({{"plain", plain_dir, "salutation,paiement,autre"},
                        {"calibrated", calibrated_dir, "salutation,paiement,autre"},
                        {"raw", kModels + "/intent_one_row", "a,b,c"}}));
  EXPECT_EQ(registry.models().at("calibrated").calibration.temperature, 4.0);
  EXPECT_EQ(registry.models().at("plain").calibration.file, "");
  // This fixture's rows sum to 16, not 1, so they cannot be probabilities. The scale is already
  // known here, before any text has been scored through this registry.
  EXPECT_EQ(registry.models().at("raw").scale, ScoreScale::kLogits);

  // A temperature above 1 flattens the confidences but keeps the answer.
  for (const std::string text : {"je veux payer", "Bonjour", "ça va"}) {
    const IntentRanking plain = rank_intents(*registry.class_scores("plain", text), 3, 0.1);
    const IntentRanking calibrated =
        rank_intents(*registry.class_scores("calibrated", text), 3, 0.1);
    EXPECT_EQ(plain.best[0].intent, calibrated.best[0].intent) << text;
    // Strictly lower, which needs a text with a clear answer: an even row stays the same at any
    // temperature. For example, 0.8, 0.1, 0.1 at temperature 4 becomes 0.946, 0.562, 0.562 before
    // normalising, and the best drops to about 0.46.
    EXPECT_LT(calibrated.best[0].confidence, plain.best[0].confidence) << text;
    EXPECT_EQ(registry.make_prediction("plain", text),
              registry.make_prediction("calibrated", text));
  }

  // The start-up lines must tell an operator which temperature applies, where it came from or
  // where a file was looked for, and how the scores are read.
  const std::string text = log();
  EXPECT_NE(text.find("Model 'calibrated': confidences at temperature 4 (from " + file() +
                      "), its scores read as probabilities"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Model 'plain': confidences at temperature 1 (no " + plain_dir +
                      "/calibration.json), its scores read as probabilities"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Model 'raw': confidences at temperature 1 (no " + kModels +
                      "/intent_one_row/calibration.json), its scores read as logits"),
            std::string::npos)
      << text;
}

TEST_F(RegistryClassScores, ABadCalibrationFileStopsStartUp) {
  copy_keywords();
  write(R"({"temperature": -2})");
  const std::string models = conf({{"calibrated", model_dir(), "s,p,a"}});
  try {
    registry_of(models);
    ADD_FAILURE() << "no error";
  } catch (const CalibrationError& error) {
    const std::string message = error.what();
    // The reader knows only the file; the registry has to add the model's name, so that the
    // section to correct can be found in a long list.
    EXPECT_NE(message.find("Model 'calibrated'"), std::string::npos) << message;
    EXPECT_NE(message.find(file() + ": \"temperature\" must be a finite number above 0, not -2"),
              std::string::npos)
        << message;
  }
  // Given as a TorchScript file, the file beside it is read.
  const std::string as_file = conf({{"calibrated", model_dir() + "/model.pt", "s,p,a"}});
  // The same faulty file must be reached through the path of model.pt, so naming the file instead
  // of its directory does not skip the calibration.
  EXPECT_THROW(registry_of(as_file), CalibrationError);
}

}  // namespace
}  // namespace corvanel
