// The service binary as operators run it: start-up from a working directory
// holding conf/, its log lines, configuration errors, HTTPS and stopping.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/http_client.h"
#include "support/service_process.h"

namespace corvanel::testing {
namespace {
namespace fs = std::filesystem;

// Follows one whole run: start, one request, SIGTERM, exit code 0. The request is needed for the
// access line that closes the expected sequence.
TEST(ServiceProcessTest, StartsLogsInOrderServesAndStopsOnSigterm) {
  const int port = free_port();
  ServiceProcess service(base_config(port));
  service.start();
  ASSERT_TRUE(service.wait_listening()) << service.output();

  auto r = http_request("GET", "http://127.0.0.1:" + std::to_string(port) + "/infos");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.rfind(R"({"About":"Corvanel API by Hestrova","intent_models":)", 0), 0u)
      << r.body;

  service.terminate();
  EXPECT_EQ(service.wait_exit(), 0);

  // Read after the process has ended, so the log can no longer grow while it is searched.
  const std::string log = service.log();
  const std::vector<std::string> in_order = {
      " - core.logging_config - INFO - ¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤\n",
      "- Starting Corvanel API ....",
      "Configuration mode: cpu",
      "SSL mode: False",
      "Out of Context mode: False",
      "Data saving mode: False",
      "Authentication mode: False",
      "- loading intent models ....",
      "\"GET /infos HTTP/1.1\" 200"};
  size_t at = 0;
  // Each search begins where the previous text was found, so a line that appears only earlier in
  // the log counts as missing. The position is not moved past the match, which lets two texts
  // match within the same line.
  for (const auto& text : in_order) {
    size_t found = log.find(text, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text << "\n" << log;
    at = found;
  }
  EXPECT_EQ(log.find("SentenceEncoder"), std::string::npos);  // ofc is off
  // Early lines carry the channel; access lines do not.
  EXPECT_NE(log.find(" - core.logging_config - INFO - Configuration mode: cpu"), std::string::npos);
  EXPECT_NE(log.find(" - INFO - 127.0.0.1:"), std::string::npos);
}

// Each case swaps one complete section of a sound configuration for a faulty one and expects the
// message to name the key or file at fault. In the first, the port value carries a trailing ";
// web" and must be refused. The last turns SSL on without creating a certificate.
TEST(ServiceProcessTest, ConfigurationErrorsStopBeforeListening) {
  struct Case {
    std::string section, body, expected_in_message;
  } cases[] = {
      {"args",
       "port = 443 ; web\nintent_model =\nconf = cpu\nssl = false\nofc = false\n"
       "save_data = false\nauthentification = false\nclasses = x\n",
       "port"},
      {"logging", "logs_path = logs/server.log\nlogs_level = verbose\n", "logs_level"},
      {"ofc", "ofc_threshold = high\n", "ofc_threshold"},
      {"params",
       "encoder_model_path = e\ncsv_data_output_path = data/p.csv\ngpt_api_key = k\n"
       "tokinizer_model_path = " CORVANEL_TEST_DATA "/models/vocab_fr\njwt_secret_key =\n",
       "jwt_secret_key"},
      {"args",
       "port = 1\nconf = cpu\nssl = true\nofc = false\nsave_data = false\n"
       "authentification = false\nclasses = x\n",
       "certs/cert.pem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto config = base_config(free_port());
    // The body replaces the section entirely, so it has to carry the other keys of that section
    // too, or the failure could come from a missing key instead of the intended one.
    config[c.section] = c.body;
    ServiceProcess service(config);
    service.start();
    EXPECT_FALSE(service.wait_listening());
    EXPECT_NE(service.wait_exit(), 0);
    EXPECT_NE(service.output().find(c.expected_in_message), std::string::npos) << service.output();
  }
}

TEST(ServiceProcessTest, MissingDefaultVocabularySaysWhereItLooked) {
  auto config = base_config(free_port());
  std::string params = config["params"];
  // Leaves the key present but empty and moves its old value to a spare key: "tokinizer_model_path
  // = X" becomes "tokinizer_model_path =" followed by "unused = X".
  params.replace(params.find("tokinizer_model_path = "),
                 std::string("tokinizer_model_path = ").size(),
                 "tokinizer_model_path =\nunused = ");
  config["params"] = params;
  ServiceProcess service(config);
  // The list names no classifier, and start-up is still expected to fail: the default vocabulary
  // is needed whether or not a model is listed.
  service.write("conf/intent_models.ini", "");
  service.start();
  EXPECT_FALSE(service.wait_listening());
  EXPECT_NE(service.wait_exit(), 0);
  EXPECT_NE(service.output().find("bert-base-multilingual-cased"), std::string::npos)
      << service.output();
  EXPECT_NE(service.output().find("CORVANEL_VOCAB_CACHE"), std::string::npos);
}

TEST(ServiceProcessTest, SectionNamesAreCaseSensitive) {
  auto config = base_config(free_port());
  // The content is copied under the lower-case name before the original is erased, so the section
  // differs from a valid one in its name alone.
  config["classes"] = config["Classes"];
  config.erase("Classes");
  ServiceProcess service(config);
  service.start();
  EXPECT_FALSE(service.wait_listening());
  EXPECT_NE(service.wait_exit(), 0);
  // The search respects case too, so a message that mentions just "classes" would not pass.
  EXPECT_NE(service.output().find("Classes"), std::string::npos) << service.output();
}

TEST(ServiceProcessTest, PortInUseStopsWithAClearMessage) {
  const int port = free_port();
  ServiceProcess first(base_config(port));
  first.start();
  // The first service must hold the port before the second starts; otherwise either of them could
  // win it and the test would fail at random.
  ASSERT_TRUE(first.wait_listening()) << first.output();
  ServiceProcess second(base_config(port));
  second.start();
  EXPECT_FALSE(second.wait_listening());
  EXPECT_NE(second.wait_exit(), 0);
  // The message has to give the port number, which tells an operator which setting clashes.
  EXPECT_NE(second.output().find(std::to_string(port)), std::string::npos) << second.output();
}

TEST(ServiceProcessTest, ServesHttpsWithAThrowAwayCertificate) {
  const int port = free_port();
  auto config = base_config(port);
  std::string args = config["args"];
  args.replace(args.find("ssl = false"), 11, "ssl = true");
  config["args"] = args;
  ServiceProcess service(config);
  // openssl does not create directories, so this one must exist before the command below writes
  // the key and certificate into it.
  fs::create_directories(service.dir() / "certs");
  // With -nodes the key is stored without a passphrase, so neither openssl nor the service has to
  // ask for one. The names are the relative ones the service looks for, certs/cert.pem among them.
  const std::string make_cert =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout " +
      (service.dir() / "certs/key.pem").string() + " -out " +
      (service.dir() / "certs/cert.pem").string() + " >/dev/null 2>&1";
  // Stops here when openssl is absent or fails, so that the cause is not mistaken for a fault in
  // the service.
  ASSERT_EQ(std::system(make_cert.c_str()), 0);
  service.start();
  ASSERT_TRUE(service.wait_listening()) << service.output();
  const std::string base = "127.0.0.1:" + std::to_string(port) + "/infos";
  EXPECT_EQ(http_request("GET", "https://" + base).status, 200);
  EXPECT_EQ(http_request("GET", "http://" + base).status, 0);  // plain HTTP is not served
  EXPECT_NE(service.log().find("SSL mode: True"), std::string::npos);
}

// Lists two classifiers but selects one through intent_model, with the out-of-context mode on. It
// checks the loading order in the log, then how the selected and the unselected model answer.
TEST(ServiceProcessTest, OutOfContextModeLoadsTheEncoderAndAnswers) {
  const std::string data = CORVANEL_TEST_DATA;
  const int port = free_port();
  auto config = base_config(port);
  std::string args = config["args"];
  args.replace(args.find("ofc = false"), 11, "ofc = true");
  // Replaces the 14 characters of the key and its equals sign and leaves the rest of the line, so
  // the base configuration must have no value there: anything present would be appended to
  // "banque".
  args.replace(args.find("intent_model ="), 14, "intent_model = banque");
  config["args"] = args;
  // The section is rewritten as a whole, so every [params] key the service insists on must be
  // given here.
  config["params"] =
      "encoder_model_path = " + data + "/encoder/use_fixture\n" +
      "csv_data_output_path = data/predictions.csv\ngpt_api_key = sk-test\n" +
      "tokinizer_model_path = " + data + "/models/vocab_fr\n" +
      "jwt_secret_key = 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n";
  ServiceProcess service(config);
  // Both sections use the same model files and settings, so the different answers below cannot
  // come from the classifiers themselves.
  const std::string section = "path = " + data + "/models/intent_keywords\n" +
                              "classes = salutation,paiement,autre\nmax_length = 16\n";
  service.write("conf/intent_models.ini",
                "[banque]\n" + section + "activation = true\ntrain_data = " + data +
                    "/encoder/banque.csv\n[autre_modele]\n" + section +
                    "activation = true\ntrain_data = " + data + "/encoder/assurance.csv\n");
  service.start();
  ASSERT_TRUE(service.wait_listening()) << service.output();

  const std::string log = service.log();
  size_t at = 0;
  for (const std::string text :
       {"Out of Context mode: True", " Loading specific model: banque ...",
        "- Instantiate the SentenceEncoder ....", "- Loading the Sentence Encoder model ....",
        "- Loading datas ....", "- Computing sentence embeddings for the training data ....",
        "- Sentence Encoder model loaded successfully."}) {
    // Searches onward from the previous match, so the encoder steps must appear after the
    // classifier has been loaded and in this order.
    size_t found = log.find(text, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text << "\n" << log;
    at = found;
  }
  // Only the chosen classifier is loaded, but /infos lists both sections.
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  auto infos = http_request("GET", base + "/infos");
  EXPECT_NE(infos.body.find("\"autre_modele\""), std::string::npos);
  auto r =
      http_request("POST", base + "/intent/", {"Content-Type: application/json"},
                   R"({"text":"Bonjour, je veux payer","model":"banque","client":"c","regex":""})");
  EXPECT_EQ(r.status, 200);
  // The text was sent with a capital B and comes back in lower case. The result is left open,
  // since this test is about the path through the encoder and not the label.
  EXPECT_EQ(r.body.rfind(R"({"input":"bonjour, je veux payer","result":)", 0), 0u) << r.body;
  auto other = http_request("POST", base + "/intent/", {"Content-Type: application/json"},
                            R"({"text":"bonjour","model":"autre_modele","client":"c","regex":""})");
  // A classifier that is listed in the file but was not selected is answered like an unknown one,
  // although /infos still shows its name.
  EXPECT_EQ(other.status, 404);
}

}  // namespace
}  // namespace corvanel::testing
