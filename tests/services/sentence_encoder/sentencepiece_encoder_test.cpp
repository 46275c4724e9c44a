// Encoder directories with a SentencePiece model, beside the WordPiece
// ones, and the form check both go through at load. Fixtures (written by
// tools/model_kit/make_sentencepiece.py and make_encoder.py):
//  - tests/data/encoder/spm_fixture: spm.model (tests/data/models/spm_fr,
//    ids shifted by one, <s> 0, <pad> 1, </s> 2, <unk> 3), a bag-of-pieces
//    encoder of 2001 rows in which "annuler" and "résilier" share an axis,
//    as do "réclamation" and "plainte"; it refuses rows not framed as
//    <s> … </s> <pad>…;
//  - tests/data/encoder/spm_banque.csv: its training table;
//  - tests/data/encoder/use_fixture: the WordPiece encoder of 19 ids.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config_loader.h"
#include "core/intent_models_config.h"
#include "log_capture.h"
#include "platform/tokenizer/tokenizer.h"
#include "platform/torch/cpu_isa.h"
#include "platform/torch/module.h"
#include "services/sentence_encoder.h"
#include "services/sentence_encoder_loading.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using spdlog::level::err;
using spdlog::level::info;

const std::string kSpmEncoder = "tests/data/encoder/spm_fixture";
const std::string kWordPieceEncoder = "tests/data/encoder/use_fixture";
const std::string kSpmTable = "tests/data/encoder/spm_banque.csv";
const std::string kWordPieceTable = "tests/data/encoder/banque.csv";

class ScratchDir {
 public:
  ScratchDir() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = fs::temp_directory_path() / ("corvanel_spm_encoder_" + std::to_string(::getpid()) +
                                         "_" + test->test_suite_name() + "_" + test->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDir() { fs::remove_all(path_); }
  fs::path path() const { return path_; }
  // A directory `name` holding copies of `files` (source path -> name).
  fs::path directory(const std::string& name,
                     const std::vector<std::pair<fs::path, std::string>>& files) const {
    const fs::path dir = path_ / name;
    fs::create_directories(dir);
    for (const auto& [from, to] : files) fs::copy_file(from, dir / to);
    return dir;
  }
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
    return (path_ / name).string();
  }

 private:
  fs::path path_;
};

// A model file with one active section `m` over `table`.
IntentModelsConfig one_model(const ScratchDir& dir, const std::string& table) {
  return read_intent_models(
      dir.write("models.ini", "[m]\nactivation = true\ntrain_data = " + table + "\n"));
}

std::string relative_close(const EmbeddingMatrix& a, const EmbeddingMatrix& b) {
  if (a.rows != b.rows || a.dim != b.dim) return "shapes differ";
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    const double x = a.values[i], y = b.values[i];
    if (std::fabs(x - y) > 1e-6 + 1e-5 * std::max(std::fabs(x), std::fabs(y)))
      return "value " + std::to_string(i) + ": " + std::to_string(x) + " vs " + std::to_string(y);
  }
  return "";
}

// ---- The out-of-context mode with each family -----------------------------

struct Query {
  std::string text;
  std::string nearest;
  float score;
};

// Both families in one process, each encoder with its own table.
TEST(SentencePieceEncoder, DetectorAnswersBesideTheWordPieceEncoder) {
  ScratchDir dir;
  struct Case {
    std::string encoder;
    std::string table;
    std::vector<Query> queries;
  };
  const std::vector<Case> cases = {
      {kSpmEncoder,
       kSpmTable,
       {
           {"je voudrais payer ma facture", "je voudrais payer ma facture", 1.0f},
           {"la météo de demain à paris", "la météo de demain à paris", 1.0f},
           // Synonyms share a row of the embedding: only ids shifted as
           // tokenizer_config.json says find them.
           {"je veux résilier mon abonnement", "je veux annuler mon abonnement", 1.0f},
           {"j'ai une plainte à faire", "j'ai une réclamation à faire", 1.0f},
       }},
      {kWordPieceEncoder,
       kWordPieceTable,
       {
           {"je veux payer", "je veux payer", 1.0f},
           {"virement", "transfert", 1.0f},
       }},
  };
  std::vector<std::unique_ptr<SentenceEncoder>> encoders;
  for (const Case& c : cases) {
    testing::LogCapture log("services.sentence_encoder");
    encoders.push_back(std::make_unique<SentenceEncoder>(c.encoder, one_model(dir, c.table)));
    SentenceEncoder& encoder = *encoders.back();
    ASSERT_NE(encoder.load_model(), nullptr) << c.encoder << "\n" << log.dump();
    encoder.load_datas();
    encoder.embeddings();
    ASSERT_NE(encoder.data_embeddings("m"), nullptr) << c.encoder << "\n" << log.dump();
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (const Query& q : cases[i].queries) {
      const SimilarityResult result = encoders[i]->calculate_similarity(q.text, "m");
      ASSERT_EQ(result.status, SimilarityStatus::kFound) << q.text;
      EXPECT_EQ(result.nearest.sentence, q.nearest) << q.text;
      EXPECT_NEAR(result.nearest.score, q.score, 1e-5) << q.text;
    }
  }
  // Another sentence is less similar than the sentence itself.
  const SimilarityResult other = encoders[0]->calculate_similarity("bonjour à tous", "m");
  ASSERT_EQ(other.status, SimilarityStatus::kFound);
  EXPECT_LT(other.nearest.score, 0.99f);
}

TEST(SentencePieceEncoder, StartUpLogNamesEachTokenizer) {
  struct Case {
    std::string encoder;
    std::string line;
  };
  const std::vector<Case> cases = {
      {kSpmEncoder, "Sentence encoder " + kSpmEncoder +
                        ": SentencePiece tokenizer: SentencePiece model " + kSpmEncoder +
                        "/spm.model (2000 pieces, id offset 1, <s> 0, </s> 2, <pad> 1, <unk> "
                        "3, lower-casing off; from " +
                        kSpmEncoder + "/tokenizer_config.json)"},
      {kWordPieceEncoder, "Sentence encoder " + kWordPieceEncoder +
                              ": WordPiece tokenizer: WordPiece vocabulary " + kWordPieceEncoder +
                              "/vocab.txt (19 entries, lower-casing on"},
  };
  for (const Case& c : cases) {
    testing::LogCapture log("services.sentence_encoder");
    std::shared_ptr<const SentenceEmbedder> encoder = load_encoder_directory(c.encoder);
    EXPECT_TRUE(log.has_prefix(info, c.line)) << log.dump();
    ASSERT_NE(encoder->tokenizer(), nullptr);
    EXPECT_EQ(encoder->tokenizer()->source(),
              c.encoder + (c.encoder == kSpmEncoder ? "/spm.model" : "/vocab.txt"));
  }
}

// Each row of a pass is <s>, its pieces cut to max_length - 2 (30), </s>,
// then <pad>: the fixture raises on anything else. A row embeds the same
// alone and in a pass with longer rows.
TEST(SentencePieceEncoder, RowsAreFramedAndPaddedWithTheConfiguredIds) {
  std::string long_text;
  for (int i = 0; i < 40; ++i) long_text += "facture ";
  const std::vector<std::string> texts = {"", "bonjour", long_text, "l'œuvre 😀 \xff à 10 h"};
  const std::shared_ptr<const SentenceEmbedder> encoder = load_encoder_directory(kSpmEncoder);
  const EmbeddingMatrix together = encoder->embed(texts);
  ASSERT_EQ(together.rows, texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const EmbeddingMatrix alone = encoder->embed({texts[i]});
    for (std::size_t d = 0; d < alone.dim; ++d)
      EXPECT_FLOAT_EQ(together.row(i)[d], alone.values[d]) << "text " << i;
  }
  // 40 times the same piece, cut to 30, points where one "facture" does.
  const EmbeddingMatrix one = encoder->embed({"facture"});
  for (std::size_t d = 0; d < one.dim; ++d) EXPECT_NEAR(together.row(2)[d], one.values[d], 1e-6);
}

// The two names a SentencePiece model may have in the directory.
TEST(SentencePieceEncoder, EitherModelNameLoads) {
  ScratchDir dir;
  const fs::path spm(kSpmEncoder);
  const EmbeddingMatrix reference = load_encoder_directory(kSpmEncoder)->embed({"bonjour"});
  for (const std::string name : {"sentencepiece.bpe.model", "spm.model"}) {
    const fs::path copy =
        dir.directory(name, {{spm / "model.pt", "model.pt"},
                             {spm / "config.json", "config.json"},
                             {spm / "tokenizer_config.json", "tokenizer_config.json"},
                             {spm / "spm.model", name}});
    const std::shared_ptr<const SentenceEmbedder> encoder = load_encoder_directory(copy.string());
    EXPECT_EQ(encoder->tokenizer()->family(), tokenizer::Family::kSentencePiece) << name;
    EXPECT_EQ(encoder->tokenizer()->source(), (copy / name).string());
    EXPECT_EQ(relative_close(encoder->embed({"bonjour"}), reference), "") << name;
  }
}

// ---- Directories that cannot load ------------------------------------------

// Both tokenizers or none, or a SentencePiece model without its id
// convention: the encoder is not loaded, the error names the directory and
// the files, and start-up goes on as for any encoder that cannot load.
TEST(SentencePieceEncoder, AmbiguousOrMissingTokenizerIsAnErrorNamingTheFiles) {
  ScratchDir dir;
  const fs::path spm(kSpmEncoder);
  const fs::path wordpiece(kWordPieceEncoder);
  const std::pair<fs::path, std::string> model{spm / "model.pt", "model.pt"};
  const std::pair<fs::path, std::string> config{spm / "config.json", "config.json"};
  const std::pair<fs::path, std::string> ids{spm / "tokenizer_config.json",
                                             "tokenizer_config.json"};
  struct Case {
    std::string name;
    std::vector<std::pair<fs::path, std::string>> files;
    std::vector<std::string> error_holds;  // after the directory's path
  };
  const std::vector<Case> cases = {
      {"both",
       {model,
        config,
        ids,
        {spm / "spm.model", "spm.model"},
        {wordpiece / "vocab.txt", "vocab.txt"}},
       {" holds more than one tokenizer (vocab.txt, spm.model): keep one of vocab.txt "
        "(WordPiece), or sentencepiece.bpe.model or spm.model with tokenizer_config.json beside "
        "it (SentencePiece)"}},
      {"two_models",
       {model,
        config,
        ids,
        {spm / "spm.model", "spm.model"},
        {spm / "spm.model", "sentencepiece.bpe.model"}},
       {" holds more than one tokenizer (sentencepiece.bpe.model, spm.model)"}},
      {"neither",
       {model, config, ids},
       {" holds no tokenizer: expected vocab.txt (WordPiece), or sentencepiece.bpe.model or "
        "spm.model with tokenizer_config.json beside it (SentencePiece)"}},
      {"no_id_convention",
       {model, config, {spm / "spm.model", "spm.model"}},
       {"tokenizer_config.json"}},
  };
  for (const Case& c : cases) {
    const fs::path path = dir.directory(c.name, c.files);
    testing::LogCapture log("services.sentence_encoder");
    SentenceEncoder encoder(path.string(), one_model(dir, kSpmTable));
    EXPECT_EQ(encoder.load_model(), nullptr) << c.name;
    const std::vector<testing::LogLine> lines = log.lines();
    ASSERT_FALSE(lines.empty()) << c.name;
    const testing::LogLine& line = lines.back();
    EXPECT_EQ(line.level, err);
    EXPECT_TRUE(line.text.starts_with("Error loading the model: ")) << line.text;
    EXPECT_NE(line.text.find(path.string()), std::string::npos) << line.text;
    for (const std::string& part : c.error_holds)
      EXPECT_NE(line.text.find(part), std::string::npos) << c.name << "\n" << line.text;
  }
}

// A SentencePiece model whose ids go beyond the model's embedding (here
// the 19-row WordPiece encoder given the 2001 ids of the SentencePiece
// model) stops start-up, naming the setting, the tokenizer file and the
// model; a WordPiece encoder is not probed (its largest id is the word
// the WordPiece fixture refuses, and it loads).
TEST(SentencePieceEncoder, TokenizerBeyondTheEmbeddingStopsStartUp) {
  ScratchDir dir;
  const fs::path spm(kSpmEncoder);
  const fs::path path =
      dir.directory("mismatch", {{fs::path(kWordPieceEncoder) / "model.pt", "model.pt"},
                                 {spm / "config.json", "config.json"},
                                 {spm / "tokenizer_config.json", "tokenizer_config.json"},
                                 {spm / "spm.model", "sentencepiece.bpe.model"}});
  SentenceEncoder encoder(path.string(), one_model(dir, kSpmTable));
  try {
    encoder.load_model();
    FAIL() << "no error";
  } catch (const ConfigError& error) {
    const std::string dir_text = path.string();
    const std::string expected_start =
        "conf/config.ini: [params] encoder_model_path: \"" + dir_text + "\": the tokenizer " +
        dir_text + "/sentencepiece.bpe.model gives ids up to 2000 (2001 ids), beyond what the " +
        "encoder " + dir_text + "/model.pt reads: a trial pass with id 2000 failed: ";
    const std::string message = error.what();
    EXPECT_EQ(message.substr(0, expected_start.size()), expected_start) << message;
    EXPECT_TRUE(message.ends_with(" (ParamsConfig)")) << message;
    EXPECT_EQ(error.key(), "encoder_model_path");
  }
  EXPECT_NE(SentenceEncoder(kWordPieceEncoder, one_model(dir, kWordPieceTable)).load_model(),
            nullptr);
}

// ---- The optimised form ------------------------------------------------------

// Each test encoder gives the same vectors and the same detector answers
// whether the optimised graph serves or the plain one; one line says which
// form serves.
TEST(EncoderForm, OptimisedGraphKeepsVectorsAndAnswers) {
  ScratchDir dir;
  struct Case {
    std::string encoder;
    std::string table;
    std::vector<std::string> queries;
  };
  const std::vector<Case> cases = {
      {kSpmEncoder,
       kSpmTable,
       {"", "je voudrais payer ma facture", "je veux résilier mon abonnement", "bonjour à tous",
        "il pleut à Paris"}},
      {kWordPieceEncoder,
       kWordPieceTable,
       {"", "je veux payer", "virement", "payer", "parler au conseiller", "rien de connu"}},
  };
  for (const Case& c : cases) {
    testing::LogCapture log("services.sentence_encoder");
    const std::shared_ptr<const SentenceEmbedder> optimised = load_encoder_directory(c.encoder);
    const std::string form_line = "Sentence encoder (" + c.encoder + "/model.pt): ";
    bool logged = false;
    for (const testing::LogLine& line : log.lines())
      logged |= line.text == form_line + "optimised graph, float32" ||
                line.text.starts_with(form_line + "plain graph, float32 (optimised graph not used");
    EXPECT_TRUE(logged) << log.dump();
    const std::shared_ptr<const SentenceEmbedder> plain = load_encoder_directory(c.encoder, false);
    EXPECT_TRUE(log.has(info, form_line + "plain graph, float32")) << log.dump();

    // Vectors: the queries as one pass of rows of different lengths, and
    // each alone.
    EXPECT_EQ(relative_close(optimised->embed(c.queries), plain->embed(c.queries)), "")
        << c.encoder;
    for (const std::string& text : c.queries)
      EXPECT_EQ(relative_close(optimised->embed({text}), plain->embed({text})), "") << text;

    // Answers.
    std::vector<std::unique_ptr<SentenceEncoder>> detectors;
    for (const auto& model : {optimised, plain}) {
      detectors.push_back(std::make_unique<SentenceEncoder>(c.encoder, one_model(dir, c.table)));
      detectors.back()->set_model(model);
      detectors.back()->load_datas();
      detectors.back()->embeddings();
    }
    for (const std::string& text : c.queries) {
      const SimilarityResult a = detectors[0]->calculate_similarity(text, "m");
      const SimilarityResult b = detectors[1]->calculate_similarity(text, "m");
      ASSERT_EQ(a.status, SimilarityStatus::kFound) << text;
      ASSERT_EQ(b.status, SimilarityStatus::kFound) << text;
      EXPECT_EQ(a.nearest.sentence, b.nearest.sentence) << text;
      EXPECT_NEAR(a.nearest.score, b.nearest.score, 1e-6) << text;
      EXPECT_EQ(a.nearest.label, b.nearest.label) << text;
    }
  }
}

// In bfloat16 an encoder serves only when its vectors keep their float32
// direction; the nearest training sentence stays the same. A precision the
// setting cannot give stops start-up naming the key.
TEST(EncoderPrecision, BFloat16KeepsTheNearestSentences) {
  if (!inference::bfloat16_refusal().empty()) GTEST_SKIP() << inference::bfloat16_refusal();
  ScratchDir dir;
  for (const auto& [encoder, table] :
       {std::pair{kSpmEncoder, kSpmTable}, std::pair{kWordPieceEncoder, kWordPieceTable}}) {
    SCOPED_TRACE(encoder);
    testing::LogCapture log("services.sentence_encoder");
    const auto reduced = load_encoder_directory(encoder, true, inference::Precision::kBFloat16);
    EXPECT_TRUE(log.has(info, "Sentence encoder (" + encoder +
                                  "/model.pt): optimised graph, bfloat16 (100.0% of 4 rows keep "
                                  "their float32 direction)"))
        << log.dump();
    const auto full = load_encoder_directory(encoder);
    std::vector<std::unique_ptr<SentenceEncoder>> detectors;
    for (const auto& model : {reduced, full}) {
      detectors.push_back(std::make_unique<SentenceEncoder>(encoder, one_model(dir, table)));
      detectors.back()->set_model(model);
      detectors.back()->load_datas();
      detectors.back()->embeddings();
    }
    for (const std::string text : {"je voudrais payer ma facture", "virement", "bonjour à tous"}) {
      const SimilarityResult a = detectors[0]->calculate_similarity(text, "m");
      const SimilarityResult b = detectors[1]->calculate_similarity(text, "m");
      ASSERT_EQ(a.status, SimilarityStatus::kFound) << text;
      ASSERT_EQ(b.status, SimilarityStatus::kFound) << text;
      EXPECT_EQ(a.nearest.sentence, b.nearest.sentence) << text;
      EXPECT_NEAR(a.nearest.score, b.nearest.score, 0.02) << text;  // bfloat16 keeps 8 bits
    }
  }
}

TEST(EncoderPrecision, APrecisionThatCannotServeStopsStartUp) {
  SentenceEncoderOptions options;
  options.precision = "float16";
  try {
    encoder_precision(options);
    FAIL() << "float16 accepted";
  } catch (const ConfigError& error) {
    EXPECT_EQ(std::string(error.what()),
              "conf/config.ini: [params] encoder_precision: \"float16\": neither float32 nor "
              "bfloat16 (ParamsConfig)");
  }
  options.precision = "float32";
  EXPECT_EQ(encoder_precision(options), inference::Precision::kFloat32);
  options.precision = "bfloat16";
  if (inference::bfloat16_refusal().empty()) {
    EXPECT_EQ(encoder_precision(options), inference::Precision::kBFloat16);
  } else {
    EXPECT_THROW(encoder_precision(options), ConfigError);
  }
}

}  // namespace
}  // namespace corvanel
