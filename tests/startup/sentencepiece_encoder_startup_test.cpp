// The out-of-context mode with a SentencePiece sentence encoder, in the
// service as operators run it: requests answered through it, /models
// naming the tokenizer of each classifier and of the encoder, and an
// encoder whose tokenizer passes its embedding stopping start-up.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/http_client.h"
#include "support/service_process.h"
#include "support/service_setup.h"

namespace corvanel::testing {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

const std::string kData = CORVANEL_TEST_DATA;

// A WordPiece classifier on the shared vocabulary and a SentencePiece one,
// each with a training table.
std::string two_classifiers() {
  // The two sections share their classes and length and differ in the tokenizer: [spm] names its
  // own model file, while [banque] names none and is expected to end up with the vocab_fr
  // vocabulary.
  return "[banque]\npath = " + kData +
         "/models/intent_keywords\nclasses = salutation,paiement,autre\nmax_length = 16\n"
         "activation = true\ntrain_data = " +
         kData + "/encoder/banque.csv\n[spm]\npath = " + kData +
         "/models/intent_spm_keywords\nclasses = salutation,paiement,autre\nmax_length = 16\n"
         "activation = true\ntokenizer = " +
         kData + "/models/spm_fr/fr_unigram.model\ntrain_data = " + kData +
         "/encoder/spm_banque.csv\n";
}

// Turns the out-of-context mode on over the base configuration. The encoder path may be relative,
// in which case it counts from the service's working directory, as the second test uses it.
std::map<std::string, std::string> ofc_config(int port, const std::string& encoder) {
  auto config = base_config(port);
  set_setting(config, "args", "ofc", "true");
  set_setting(config, "params", "encoder_model_path", encoder);
  return config;
}

TEST(SentencePieceEncoderService, AnswersThroughItAndModelsNamesEachTokenizer) {
  const int port = free_port();
  const std::string encoder = kData + "/encoder/spm_fixture";
  ServiceProcess service(ofc_config(port, encoder));
  service.write("conf/intent_models.ini", two_classifiers());
  service.start();
  ASSERT_TRUE(service.wait_listening()) << service.output();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  struct Row {
    std::string model, text, result;
  };
  // "ambig" is not among the classes of [spm], so the first row can pass only if the
  // out-of-context step answers in place of the classifier. The other two expect real classes.
  const std::vector<Row> rows = {
      // Nearest: the same sentence, labelled with an extra intent.
      {"spm", "la météo de demain à paris", "ambig"},
      // Nearest: "je veux annuler mon abonnement" (similarity 1), so the
      // SentencePiece classifier answers.
      {"spm", "je veux résilier mon abonnement", "autre"},
      {"spm", "je veux payer ma facture", "paiement"},
  };
  for (const Row& row : rows) {
    // The text is pasted into the JSON unescaped, so a row must not contain quotes or backslashes.
    const HttpResult r = http_request(
        "POST", base + "/intent/", {"Content-Type: application/json"},
        R"({"text":")" + row.text + R"(","model":")" + row.model + R"(","client":"c","regex":""})");
    EXPECT_EQ(r.status, 200) << row.text;
    // The whole body is compared, which works because the rows are already in lower case and the
    // service echoes its input lower-cased.
    EXPECT_EQ(r.body, R"({"input":")" + row.text + R"(","result":")" + row.result + R"("})")
        << service.log();
  }

  const HttpResult listed = http_request("GET", base + "/models");
  ASSERT_EQ(listed.status, 200) << listed.body;
  // Gathered by model name so that the order of the list does not matter. Entries without a
  // tokenizer member are passed over.
  std::map<std::string, json::value> tokenizers;
  const json::value parsed = json::parse(listed.body);
  for (const json::value& model : parsed.at("models").as_array())
    if (const json::value* tokenizer = model.as_object().if_contains("tokenizer"))
      tokenizers[std::string(model.at("name").as_string())] = *tokenizer;
  // Two classifiers and the sentence encoder make three. Checking the count first also catches an
  // extra entry that the lookups by name would not notice.
  ASSERT_EQ(tokenizers.size(), 3u) << listed.body;
  EXPECT_EQ(tokenizers.at("banque"),
            (json::object{{"family", "WordPiece"}, {"file", kData + "/models/vocab_fr"}}));
  EXPECT_EQ(tokenizers.at("spm"),
            (json::object{{"family", "SentencePiece"},
                          {"file", kData + "/models/spm_fr/fr_unigram.model"}}));
  // The encoder's tokenizer file is found inside its own directory; the configuration gives the
  // directory alone.
  EXPECT_EQ(tokenizers.at("sentence_encoder"),
            (json::object{{"family", "SentencePiece"}, {"file", encoder + "/spm.model"}}));

  const std::string log = service.log();
  EXPECT_NE(log.find("Sentence encoder " + encoder +
                     ": SentencePiece tokenizer: SentencePiece model " + encoder + "/spm.model"),
            std::string::npos)
      << log;
  service.terminate();
  service.wait_exit();
}

// Builds an encoder directory from two fixtures that do not fit together and expects start-up to
// refuse it, instead of failing later on a request.
TEST(SentencePieceEncoderService, TokenizerBeyondTheEncoderEmbeddingStopsStartUp) {
  const int port = free_port();
  ServiceProcess service(ofc_config(port, "encoder"));
  // The 19-row WordPiece encoder given the 2001 ids of the SentencePiece model.
  const fs::path dir = service.dir() / "encoder";
  // copy_file does not create parent directories, so this has to come first. The mismatched set is
  // put together in the service's directory, which leaves the shared fixtures unchanged.
  fs::create_directories(dir);
  const fs::path spm = kData + "/encoder/spm_fixture";
  fs::copy_file(kData + "/encoder/use_fixture/model.pt", dir / "model.pt");
  for (const char* name : {"config.json", "tokenizer_config.json", "spm.model"})
    fs::copy_file(spm / name, dir / name);
  service.write("conf/intent_models.ini", two_classifiers());
  service.start();
  EXPECT_FALSE(service.wait_listening());
  EXPECT_NE(service.wait_exit(), 0);
  // Ids count from 0, so 2001 ids end at 2000, while an embedding of 19 rows takes 0 to 18. The
  // paths appear as configured, relative, and the text stops before the cause of the failed pass,
  // which is not under test.
  const std::string expected =
      "corvanel: start-up failed: conf/config.ini: [params] encoder_model_path: \"encoder\": the "
      "tokenizer encoder/spm.model gives ids up to 2000 (2001 ids), beyond what the encoder "
      "encoder/model.pt reads: a trial pass with id 2000 failed: ";
  EXPECT_NE(service.output().find(expected), std::string::npos) << service.output();
}

}  // namespace
}  // namespace corvanel::testing
