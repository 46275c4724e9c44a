// EntityExtraction without dates and hours: generic extraction over the
// fixture pipelines, masking, case numbers, and the date-expression pattern
// and time locale that the constructor prepares.
//
// Fixture pipelines (tests/data/ner): fr_date_ruler tags date phrases DATE
// and "15 h" / "9h30" TIME by rules; fr_lookup tags words by a fixed table
// (demain/matin/lundi/prochain DATE, paris/lyon/saint-etienne LOC);
// fr_mixed runs rules of its own (lundi JOUR, "15 h" HEURE) and the model,
// which fails on the word "panne".
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/unicode/utf8.h"
#include "services/entities_extraction.h"

#include "services/entities_hours.h"
#include "services/entities_models.h"
#include "support/describe_spans.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

const std::string kNer = std::string(CORVANEL_TEST_DATA) + "/ner";

// The registry of the fixtures, built once: fr_date (rules), fr_sm (model),
// fr_lg (rules and model).
std::shared_ptr<const EntitiesModels> fixture_models() {
  static const std::shared_ptr<const EntitiesModels> models = [] {
    const fs::path list =
        fs::temp_directory_path() / ("corvanel_extraction_" + std::to_string(::getpid()) + ".ini");
    std::ofstream(list) << "[ner_models]\nfr_date = " << kNer << "/fr_date_ruler\nfr_sm = " << kNer
                        << "/fr_lookup\nfr_lg = " << kNer << "/fr_mixed\n";
    auto built = std::make_shared<const EntitiesModels>(list.string());
    fs::remove(list);
    return built;
  }();
  return models;
}

const EntityExtraction& extraction() {
  static const EntityExtraction instance(fixture_models());
  return instance;
}

std::vector<std::string> describe(const std::vector<EntityOut>& entities) {
  return testing::describe_spans(entities, &EntityOut::type);
}

TEST(ExtractEntities, RecordsAndMaskedText) {
  struct Case {
    const char* what;
    std::string input;
    std::string model_size;
    std::vector<std::string> entities;
    std::string anonymized;
  };
  const std::vector<Case> cases = {
      {"TIME given as HOUR, DATE kept",
       "Rendez-vous lundi prochain à 15 h.",
       "date",
       {"DATE [12,26) lundi prochain", "HOUR [29,33) 15 h"},
       "Rendez-vous XXXXXXXXXXXXXX à XXXX."},
      {"other labels unchanged, input not lower-cased",
       "Je viens demain matin à Paris",
       "sm",
       {"DATE [9,21) demain matin", "LOC [24,29) Paris"},
       "Je viens XXXXXXXXXXXX à XXXXX"},
      {"offsets count code points: astral emoji before the entities",
       "🙂🙂 lundi prochain à 9h30",
       "date",
       {"DATE [3,17) lundi prochain", "HOUR [20,24) 9h30"},
       "🙂🙂 XXXXXXXXXXXXXX à XXXX"},
      {"rules and model together; only TIME itself is renamed",
       "demain matin à 15 h à Lyon",
       "lg",
       {"DATE [0,12) demain matin", "HEURE [15,19) 15 h", "LOC [22,26) Lyon"},
       "XXXXXXXXXXXX à XXXX à XXXX"},
      {"input not trimmed", "  demain ", "date", {"DATE [2,8) demain"}, "  XXXXXX "},
      {"no entity", "Bonjour, je suis en retard.", "date", {}, "Bonjour, je suis en retard."},
      {"empty input", "", "sm", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<ExtractedEntities> got =
        extraction().extract_entities(c.input, "fr", c.model_size);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(describe(got->entities), c.entities);
    EXPECT_EQ(got->anonymized_text, c.anonymized);
  }
}

TEST(ExtractEntities, NoPipelineOrFailedRunGivesNothing) {
  struct Case {
    const char* what;
    std::string input, language, model_size;
  };
  const std::vector<Case> cases = {
      {"variant not loaded", "demain matin", "fr", "md"},
      {"language not loaded", "demain matin", "en", "date"},
      {"names are not lower-cased", "demain matin", "FR", "date"},
      {"the pipeline's run fails", "lundi je suis en panne", "fr", "lg"},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(extraction().extract_entities(c.input, c.language, c.model_size).has_value())
        << c.what;
}

TEST(AnonymizedText, MasksSpansAndKeepsTheLength) {
  struct Case {
    const char* what;
    std::string input;
    std::vector<EntityOut> entities;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"one span", "J'habite à Lyon.", {{11, 15, "LOC", "Lyon"}}, "J'habite à XXXX."},
      {"no span", "J'habite à Lyon.", {}, "J'habite à Lyon."},
      {"overlapping spans masked again", "abcdef", {{1, 4, "A", ""}, {2, 5, "B", ""}}, "aXXXXf"},
      {"accented letters are one character each", "éé àà", {{3, 5, "A", "àà"}}, "éé XX"},
      {"empty span", "abc", {{1, 1, "A", ""}}, "abc"},
      {"span past the end is cut at the end", "abc", {{1, 9, "A", ""}}, "aXX"},
      {"span wholly past the end changes nothing", "abc", {{5, 9, "A", ""}}, "abc"},
      {"start after end changes nothing", "abc", {{2, 1, "A", ""}}, "abc"},
  };
  for (const Case& c : cases) {
    const std::string got = EntityExtraction::anonymized_text(c.input, c.entities);
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(unicode::to_u32(got).size(), unicode::to_u32(c.input).size()) << c.what;
  }
}

TEST(DetectCaseNumbers, DigitRuns) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> records;
  };
  const std::string digits25 = "1234567890123456789012345";
  const std::vector<Case> cases = {
      {"digits in groups, trailing space inside the span",
       "Dossier 12 34 56.",
       {"NUM [8,16) 123456"}},
      {"single digit with its following space", "le 5 mai.", {"NUM [3,5) 5"}},
      {"more than 20 digits give several records",
       digits25,
       {"NUM [0,20) 12345678901234567890", "NUM [20,25) 12345"}},
      {"digits apart give one record each", "a1b2.", {"NUM [1,2) 1", "NUM [3,4) 2"}},
      {"two spaces end a run", "1  2", {"NUM [0,2) 1", "NUM [3,4) 2"}},
      {"narrow no-break space between groups", "N° 12\u202F345", {"NUM [3,9) 12345"}},
      {"digits of another script keep their script", "ملف ١٢٣", {"NUM [4,7) ١٢٣"}},
      {"20 digits spread over spaces are one record",
       "1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1",
       {"NUM [0,40) 12345678901234567890", "NUM [40,41) 1"}},
      {"no digit", "aucun numéro", {}},
      {"empty text", "", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(describe(extraction().detect_case_numbers(c.text)), c.records) << c.what;
}

// The matches of the date-expression pattern, each as "[start,end) text".
std::vector<std::string> date_expressions_in(const std::string& text) {
  const std::u32string subject = unicode::to_u32(text);
  std::vector<std::string> out;
  for (const regex::Match& m : extraction().combined_pattern().find_all(subject))
    out.push_back("[" + std::to_string(m.whole.begin) + "," + std::to_string(m.whole.end) + ") " +
                  unicode::to_utf8(m.text(subject)));
  return out;
}

TEST(DateExpressionPattern, FirstAlternativeWinsOnWordBoundaries) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> matches;
  };
  const std::vector<Case> cases = {
      {"weekday with prochain taken whole",
       "rendez-vous lundi prochain.",
       {"[12,26) lundi prochain"}},
      {"word inside another word is not taken", "cahier hier.", {"[7,11) hier"}},
      {"day 1 to 9 only", "le 15 mars ou le 5 mars", {"[17,23) 5 mars"}},
      {"bare demain is no expression", "demain", {}},
      {"case-insensitive, accents included",
       "DEMAIN APRÈS-MIDI et Lundi PROCHAIN",
       {"[0,17) DEMAIN APRÈS-MIDI", "[21,35) Lundi PROCHAIN"}},
      {"a part of the day alone is no expression",
       "vendredi après-midi ou après midi",
       {"[0,8) vendredi"}},
      {"apostrophes straight or curly",
       "aujourd’hui, l’année prochaine, aujourd'hui",
       {"[0,11) aujourd’hui", "[13,30) l’année prochaine", "[32,43) aujourd'hui"}},
      {"demain with après-midi taken whole", "demain après-midi", {"[0,17) demain après-midi"}},
      {"cet après-midi taken whole", "cet après-midi", {"[0,14) cet après-midi"}},
      {"count of any script",
       "dans 3 jours, dans ١٠ ans",
       {"[0,12) dans 3 jours", "[14,25) dans ١٠ ans"}},
      {"weekday then day and month", "vendredi 5 avril", {"[0,8) vendredi", "[9,16) 5 avril"}},
      {"no-break space between day and month", "5\u00A0août", {"[0,6) 5\u00A0août"}},
      {"no boundary before an underscore", "lundi_ prochain", {}},
      {"no boundary after an accented letter", "hieré", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(date_expressions_in(c.text), c.matches) << c.what;
}

TEST(EntityExtraction, ConstructorSwitchesTheTimeLocaleToFrench) {
  ASSERT_NE(std::setlocale(LC_TIME, "C"), nullptr);
  const EntityExtraction built(fixture_models());
  EXPECT_STREQ(std::setlocale(LC_TIME, nullptr), "fr_FR.UTF-8");
}

// The hour reading is reached through the extractor as well.
TEST(EntityExtraction, ReadsSpokenHours) {
  EXPECT_EQ(extraction().transformer_heure("trois heures et quart"), "03:15:00");
  EXPECT_EQ(extraction().transformer_heure("à midi"), transformer_heure("à midi"));
}

}  // namespace
}  // namespace corvanel
