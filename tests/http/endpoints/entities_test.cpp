// /entities through the real server, today pinned to Wednesday 12 March 2025.
// Registry: fr_date finds nothing (only the service's date expressions
// show), fr_sm tags date phrases and hours by rules (tests/data/ner).
#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "services/entities_extraction.h"
#include "services/entities_models.h"
#include "support/http_client.h"
#include "support/test_server.h"

namespace corvanel::testing {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
const std::vector<std::string> kJson = {"Content-Type: application/json"};

// A registry of the named fixture pipelines ("fr_date" -> "fr_date_none").
std::shared_ptr<const EntitiesModels> registry(const std::string& entries) {
  const fs::path list =
      fs::temp_directory_path() / ("corvanel_entities_http_" + std::to_string(::getpid()) + ".ini");
  std::ofstream(list) << "[ner_models]\n" << entries;
  auto built = std::make_shared<const EntitiesModels>(list.string());
  fs::remove(list);
  return built;
}

class EntitiesEndpoint : public ::testing::Test {
 protected:
  // Serves an extractor over `entries`.
  testing::HttpResult post(const std::string& body, const std::string& entries) {
    const std::string ner = std::string(CORVANEL_TEST_DATA) + "/ner/";
    // "key =dir" lines: the directory is taken under tests/data/ner.
    std::string list;
    std::istringstream lines(entries);
    for (std::string line; std::getline(lines, line);) {
      const auto eq = line.find('=');
      list += line.substr(0, eq) + "= " + ner + line.substr(eq + 1) + "\n";
    }
    ctx->entity_extraction = std::make_shared<const EntityExtraction>(registry(list), [] {
      return dateparse::french::LocalDateTime{{2025, 3, 12}, 9, 0, 0};
    });
    server = std::make_unique<TestServer>(*ctx);
    return http_request("POST", server->url("/entities"), kJson, body);
  }

  std::unique_ptr<ServiceContext> ctx = make_test_context();
  std::unique_ptr<TestServer> server;
};

const std::string kFixtures = "fr_date =fr_date_none\nfr_sm =fr_date_ruler\n";

TEST_F(EntitiesEndpoint, Replies) {
  struct Case {
    std::string what, body, entries;
    long status;
    std::string reply;
  } cases[] = {
      {"a date variant: entities, the date, the lower-cased masked text",
       R"({"text":"Rendez-vous lundi prochain","model_option":"date"})", kFixtures, 200,
       R"({"Input":"Rendez-vous lundi prochain.","entities":[{"start":12,"end":26,"type":"DATE","text":"lundi prochain"}],)"
       R"("parsed_datetime":[["lundi prochain","17-03-2025"]],"parsed_time":[],"anonymized_text":"rendez-vous XXXXXXXXXXXXXX."})"},
      {"case numbers: digits without their blanks, nothing masked",
       R"({"text":"Dossier 12 34 56","model_option":"num"})", kFixtures, 200,
       R"({"Input":"Dossier 12 34 56.","entities":[{"start":8,"end":16,"type":"NUM","text":"123456"}],)"
       R"("parsed_datetime":[],"parsed_time":[],"anonymized_text":""})"},
      {"case numbers need no pipeline and no French",
       R"({"text":"Dossier 7","model_language":"es","model_option":"num"})", "", 200,
       R"({"Input":"Dossier 7.","entities":[{"start":8,"end":9,"type":"NUM","text":"7"}],)"
       R"("parsed_datetime":[],"parsed_time":[],"anonymized_text":""})"},
      {"text alone runs fr_sm; the generic mask keeps the case", R"({"text":"Je viens Demain"})",
       kFixtures, 200,
       R"({"Input":"Je viens Demain.","entities":[{"start":9,"end":15,"type":"DATE","text":"Demain"}],)"
       R"("parsed_datetime":[],"parsed_time":[],"anonymized_text":"Je viens XXXXXX."})"},
      {"a final full stop is added even after one", R"({"text":"Bonjour.","model_option":"date"})",
       kFixtures, 200,
       R"({"Input":"Bonjour..","entities":[],"parsed_datetime":[],"parsed_time":[],"anonymized_text":"bonjour.."})"},
      {"a date variant without its pipeline", R"({"text":"lundi","model_option":"date1"})",
       kFixtures, 404, R"({"detail":"The requested model 'fr_date1' does not exist."})"},
      {"a generic variant without its pipeline", R"({"text":"lundi","model_language":"en"})",
       kFixtures, 404, R"({"detail":"The requested model 'en_sm' does not exist."})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = post(c.body, c.entries);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.reply);
  }
}

// "periods": true adds "parsed_periods" after "parsed_time" for the date
// variants; otherwise the reply is the one without it, byte for byte.
TEST_F(EntitiesEndpoint, PeriodsOnlyWhenAsked) {
  const std::string without =
      R"({"Input":"Absent du 3 au 7 juin.","entities":[{"start":15,"end":21,"type":"DATE","text":"7 juin"}],)"
      R"("parsed_datetime":[["7 juin","07-06-2025"]],"parsed_time":[],"anonymized_text":"absent du 3 au XXXXXX."})";
  const std::string with =
      R"({"Input":"Absent du 3 au 7 juin.","entities":[{"start":15,"end":21,"type":"DATE","text":"7 juin"}],)"
      R"("parsed_datetime":[["7 juin","07-06-2025"]],"parsed_time":[],)"
      R"("parsed_periods":[{"text":"du 3 au 7 juin","start":"03-06-2025","end":"07-06-2025"}],)"
      R"("anonymized_text":"absent du 3 au XXXXXX."})";
  struct Case {
    std::string what, body, reply;
  } cases[] = {
      {"not asked", R"({"text":"Absent du 3 au 7 juin","model_option":"date"})", without},
      {"asked not to", R"({"text":"Absent du 3 au 7 juin","model_option":"date","periods":false})",
       without},
      {"asked", R"({"text":"Absent du 3 au 7 juin","model_option":"date","periods":true})", with},
      {"open bounds are null; no period, an empty list",
       R"({"text":"Dès jeudi et jusqu'au 30 avril inclus. Merci","model_option":"date","periods":true})",
       R"({"Input":"Dès jeudi et jusqu'au 30 avril inclus. Merci.","entities":[{"start":4,"end":9,"type":"DATE","text":"jeudi"}],)"
       R"("parsed_datetime":[["jeudi","13-03-2025"]],"parsed_time":[],"parsed_periods":[)"
       R"({"text":"dès jeudi","start":"13-03-2025","end":null},)"
       R"({"text":"jusqu'au 30 avril inclus","start":null,"end":"30-04-2025"}],)"
       R"("anonymized_text":"dès XXXXX et jusqu'au 30 avril inclus. merci."})"},
      {"asked, none said", R"({"text":"Bonjour","model_option":"date","periods":true})",
       R"({"Input":"Bonjour.","entities":[],"parsed_datetime":[],"parsed_time":[],"parsed_periods":[],)"
       R"("anonymized_text":"bonjour."})"},
      {"num ignores it",
       R"({"text":"Dossier 7 du 3 au 7 juin","model_option":"num","periods":true})",
       R"({"Input":"Dossier 7 du 3 au 7 juin.","entities":[{"start":8,"end":10,"type":"NUM","text":"7"},)"
       R"({"start":13,"end":15,"type":"NUM","text":"3"},{"start":18,"end":20,"type":"NUM","text":"7"}],)"
       R"("parsed_datetime":[],"parsed_time":[],"anonymized_text":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = post(c.body, kFixtures);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.reply);
  }
}

// A period whose bound would fall past the year 9999 is no period: the
// request is answered, its other periods with it. "du 31/12/9999 au 5"
// once failed the request with a 500 (its end, read again from the start,
// fell in January 10000).
TEST_F(EntitiesEndpoint, PeriodsPastTheYear9999AreNoneAndTheRequestIsAnswered) {
  struct Case {
    std::string text;
    json::array periods;
  } cases[] = {
      {"Absent du 31/12/9999 au 5", {}},
      {"Disponible après le 31/12/9999", {}},
      {"Absent du 31/12/9999 au 5 puis du 31 au 4 novembre",
       {json::object{
           {"text", "du 31 au 4 novembre"}, {"start", "31-10-2025"}, {"end", "04-11-2025"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = post(json::serialize(json::object{
                            {"text", c.text}, {"model_option", "date"}, {"periods", true}}),
                        kFixtures);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(json::parse(r.body).at("parsed_periods"), c.periods) << r.body;
  }
}

// Each family of what callers say around a date, read from a whole turn
// that a pipeline tags as one DATE entity (fr_whole_turn), with "periods":
// dates, clock times and periods with their windows, as the reply gives
// them.
TEST_F(EntitiesEndpoint, WholeTurnsReadEachFamily) {
  const auto window = [](std::string text, std::string day, std::string from, std::string to) {
    return json::object{
        {"text", text}, {"start", day}, {"end", day}, {"start_time", from}, {"end_time", to}};
  };
  const auto days = [](std::string text, json::value start, json::value end) {
    return json::object{{"text", text}, {"start", start}, {"end", end}};
  };
  struct Case {
    std::string what, text;
    json::array dates, times, periods;
  } cases[] = {
      {"words before a date and a clock time",
       "Rappelez-moi après-demain vers onze heures",
       {"14-03-2025"},
       {"11:00:00"},
       {}},
      {"a part of the day sets the clock",
       "ce soir à neuf heures",
       {"12-03-2025"},
       {"21:00:00"},
       {}},
      {"à peu près before a time",
       "demain à peu près vers dix heures",
       {"13-03-2025"},
       {"10:00:00"},
       {}},
      {"a window of clock times on the day said",
       "demain entre deux et quatre heures de l'après-midi",
       {"13-03-2025"},
       {},
       {window("entre deux et quatre heures de l'après-midi", "13-03-2025", "14:00:00",
               "16:00:00")}},
      {"a coarse part of the day is a window",
       "jeudi dans l'après-midi",
       {"13-03-2025"},
       {},
       {window("dans l'après-midi", "13-03-2025", "12:00:00", "18:00:00")}},
      {"a clock time counted from now", "rappelez-moi dans vingt minutes", {}, {"09:20:00"}, {}},
      {"a day number in words after du",
       "la semaine du vingt-quatre",
       {},
       {},
       {days("la semaine du vingt-quatre", "24-03-2025", "30-03-2025")}},
      {"a deadline",
       "il faut le livrer d'ici samedi",
       {},
       {},
       {days("d'ici samedi", nullptr, "15-03-2025")}},
      {"not before a day is from it on",
       "pas avant jeudi",
       {},
       {},
       {days("pas avant jeudi", "13-03-2025", nullptr)}},
      {"a refused day and the one meant", "pas lundi, plutôt mardi", {"18-03-2025"}, {}, {}},
      {"a self-correction", "mardi, enfin non, mercredi", {"19-03-2025"}, {}, {}},
      {"a day with its week is one date", "mardi de la semaine prochaine", {"18-03-2025"}, {}, {}},
      {"a weekday that disagrees with its date", "jeudi 22 avril", {"22-04-2025"}, {}, {}},
      {"a date with dots and a one-digit month", "le 13.5.2025", {"13-05-2025"}, {}, {}},
      {"a day named from today", "le jour d'après", {"13-03-2025"}, {}, {}},
      {"the week after the next weekday", "jeudi d'après", {"20-03-2025"}, {}, {}},
      {"digits apart as a transcriber writes them", "le 21 03 2025", {"21-03-2025"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what + ": " + c.text);
    const auto r = post(json::serialize(json::object{
                            {"text", c.text}, {"model_option", "date"}, {"periods", true}}),
                        "fr_date =fr_whole_turn\n");
    ASSERT_EQ(r.status, 200) << r.body;
    const json::object reply = json::parse(r.body).as_object();
    json::array dates, times;
    for (const json::value& pair : reply.at("parsed_datetime").as_array())
      if (pair.as_array().at(1) != "No date found") dates.push_back(pair.as_array().at(1));
    for (const json::value& pair : reply.at("parsed_time").as_array())
      times.push_back(pair.as_array().at(1));
    EXPECT_EQ(dates, c.dates) << r.body;
    EXPECT_EQ(times, c.times) << r.body;
    EXPECT_EQ(reply.at("parsed_periods"), c.periods) << r.body;
  }
}

TEST_F(EntitiesEndpoint, RefusesValuesOutsideTheirLists) {
  struct Case {
    std::string what, body, member;
  } cases[] = {
      {"variants are compared case included", R"({"text":"lundi","model_option":"DATE"})",
       "model_option"},
      {"an unknown variant", R"({"text":"lundi","model_option":"xl"})", "model_option"},
      {"an unknown language", R"({"text":"lundi","model_language":"de"})", "model_language"},
      {"text is required", R"({"model_option":"num"})", "text"},
      {"periods is a boolean", R"({"text":"lundi","model_option":"date","periods":"yes"})",
       "periods"},
      {"periods is a boolean, not a number", R"({"text":"lundi","periods":1})", "periods"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = post(c.body, kFixtures);
    ASSERT_EQ(r.status, 422) << r.body;
    EXPECT_EQ(json::parse(r.body).at("detail").at(0).at("loc"), (json::array{"body", c.member}));
  }
}

}  // namespace
}  // namespace corvanel::testing
