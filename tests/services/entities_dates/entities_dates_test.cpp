// EntityExtraction's French date analysis over fixture pipelines, today
// pinned to Wednesday 12 March 2025.
//
// Fixture pipelines (tests/data/ner): fr_date_none finds nothing, so only
// the service's date expressions show; fr_date_cases tags whole phrases
// DATE ("jusqu'au 15 mars inclus", "samedi 5 avril", "lundi prochain à
// 15h", "deux heures", "minuit", "quand", "prochain", "mars", "premier
// mai", "mardi", "le 15 mars", "demain", "la semaine prochaine", "14h",
// "14h30") and "midi" TIME; fr_mixed's model fails on the word "panne".
// fr_date4 is written by this test (phrases_pipeline below): whole phrases
// a trained pipeline tags as one DATE entity, such as "demain à 14h".
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "services/entities_extraction.h"
#include "services/entities_hours.h"
#include "services/entities_models.h"
#include "support/describe_spans.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
namespace french = dateparse::french;

const std::string kNer = std::string(CORVANEL_TEST_DATA) + "/ner";

// Phrases that fr_date4 tags DATE, each as one entity.
const std::vector<std::string> kPhrases = {"demain à 14h",
                                           "le 15 mars à 14h",
                                           "jusqu'au 15 mars à 14h inclus",
                                           "demain vers huit heures du soir",
                                           "vendredi",
                                           "après-midi",
                                           "dans quinze jours",
                                           "d'ici quinze jours",
                                           "dans huit jours",
                                           "lundi qui vient",
                                           "lundi si possible",
                                           "lundi vers neuf heures et demie",
                                           "le lendemain du 4 mai à dix heures",
                                           "le 5 mars au plus tard",
                                           "le 15 mars deux mille vingt-cinq",
                                           "le premier du mois",
                                           "le 5 du mois",
                                           "en mars"};

// A rules-only pipeline directory tagging kPhrases DATE.
fs::path phrases_pipeline(const fs::path& directory) {
  fs::create_directories(directory);
  std::ofstream(directory / "pipeline.json") << R"({"lang": "fr", "components": ["entity_ruler"]})";
  std::ofstream patterns(directory / "patterns.jsonl");
  for (const std::string& phrase : kPhrases)
    patterns << R"({"label": "DATE", "pattern": ")" << phrase << "\"}\n";
  return directory;
}

// fr_date: nothing found; fr_date1: the case phrases; fr_date3: a pipeline
// whose run fails on "panne"; fr_date4: kPhrases. No fr_date2.
std::shared_ptr<const EntitiesModels> fixture_models() {
  static const std::shared_ptr<const EntitiesModels> models = [] {
    const fs::path work =
        fs::temp_directory_path() / ("corvanel_dates_" + std::to_string(::getpid()));
    const fs::path phrases = phrases_pipeline(work / "fr_date_phrases");
    const fs::path list = work / "ner_models.ini";
    std::ofstream(list) << "[ner_models]\nfr_date = " << kNer
                        << "/fr_date_none\nfr_date1 = " << kNer
                        << "/fr_date_cases\nfr_date3 = " << kNer
                        << "/fr_mixed\nfr_date4 = " << phrases.string() << "\n";
    auto built = std::make_shared<const EntitiesModels>(list.string());
    fs::remove_all(work);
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
  return testing::describe_spans(entities, &EntityOut::type);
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
      {"next Thursday is tomorrow",
       "jeudi.",
       {"DATE [0,5) jeudi"},
       {"jeudi -> 13-03-2025"},
       {},
       "XXXXX."},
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
      {"a count of days",
       "dans 3 jours.",
       {"DATE [0,12) dans 3 jours"},
       {"dans 3 jours -> 15-03-2025"},
       {},
       "XXXXXXXXXXXX."},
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
      {"14h30, which no date reader reads, is read as the clock time it says",
       "14h30.",
       {"HOUR [0,5) 14h30"},
       {},
       {"14h30 -> 14:30:00"},
       "XXXXX."},
      {"heures makes an hour",
       "deux heures.",
       {"HOUR [0,11) deux heures"},
       {},
       {"deux heures -> 02:00:00"},
       "XXXXXXXXXXX."},
      {"minuit makes an hour",
       "minuit.",
       {"HOUR [0,6) minuit"},
       {},
       {"minuit -> 00:00:00"},
       "XXXXXX."},
      {"TIME is reported as HOUR", "midi.", {"HOUR [0,4) midi"}, {}, {"midi -> 12:00:00"}, "XXXX."},
      {"a date and a clock time in one entity are cut in two, and the pattern adds no third",
       "lundi prochain à 15h.",
       {"DATE [0,14) lundi prochain", "HOUR [17,20) 15h"},
       {"lundi prochain -> 17-03-2025"},
       {"15h -> 15:00:00"},
       "XXXXXXXXXXXXXX à XXX."},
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

// A pipeline entity that says a date and a clock time gives the date to the
// detected dates and the time to the parsed times; its span is cut at the
// word that leads the clock time.
TEST(DateExpressions, DateAndClockTimeInOneEntity) {
  const std::vector<Case> cases = {
      {"demain à 14h as one entity",
       "demain à 14h.",
       {"DATE [0,6) demain", "HOUR [9,12) 14h"},
       {"demain -> 13-03-2025"},
       {"14h -> 14:00:00"},
       "XXXXXX à XXX."},
      {"a day and a month with a clock time",
       "le 15 mars à 14h.",
       {"DATE [0,10) le 15 mars", "HOUR [13,16) 14h"},
       {"le 15 mars -> 15-03-2025"},
       {"14h -> 14:00:00"},
       "XXXXXXXXXX à XXX."},
      {"a cleaned text keeps the entity's whole span, less the lead word",
       "jusqu'au 15 mars à 14h inclus.",
       {"DATE [0,16) 15 mars", "HOUR [19,29) 14h"},
       {"15 mars -> 15-03-2025"},
       {"14h -> 14:00:00"},
       "XXXXXXXXXXXXXXXX à XXXXXXXXXX."},
      {"an hour in words with its part of the day goes whole to the hour reading",
       "demain vers huit heures du soir.",
       {"DATE [0,6) demain", "HOUR [12,31) huit heures du soir"},
       {"demain -> 13-03-2025"},
       {"huit heures du soir -> " + transformer_heure("huit heures du soir")},
       "XXXXXX vers XXXXXXXXXXXXXXXXXXX."},
      {"a weekday, then an hour in words and a half",
       "lundi vers neuf heures et demie.",
       {"DATE [0,5) lundi", "HOUR [11,31) neuf heures et demie"},
       {"lundi -> 17-03-2025"},
       {"neuf heures et demie -> 09:30:00"},
       "XXXXX vers XXXXXXXXXXXXXXXXXXXX."},
      {"a day named from a date, then an hour in words",
       "le lendemain du 4 mai à dix heures.",
       {"DATE [0,21) le lendemain du 4 mai", "HOUR [24,34) dix heures"},
       {"le lendemain du 4 mai -> 05-05-2025"},
       {"dix heures -> 10:00:00"},
       "XXXXXXXXXXXXXXXXXXXXX à XXXXXXXXXX."},
  };
  expect_analysis(on_12_march_2025(), "date4", cases);
}

// Readings that callers hear: a part of the day qualifies a day and names
// none; huit and quinze jours in words are weeks; a date inside an entity
// that reads as no date stays; a day or month named alone is the next one.
TEST(DateExpressions, DatesCallersHear) {
  const std::vector<Case> patterns = {
      {"a day part after a weekday: only the weekday is dated",
       "vendredi après-midi.",
       {"DATE [0,8) vendredi"},
       {"vendredi -> 14-03-2025"},
       {},
       "XXXXXXXX après-midi."},
      {"a day part after hier",
       "hier après-midi.",
       {"DATE [0,4) hier"},
       {"hier -> 11-03-2025"},
       {},
       "XXXX après-midi."},
      {"a day part alone", "l'après-midi.", {}, {}, {}, "l'après-midi."},
      {"a count of days in digits stays literal",
       "dans 15 jours.",
       {"DATE [0,13) dans 15 jours"},
       {"dans 15 jours -> 27-03-2025"},
       {},
       "XXXXXXXXXXXXX."},
      {"a count above 999",
       "dans 1000 jours.",
       {"DATE [0,15) dans 1000 jours"},
       {"dans 1000 jours -> 07-12-2027"},
       {},
       "XXXXXXXXXXXXXXX."},
      {"a count of zero is today",
       "dans 0 jours.",
       {"DATE [0,12) dans 0 jours"},
       {"dans 0 jours -> 12-03-2025"},
       {},
       "XXXXXXXXXXXX."},
      {"curly apostrophe in aujourd’hui",
       "aujourd’hui.",
       {"DATE [0,11) aujourd’hui"},
       {"aujourd’hui -> 12-03-2025"},
       {},
       "XXXXXXXXXXX."},
      {"curly apostrophe in l’année prochaine",
       "l’année prochaine.",
       {"DATE [0,17) l’année prochaine"},
       {"l’année prochaine -> 01-01-2026"},
       {},
       "XXXXXXXXXXXXXXXXX."},
  };
  expect_analysis(on_12_march_2025(), "date", patterns);

  const std::vector<Case> entities = {
      {"a day part as an entity of its own adds no date",
       "vendredi après-midi.",
       {"DATE [0,8) vendredi", "DATE [9,19) après-midi"},
       {"vendredi -> 14-03-2025"},
       {},
       "XXXXXXXX XXXXXXXXXX."},
      {"quinze jours in words is two weeks",
       "dans quinze jours.",
       {"DATE [0,17) dans quinze jours"},
       {"dans quinze jours -> 26-03-2025"},
       {},
       "XXXXXXXXXXXXXXXXX."},
      {"d'ici quinze jours too",
       "d'ici quinze jours.",
       {"DATE [0,18) d'ici quinze jours"},
       {"d'ici quinze jours -> 26-03-2025"},
       {},
       "XXXXXXXXXXXXXXXXXX."},
      {"huit jours in words is one week",
       "dans huit jours.",
       {"DATE [0,15) dans huit jours"},
       {"dans huit jours -> 19-03-2025"},
       {},
       "XXXXXXXXXXXXXXX."},
      {"words around a weekday: the entity is dated by the day it names",
       "lundi si possible.",
       {"DATE [0,17) lundi si possible"},
       {"lundi si possible -> 17-03-2025"},
       {},
       "XXXXXXXXXXXXXXXXX."},
      {"qui vient reads as prochain, so the whole entity is dated",
       "lundi qui vient.",
       {"DATE [0,15) lundi qui vient"},
       {"lundi qui vient -> 17-03-2025"},
       {},
       "XXXXXXXXXXXXXXX."},
      {"words after a day and month: the entity is dated by the day it names",
       "le 5 mars au plus tard.",
       {"DATE [0,22) le 5 mars au plus tard"},
       {"le 5 mars au plus tard -> 05-03-2026"},
       {},
       "XXXXXXXXXXXXXXXXXXXXXX."},
      {"the year in words is read, so the whole date is",
       "le 15 mars deux mille vingt-cinq.",
       {"DATE [0,32) le 15 mars deux mille vingt-cinq"},
       {"le 15 mars deux mille vingt-cinq -> 15-03-2025"},
       {},
       "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX."},
      {"the first of the month is the next one",
       "le premier du mois.",
       {"DATE [0,18) le premier du mois"},
       {"le premier du mois -> 01-04-2025"},
       {},
       "XXXXXXXXXXXXXXXXXX."},
      {"a day of the month already past is next month's",
       "le 5 du mois.",
       {"DATE [0,12) le 5 du mois"},
       {"le 5 du mois -> 05-04-2025"},
       {},
       "XXXXXXXXXXXX."},
      {"en mars agrees with mars: the next 1 March",
       "en mars.",
       {"DATE [0,7) en mars"},
       {"en mars -> 01-03-2026"},
       {},
       "XXXXXXX."},
  };
  expect_analysis(on_12_march_2025(), "date4", entities);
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
  const std::vector<EntityOut> twice = {
      {0, 6, "DATE", "demain"}, {10, 16, "DATE", "demain"}, {20, 24, "HOUR", "midi"}};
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
      {"a container that names no date drops nothing",
       {{"lundi", "17-03-2025"}, {"lundi qui vient", "No date found"}},
       {"lundi -> 17-03-2025", "lundi qui vient -> No date found"}},
      {"an equal text that names a date drops one that names none, not the other way",
       {{"mardi", "No date found"}, {"mardi", "18-03-2025"}},
       {"mardi -> 18-03-2025"}},
      {"two equal texts that name no date both stay",
       {{"bientôt", "No date found"}, {"bientôt", "No date found"}},
       {"bientôt -> No date found", "bientôt -> No date found"}},
      {"inside a container that names no date, itself inside one that names a date",
       {{"lundi", "17-03-2025"}, {"lundi qui", "No date found"}, {"lundi qui vient", "17-03-2025"}},
       {"lundi qui vient -> 17-03-2025"}},
      {"an empty text lies inside every other",
       {{"", "No date found"}, {"hier", "11-03-2025"}},
       {"hier -> 11-03-2025"}},
      {"a letter is not inside its accented form",
       {{"e", "01-01-2026"}, {"é", "01-01-2026"}},
       {"e -> 01-01-2026", "é -> 01-01-2026"}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(describe(EntityExtraction::filter_parsed_dates(row.detected)), row.kept) << row.what;
}

TEST(DateExpressions, DuplicateFilterDropsRecordsContainedInAnotherOfTheirType) {
  struct Row {
    std::string what;
    std::vector<EntityOut> records;
    std::vector<std::string> kept;
  };
  const std::vector<Row> rows = {
      {"a text inside a longer one of the same type goes, the longer one stays",
       {{0, 6, "DATE", "samedi"}, {0, 14, "DATE", "samedi 5 avril"}, {7, 14, "DATE", "5 avril"}},
       {"DATE [0,14) samedi 5 avril"}},
      {"equal texts at different places both go",
       {{0, 5, "DATE", "mardi"}, {9, 14, "DATE", "mardi"}},
       {}},
      {"records equal in all four fields never drop each other",
       {{0, 5, "DATE", "mardi"}, {0, 5, "DATE", "mardi"}},
       {"DATE [0,5) mardi", "DATE [0,5) mardi"}},
      {"a third record with the same text elsewhere drops both equal ones",
       {{0, 5, "DATE", "mardi"}, {0, 5, "DATE", "mardi"}, {9, 14, "DATE", "mardi"}},
       {}},
      {"records of different types never affect each other",
       {{0, 20, "HOUR", "lundi prochain à 15h"},
        {0, 14, "DATE", "lundi prochain"},
        {0, 5, "HOUR", "lundi"}},
       {"HOUR [0,20) lundi prochain à 15h", "DATE [0,14) lundi prochain"}},
      {"a container that is itself dropped still drops what it holds",
       {{0, 14, "DATE", "lundi prochain"},
        {20, 34, "DATE", "lundi prochain"},
        {40, 45, "DATE", "lundi"}},
       {}},
      {"containment is of text, wherever the spans lie",
       {{30, 34, "DATE", "hier"}, {0, 10, "DATE", "avant-hier"}, {12, 18, "DATE", "demain"}},
       {"DATE [0,10) avant-hier", "DATE [12,18) demain"}},
      {"an empty text lies inside every other of its type",
       {{0, 6, "DATE", ""}, {8, 12, "DATE", "hier"}, {14, 18, "HOUR", "14h"}},
       {"DATE [8,12) hier", "HOUR [14,18) 14h"}},
      {"texts that share letters but neither holds the other both stay, in order",
       {{0, 5, "DATE", "jeudi"}, {6, 11, "DATE", "judi"}},
       {"DATE [0,5) jeudi", "DATE [6,11) judi"}},
      {"a letter is not inside its accented form",
       {{0, 3, "DATE", "été"}, {4, 5, "DATE", "e"}},
       {"DATE [0,3) été", "DATE [4,5) e"}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(describe(EntityExtraction::without_contained(row.records)), row.kept) << row.what;
}

bool holds(const std::string& container, const std::string& text) {
  return container.find(text) != std::string::npos;
}

// The filters by their definition, every pair compared: the reference the
// indexed filters must agree with.
std::vector<EntityOut> without_contained_pairwise(const std::vector<EntityOut>& records) {
  std::vector<EntityOut> kept;
  for (const EntityOut& a : records)
    if (std::none_of(records.begin(), records.end(), [&](const EntityOut& b) {
          return b != a && b.type == a.type && holds(b.text, a.text);
        }))
      kept.push_back(a);
  return kept;
}

std::vector<DetectedDate> filter_parsed_dates_pairwise(const std::vector<DetectedDate>& dates) {
  std::vector<DetectedDate> kept;
  for (std::size_t i = 0; i < dates.size(); ++i) {
    bool dropped = false;
    for (std::size_t j = 0; j < dates.size(); ++j)
      dropped = dropped || (j != i && dates[j].second != "No date found" &&
                            holds(dates[j].first, dates[i].first));
    if (!dropped) kept.push_back(dates[i]);
  }
  return kept;
}

// Random lists over a few letters (one of them two bytes long), so that
// texts often lie inside one another, repeat, or are empty: the filters
// agree with their pairwise definition on every list.
TEST(DateExpressions, FiltersAgreeWithThePairwiseDefinition) {
  std::mt19937 random(20250312);
  const std::vector<std::string> letters = {"a", "b", "é", " "};
  auto text = [&] {
    std::string out;
    for (int n = std::uniform_int_distribution<int>(0, 5)(random); n > 0; --n)
      out += letters[std::uniform_int_distribution<std::size_t>(0, letters.size() - 1)(random)];
    return out;
  };
  auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  for (int round = 0; round < 3000; ++round) {
    const int size = below(14);
    std::vector<EntityOut> records;
    std::vector<DetectedDate> dates;
    for (int i = 0; i < size; ++i) {
      const std::size_t start = static_cast<std::size_t>(below(3));
      records.push_back(EntityOut{start, start + static_cast<std::size_t>(below(3)),
                                  below(3) == 0 ? "HOUR" : "DATE", text()});
      if (below(4) == 0 && !records.empty())
        records.push_back(
            records[static_cast<std::size_t>(below(static_cast<int>(records.size())))]);
      dates.emplace_back(text(), below(3) == 0 ? "No date found" : "17-03-2025");
    }
    ASSERT_EQ(describe(EntityExtraction::without_contained(records)),
              describe(without_contained_pairwise(records)))
        << "round " << round;
    ASSERT_EQ(describe(EntityExtraction::filter_parsed_dates(dates)),
              describe(filter_parsed_dates_pairwise(dates)))
        << "round " << round;
  }
}

}  // namespace
}  // namespace corvanel
