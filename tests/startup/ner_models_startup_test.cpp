// conf/ner_models.ini at start-up, with the real binary: the pipelines that
// load are listed by /infos in load order, one that does not load leaves an
// info line and start-up goes on, and a list without its section stops the
// service before it listens.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/http_client.h"
#include "support/service_process.h"

namespace corvanel::testing {
namespace {

namespace fs = std::filesystem;

const std::string kNer = std::string(CORVANEL_TEST_DATA) + "/ner";

// The written list has four entries and three are expected back, so one start-up covers load
// order, key case and a failing entry together.
TEST(NerModelsStartup, InfosListsTheLoadedPipelinesInLoadOrder) {
  const int port = free_port();
  ServiceProcess service(base_config(port));
  // The [DEFAULT] section stands last in the text, yet its en_sm is expected first: its entries
  // count as part of [ner_models] and load before that section's own. FR_MD is in capitals because
  // the log is expected to name it fr_md.
  service.write("conf/ner_models.ini",
                "[ner_models]\nfr_sm = " + kNer + "/fr_lookup\nFR_MD = " + kNer +
                    "/broken_manifest\nfr_date = " + kNer +
                    "/fr_date_ruler\n[DEFAULT]\nen_sm = " + kNer + "/fr_mixed\n");
  service.start();
  ASSERT_TRUE(service.wait_listening()) << service.output();

  const HttpResult infos =
      http_request("GET", "http://127.0.0.1:" + std::to_string(port) + "/infos");
  EXPECT_EQ(infos.status, 200);
  // The closing brackets belong to the pattern. Matched at the end of the body, they show that
  // nothing follows fr_date.
  const std::string ner_models = R"("ner_models":["en_sm","fr_sm","fr_date"]})";
  // The sizes are unsigned, so a body shorter than the pattern would wrap the subtraction below
  // and make substr throw.
  ASSERT_GE(infos.body.size(), ner_models.size()) << infos.body;
  EXPECT_EQ(infos.body.substr(infos.body.size() - ner_models.size()), ner_models) << infos.body;
  EXPECT_EQ(infos.body.rfind(R"({"About":"Corvanel API by Hestrova","intent_models":{)", 0), 0u)
      << infos.body;

  const std::string failed =
      " - services.entities_models - INFO - Loading 'fr_md' model error ! "
      "Path: '" +
      kNer + "/broken_manifest': ";
  EXPECT_NE(service.log().find(failed), std::string::npos) << service.log();
  service.terminate();
  service.wait_exit();
}

TEST(NerModelsStartup, ListWithoutItsSectionStopsStartUp) {
  struct Case {
    const char* what;
    std::string list;  // empty: the file is removed
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"no file", "",
       "conf/ner_models.ini: section [ner_models] is missing; the file does not exist or cannot "
       "be read"},
      {"comments only", "# no pipeline\n", "conf/ner_models.ini: section [ner_models] is missing"},
      {"key given twice", "[ner_models]\nfr_sm = a\nfr_sm = b\n",
       "conf/ner_models.ini:3: [ner_models] fr_sm: key given twice in the section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServiceProcess service(base_config(free_port()));
    if (c.list.empty())
      fs::remove(service.dir() / "conf/ner_models.ini");
    else
      service.write("conf/ner_models.ini", c.list);
    service.start();
    EXPECT_FALSE(service.wait_listening());
    // Not listening would also be true of a hung process; the non-zero exit code shows that it
    // gave up.
    EXPECT_NE(service.wait_exit(), 0);
    EXPECT_NE(service.output().find(c.reason), std::string::npos) << service.output();
  }
}

}  // namespace
}  // namespace corvanel::testing
