// EntityExtraction's French date analysis over fixture pipelines, today
// pinned to Wednesday 12 March 2025.
//
// Fixture pipelines (tests/data/ner): fr_date_none finds nothing, so only
// the service's date expressions show; fr_date_cases tags whole phrases
// DATE ("jusqu'au 15 mars inclus", "samedi 5 avril", "lundi prochain à
// 15h", "deux heures", "minuit", "quand", "prochain", "mars", "premier
// mai", "mardi", "le 15 mars", "demain", "la semaine prochaine", "14h",
// "14h30") and "midi" TIME; fr_mixed's model fails on the word "panne".
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "services/entities_extraction.h"
#include "services/entities_models.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
namespace french = dateparse::french;

const std::string kNer = std::string(CORVANEL_TEST_DATA) + "/ner";

// fr_date: nothing found; fr_date1: the case phrases; fr_date3: a pipeline
// whose run fails on "panne". No fr_date2.
std::shared_ptr<const EntitiesModels> fixture_models() {
  static const std::shared_ptr<const EntitiesModels> models = [] {
    const fs::path list =
        fs::temp_directory_path() / ("corvanel_dates_" + std::to_string(::getpid()) + ".ini");
    std::ofstream(list) << "[ner_models]\nfr_date = " << kNer << "/fr_date_none\nfr_date1 = "
                        << kNer << "/fr_date_cases\nfr_date3 = " << kNer << "/fr_mixed\n";
    auto built = std::make_shared<const EntitiesModels>(list.string());
    fs::remove(list);
    return built;
  }();
  return models;
}

EntityExtraction::Clock pinned(int year, int month, int day) {
  return [=] { return french::LocalDateTime{{year, month, day}, 10, 30, 0}; };
}

const EntityExtraction& on_12_march_2025() {
  static const EntityExtraction instance(fixture_models(), pinned(2025, 3, 12));
  return instance;
}

std::vector<std::string> describe(const std::vector<EntityOut>& entities) {
  std::vector<std::string> out;
  for (const EntityOut& e : entities)
    out.push_back(e.type + " [" + std::to_string(e.start) + "," + std::to_string(e.end) + ") " +
                  e.text);
  return out;
}

std::vector<std::string> describe(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::string> out;
  for (const auto& [text, value] : pairs) out.push_back(text + " -> " + value);
  return out;
}

struct Case {
  std::string what;
  std::string input;
  std::vector<std::string> entities;
  std::vector<std::string> dates;
  std::vector<std::string> times;
  std::string masked;
};

void expect_analysis(const EntityExtraction& extraction, const std::string& model_size,
                     const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + ": '" + c.input + "'");
    const auto found = extraction.parse_date_entities(c.input, "fr", model_size);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(describe(found->entities), c.entities);
    EXPECT_EQ(describe(found->parsed_datetime), c.dates);
    EXPECT_EQ(describe(found->parsed_time), c.times);
    EXPECT_EQ(found->anonymized_text, c.masked);
  }
}

TEST(DateExpressions, DatedFromToday) {
  const std::vector<Case> cases = {
      {"the worked example: lower-cased, masked, dated",
       "Rendez-vous lundi prochain.",
       {"DATE [12,26) lundi prochain"},
       {"lundi prochain -> 17-03-2025"},
       {},
       "rendez-vous XXXXXXXXXXXXXX."},
      {"next Thursday is tomorrow", "jeudi.", {"DATE [0,5) jeudi"}, {"jeudi -> 13-03-2025"}, {}, "XXXXX."},
      {"today's weekday is a week on",
       "mercredi.",
       {"DATE [0,8) mercredi"},
       {"mercredi -> 19-03-2025"},
       {},
       "XXXXXXXX."},
      {"a weekday alone", "lundi.", {"DATE [0,5) lundi"}, {"lundi -> 17-03-2025"}, {}, "XXXXX."},
      {"a weekday with prochain is the same day",
       "LUNDI PROCHAIN",
       {"DATE [0,14) lundi prochain"},
       {"lundi prochain -> 17-03-2025"},
       {},
       "XXXXXXXXXXXXXX"},
      {"next week starts on Monday",
       "la semaine prochaine.",
       {"DATE [0,20) la semaine prochaine"},
       {"la semaine prochaine -> 17-03-2025"},
       {},
       "XXXXXXXXXXXXXXXXXXXX."},
      {"next month is its first day",
       "le mois prochain.",
       {"DATE [0,16) le mois prochain"},
       {"le mois prochain -> 01-04-2025"},
       {},
       "XXXXXXXXXXXXXXXX."},
      {"next year is 1 January",
       "l'année prochaine.",
       {"DATE [0,17) l'année prochaine"},
       {"l'année prochaine -> 01-01-2026"},
       {},
       "XXXXXXXXXXXXXXXXX."},
      {"a part of tomorrow is read as tomorrow",
       "demain matin.",
       {"DATE [0,12) demain matin"},
       {"demain matin -> 13-03-2025"},
       {},
       "XXXXXXXXXXXX."},
      {"this afternoon is read as today",
       "cet après-midi.",
       {"DATE [0,14) cet après-midi"},
       {"cet après-midi -> 12-03-2025"},
       {},
       "XXXXXXXXXXXXXX."},
      {"après demain is read hyphenated",
       "après demain.",
       {"DATE [0,12) après demain"},
       {"après demain -> 14-03-2025"},
       {},
       "XXXXXXXXXXXX."},
      {"a count of days", "dans 3 jours.", {"DATE [0,12) dans 3 jours"}, {"dans 3 jours -> 15-03-2025"}, {}, "XXXXXXXXXXXX."},
      {"one digit and a month",
       "le 5 mars.",
       {"DATE [3,9) 5 mars"},
       {"5 mars -> 05-03-2026"},
       {},
       "le XXXXXX."},
      {"the same weekday twice: one record, the equal dates remove each other",
       "lundi ou lundi.",
       {"DATE [0,5) lundi"},
       {},
       {},
       "XXXXX ou lundi."},
      {"a word inside another word: the record is the match's own span",
       "cahier hier.",
       {"DATE [7,11) hier"},
       {"hier -> 11-03-2025"},
       {},
       "cahier XXXX."},
      {"demain alone is no expression", "demain.", {}, {}, {}, "demain."},
      {"two digits and a month are no expression", "le 15 mars.", {}, {}, {}, "le 15 mars."},
      {"nothing at all", "Bonjour.", {}, {}, {}, "bonjour."},
  };
  expect_analysis(on_12_march_2025(), "date", cases);
}

TEST(DateExpressions, PipelineEntitiesCleanedRetypedAndDated) {
  const std::vector<Case> cases = {
      {"stop words are dropped", "quand prochain.", {}, {}, {}, "quand prochain."},
      {"inclus and jusqu'au are cut from the text, the span stays",
       "jusqu'au 15 mars inclus.",
       {"DATE [0,23) 15 mars"},
       {"15 mars -> 15-03-2025"},
       {},
       "XXXXXXXXXXXXXXXXXXXXXXX."},
      {"an hour in digits becomes HOUR",
       "14h.",
       {"HOUR [0,3) 14h"},
       {},
       {"14h -> 14:00:00"},
       "XXX."},
      {"14h30 has no boundary after the h and stays DATE",
       "14h30.",
       {"DATE [0,5) 14h30"},
       {"14h30 -> No date found"},
       {},
       "XXXXX."},
      {"heures makes an hour",
       "deux heures.",
       {"HOUR [0,11) deux heures"},
       {},
       {"deux heures -> 02:00:00"},
       "XXXXXXXXXXX."},
      {"minuit makes an hour", "minuit.", {"HOUR [0,6) minuit"}, {}, {"minuit -> 00:00:00"}, "XXXXXX."},
      {"TIME is reported as HOUR", "midi.", {"HOUR [0,4) midi"}, {}, {"midi -> 12:00:00"}, "XXXX."},
      {"an hour entity and the weekday inside it are both kept, their types differing",
       "lundi prochain à 15h.",
       {"HOUR [0,20) lundi prochain à 15h", "DATE [0,14) lundi prochain"},
       {"lundi prochain -> 17-03-2025"},
       {"lundi prochain à 15h -> Format non reconnu"},
       "XXXXXXXXXXXXXXXXXXXX."},
      {"the expressions inside a longer entity go, and their dates with them",
       "samedi 5 avril.",
       {"DATE [0,14) samedi 5 avril"},
       {"samedi 5 avril -> 05-04-2025"},
       {},
       "XXXXXXXXXXXXXX."},
      {"a month alone is read as its first day",
       "mars.",
       {"DATE [0,4) mars"},
       {"1 mars -> 01-03-2026"},
       {},
       "XXXX."},
      {"premier keeps its text and is read as day 1",
       "premier mai.",
       {"DATE [0,11) premier mai"},
       {"premier mai -> 01-05-2025"},
       {},
       "XXXXXXXXXXX."},
      {"the same entity text at two places: both dropped",
       "mardi ou mardi.",
       {},
       {},
       {},
       "mardi ou mardi."},
      {"only a pipeline entity dates demain alone",
       "demain.",
       {"DATE [0,6) demain"},
       {"demain -> 13-03-2025"},
       {},
       "XXXXXX."},
      {"only a pipeline entity dates le 15 mars",
       "le 15 mars.",
       {"DATE [0,10) le 15 mars"},
       {"le 15 mars -> 15-03-2025"},
       {},
       "XXXXXXXXXX."},
      {"an entity equal to the expression adds no second record",
       "la semaine prochaine.",
       {"DATE [0,20) la semaine prochaine"},
       {"la semaine prochaine -> 17-03-2025"},
       {},
       "XXXXXXXXXXXXXXXXXXXX."},
  };
  expect_analysis(on_12_march_2025(), "date1", cases);
}

TEST(DateExpressions, NextMonthInDecemberIsJanuary) {
  const EntityExtraction on_15_december(fixture_models(), pinned(2025, 12, 15));
  expect_analysis(on_15_december, "date",
                  {{"December rolls over to the next year",
                    "le mois prochain.",
                    {"DATE [0,16) le mois prochain"},
                    {"le mois prochain -> 01-01-2026"},
                    {},
                    "XXXXXXXXXXXXXXXX."}});
}

TEST(DateExpressions, NoPipelineOrAFailingRunGivesNothing) {
  struct Row {
    std::string what, input, model_size;
  };
  const std::vector<Row> rows = {
      {"no pipeline under the name", "lundi prochain.", "date2"},
      {"language is part of the name", "lundi prochain.", "DATE"},
      {"the pipeline's run fails", "en panne lundi.", "date3"},
  };
  for (const Row& row : rows)
    EXPECT_FALSE(on_12_march_2025().parse_date_entities(row.input, "fr", row.model_size))
        << row.what;
}

TEST(DateExpressions, NextWeekdayIsOneToSevenDaysOn) {
  struct Row {
    std::string what, day;
    french::Date expected;
  };
  const std::vector<Row> rows = {
      {"tomorrow's weekday", "jeudi", {2025, 3, 13}},
      {"today's weekday is a week on", "mercredi", {2025, 3, 19}},
      {"yesterday's weekday is six days on", "mardi", {2025, 3, 18}},
      {"Sunday ends the week", "dimanche", {2025, 3, 16}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(on_12_march_2025().get_next_weekday(row.day), row.expected) << row.what;
    EXPECT_EQ(on_12_march_2025().get_specific_next_weekday(row.day), row.expected) << row.what;
  }
  EXPECT_THROW(on_12_march_2025().get_next_weekday("Lundi"), std::invalid_argument);
}

TEST(DateExpressions, SecondPassNeedsRecords) {
  const std::vector<DetectedDate> detected = {{"hier", "11-03-2025"}};
  EXPECT_TRUE(on_12_march_2025().parse_dates({}, detected).empty());
  // Records with equal texts are each handled: the noting is done once.
  const std::vector<EntityOut> twice = {{0, 6, "DATE", "demain"}, {10, 16, "DATE", "demain"},
                                        {20, 24, "HOUR", "midi"}};
  EXPECT_EQ(describe(on_12_march_2025().parse_dates(twice, detected)),
            (std::vector<std::string>{"hier -> 11-03-2025", "demain -> 13-03-2025",
                                      "demain -> 13-03-2025"}));
}

TEST(DateExpressions, FilterDropsDatesContainedInAnother) {
  struct Row {
    std::string what;
    std::vector<DetectedDate> detected;
    std::vector<std::string> kept;
  };
  const std::vector<Row> rows = {
      {"contained in a longer text",
       {{"samedi", "15-03-2025"}, {"samedi 5 avril", "05-04-2025"}},
       {"samedi 5 avril -> 05-04-2025"}},
      {"equal texts remove each other",
       {{"lundi", "17-03-2025"}, {"lundi", "17-03-2025"}, {"hier", "11-03-2025"}},
       {"hier -> 11-03-2025"}},
      {"unrelated texts keep their order",
       {{"hier", "11-03-2025"}, {"demain", "13-03-2025"}},
       {"hier -> 11-03-2025", "demain -> 13-03-2025"}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(describe(EntityExtraction::filter_parsed_dates(row.detected)), row.kept) << row.what;
}

}  // namespace
}  // namespace corvanel
