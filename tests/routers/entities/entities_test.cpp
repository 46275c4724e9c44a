// The /entities handler called directly over a validated body: hours and
// dates as arrays of two texts, variants sent to their analysis, and a
// context without an extractor.
#include "routers/entities.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/service_context.h"
#include "services/entities_extraction.h"
#include "services/entities_models.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

// fr_date1: the date case phrases of tests/data/ner/fr_date_cases.
std::shared_ptr<const EntitiesModels> fixture_models() {
  const std::string ner = std::string(CORVANEL_TEST_DATA) + "/ner";
  const fs::path list = fs::temp_directory_path() /
                        ("corvanel_entities_router_" + std::to_string(::getpid()) + ".ini");
  std::ofstream(list) << "[ner_models]\nfr_date1 = " << ner << "/fr_date_cases\n";
  auto built = std::make_shared<const EntitiesModels>(list.string());
  fs::remove(list);
  return built;
}

class EntitiesHandler : public ::testing::Test {
 protected:
  EntitiesHandler() {
    ctx_.entity_extraction = std::make_shared<const EntityExtraction>(fixture_models(), [] {
      return dateparse::french::LocalDateTime{{2025, 3, 12}, 9, 0, 0};
    });
  }

  std::string call(const std::string& text, const std::string& option) const {
    const boost::json::object body{
        {"text", text}, {"model_language", "fr"}, {"model_option", option}};
    const std::string user = "anonymous";
    return boost::json::serialize(
        routers::entities::extract_entities(http::HandlerCall{ctx_, body, user}));
  }

  ServiceContext ctx_;
};

TEST_F(EntitiesHandler, RepliesDatesAndHoursAsPairs) {
  struct Row {
    std::string what, text, option, reply;
  };
  const std::vector<Row> rows = {
      {"a date and a clock time in one entity, cut in two", "Lundi prochain à 15h", "date1",
       R"({"Input":"Lundi prochain à 15h.","entities":[{"start":0,"end":14,"type":"DATE","text":"lundi prochain"},)"
       R"({"start":17,"end":20,"type":"HOUR","text":"15h"}],"parsed_datetime":[["lundi prochain","17-03-2025"]],)"
       R"("parsed_time":[["15h","15:00:00"]],"anonymized_text":"XXXXXXXXXXXXXX à XXX."})"},
      {"a clock time", "à 14h", "date1",
       R"({"Input":"à 14h.","entities":[{"start":2,"end":5,"type":"HOUR","text":"14h"}],"parsed_datetime":[],)"
       R"("parsed_time":[["14h","14:00:00"]],"anonymized_text":"à XXX."})"},
      {"a DATE entity no date reader reads, read as the clock time it says", "14h30", "date1",
       R"({"Input":"14h30.","entities":[{"start":0,"end":5,"type":"HOUR","text":"14h30"}],)"
       R"("parsed_datetime":[],"parsed_time":[["14h30","14:30:00"]],"anonymized_text":"XXXXX."})"},
      {"num takes no pipeline and gives no mask", "réf 42", "num",
       R"({"Input":"réf 42.","entities":[{"start":4,"end":6,"type":"NUM","text":"42"}],)"
       R"("parsed_datetime":[],"parsed_time":[],"anonymized_text":""})"},
  };
  for (const Row& row : rows) EXPECT_EQ(call(row.text, row.option), row.reply) << row.what;
}

TEST_F(EntitiesHandler, MissingPipelineIs404NamingIt) {
  struct Row {
    std::string what, option, detail;
  };
  const std::vector<Row> rows = {
      {"a date variant", "date2", "The requested model 'fr_date2' does not exist."},
      {"a generic variant", "lg", "The requested model 'fr_lg' does not exist."},
  };
  for (const Row& row : rows) {
    try {
      call("lundi", row.option);
      ADD_FAILURE() << row.what << ": no error";
    } catch (const http::HttpError& error) {
      EXPECT_EQ(error.status(), 404) << row.what;
      EXPECT_EQ(error.detail(), row.detail) << row.what;
    }
  }
}

TEST(EntitiesHandlerWithoutExtractor, FailsAsAServiceFault) {
  const ServiceContext ctx;
  const boost::json::object body{{"text", "x"}, {"model_language", "fr"}, {"model_option", "num"}};
  const std::string user = "anonymous";
  EXPECT_THROW(routers::entities::extract_entities(http::HandlerCall{ctx, body, user}),
               std::runtime_error);
}

}  // namespace
}  // namespace corvanel
