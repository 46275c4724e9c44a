// Through the real binary: each intent classifier's batching decision,
// made when it is loaded, is logged once with the model's path and shown
// by GET /metrics as corvanel_model_batching.
#include <gtest/gtest.h>

#include <string>

#include "support/http_client.h"
#include "support/prometheus_text.h"
#include "support/service_process.h"

namespace corvanel::testing {
namespace {

const std::string kModels = std::string(CORVANEL_TEST_DATA) + "/models";

std::string section(const std::string& name, const std::string& dir) {
  return "[" + name + "]\npath = " + dir +
         "\nclasses = a,b,c\nmax_length = 16\nactivation = true\n";
}

TEST(ModelBatchingScrape, TheDecisionAtLoadIsLoggedAndExported) {
  const int port = free_port();
  ServiceProcess service(base_config(port));
  service.write("conf/intent_models.ini", section("rows", kModels + "/intent_keywords") +
                                              section("one_row", kModels + "/intent_one_row"));
  service.start();
  ASSERT_TRUE(service.wait_listening()) << service.output();

  const HttpResult reply =
      http_request("GET", "http://127.0.0.1:" + std::to_string(port) + "/metrics", {}, "", 60);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const PromScrape scraped = parse_prometheus_text(reply.body);
  EXPECT_EQ(scraped.types.at("corvanel_model_batching"), "gauge");
  EXPECT_EQ(
      scraped.find("corvanel_model_batching", {{"kind", "intent_classifier"}, {"model", "rows"}}),
      1);
  EXPECT_EQ(scraped.find("corvanel_model_batching",
                         {{"kind", "intent_classifier"}, {"model", "one_row"}}),
            0);

  const std::string log = service.output();
  for (const std::string& line :
       {"Model 'rows' (" + kModels + "/intent_keywords/model.pt): batching on",
        "Model 'one_row' (" + kModels + "/intent_one_row/model.pt): batching off"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << "logged more than once: " << line;
  }
}

}  // namespace
}  // namespace corvanel::testing
