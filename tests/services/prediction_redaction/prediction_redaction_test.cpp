// What the prediction log keeps of an utterance when redaction is on:
// values, case numbers and names become typed placeholders, overlapping
// spans one placeholder, and a text with nothing to hide stays byte for
// byte.
//
// Fixture pipelines (tests/data/ner): fr_names tags "jean dupont" and
// "martin" PER, "nantes" LOC, "crédit mutuel" ORG and "demain" DATE by
// rules; fr_mixed's model fails on the word "panne".
#include "services/prediction_redaction.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/unicode/unicode.h"
#include "services/datas_manager.h"
#include "services/entities_extraction.h"
#include "services/entities_models.h"
#include "services/values.h"
#include "support/text_file.h"
#include "utils/text.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

const std::string kNer = std::string(CORVANEL_TEST_DATA) + "/ner";

std::shared_ptr<const EntityExtraction> fixture_extraction() {
  static const std::shared_ptr<const EntityExtraction> extraction = [] {
    const fs::path list =
        fs::temp_directory_path() / ("corvanel_redaction_" + std::to_string(::getpid()) + ".ini");
    std::ofstream(list) << "[ner_models]\nfr_names = " << kNer << "/fr_names\nfr_mixed = " << kNer
                        << "/fr_mixed\n";
    auto models = std::make_shared<const EntitiesModels>(list.string());
    fs::remove(list);
    return std::make_shared<const EntityExtraction>(models);
  }();
  return extraction;
}

PredictionRedactor redactor(const std::string& pipeline = "") {
  return PredictionRedactor(std::make_shared<const SpokenValues>(), fixture_extraction(), pipeline);
}

// Utterances as the log receives them: normalised (lower case, no
// punctuation but apostrophes and hyphens).
TEST(PredictionRedaction, ReplacesEachKindWithItsPlaceholder) {
  struct Case {
    std::string what, text, expected;
  } cases[] = {
      {"nothing to hide stays byte for byte", "je veux payer ma facture",
       "je veux payer ma facture"},
      {"small numbers stay: they say what, not who", "je voudrais 2 billets pour 150 personnes",
       "je voudrais 2 billets pour 150 personnes"},
      {"spoken phone",
       "mon numéro c'est le zéro six douze trente-quatre cinquante-six soixante-dix-huit",
       "mon numéro c'est le <phone>"},
      {"phone in digits, case number reading the same digits loses the tie",
       "rappelez-moi au 06 12 34 56 78 merci", "rappelez-moi au <phone> merci"},
      {"spoken e-mail", "c'est claire point martin arobase free point fr", "c'est <email>"},
      {"amount", "je dois deux cent dix euros trente", "je dois <amount>"},
      {"code spelt", "le code c'est K comme Kilo P comme Pierre six neuf", "le code c'est <code>"},
      {"postal code", "j'habite code postal quarante-quatre mille",
       "j'habite code postal <postal_code>"},
      {"number of four digits", "il me reste mille deux cents points",
       "il me reste <number> points"},
      {"case number: the blank after it stays", "dossier 48213 svp", "dossier <case> svp"},
      {"case number of three digits stays", "dossier 482 svp", "dossier 482 svp"},
      {"several kinds in one utterance", "dossier 48213 et 06 12 34 56 78",
       "dossier <case> et <phone>"},
  };
  const PredictionRedactor values_only = redactor();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(values_only.redact(c.text), c.expected);
  }
}

TEST(PredictionRedaction, NamesOfTheNamedPipeline) {
  struct Case {
    std::string what, text, expected;
  } cases[] = {
      {"person, place, organisation; dates stay", "jean dupont de nantes au crédit mutuel demain",
       "<per> de <loc> au <org> demain"},
      {"a name inside an e-mail: one placeholder, the earliest and longest",
       "écrivez à claire point martin arobase free point fr", "écrivez à <email>"},
      {"no name: unchanged", "je veux payer", "je veux payer"},
  };
  const PredictionRedactor with_names = redactor("fr_names");
  EXPECT_EQ(with_names.entities_model(), "fr_names");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(with_names.redact(c.text), c.expected);
  }
  // Without the pipeline, names stay.
  EXPECT_EQ(redactor().redact("jean dupont de nantes"), "jean dupont de nantes");
}

TEST(PredictionRedaction, PipelineThatFailsHidesTheWholeText) {
  EXPECT_EQ(redactor("fr_mixed").redact("ma box est en panne jean dupont"),
            std::string(kRedactionFailedText));
  EXPECT_EQ(redactor("fr_mixed").redact("je veux payer"), "je veux payer");
}

TEST(PredictionRedaction, UnknownPipelineNamesItAndTheLoadedOnes) {
  try {
    redactor("fr_absent");
    FAIL() << "no error";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(),
                 "no named-entity pipeline 'fr_absent' is loaded (loaded: fr_names, fr_mixed)");
  }
}

// The sweep over spans of several readers.
TEST(ReplaceSpans, OverlapsBecomeOnePlaceholder) {
  using K = RedactedKind;
  struct Case {
    std::string what;
    std::vector<std::vector<RedactedSpan>> sources;
    std::string expected;
  } cases[] = {
      {"nothing", {{}, {}}, "abcdefghij"},
      {"apart", {{{0, 2, K::kPhone}}, {{5, 7, K::kCaseNumber}}}, "<phone>cde<case>hij"},
      {"touching spans stay two", {{{0, 3, K::kPhone}}, {{3, 5, K::kPerson}}}, "<phone><per>fghij"},
      {"partial overlap: the earliest types the union",
       {{{2, 5, K::kEmail}}, {{4, 8, K::kPerson}}},
       "ab<email>ij"},
      {"same start: the longest", {{{2, 4, K::kNumber}}, {{2, 7, K::kPerson}}}, "ab<per>hij"},
      {"same span: the earlier source",
       {{{2, 6, K::kPhone}}, {{2, 6, K::kCaseNumber}}},
       "ab<phone>ghij"},
      {"inside another: swallowed",
       {{{1, 9, K::kEmail}}, {{3, 4, K::kPerson}, {5, 6, K::kLocation}}},
       "a<email>j"},
      {"a chain of overlaps",
       {{{0, 3, K::kCode}, {5, 8, K::kCode}}, {{2, 6, K::kOrganisation}}},
       "<code>ij"},
      {"clamped to the text", {{{8, 40, K::kAmount}}}, "abcdefgh<amount>"},
      {"empty span ignored", {{{4, 4, K::kAmount}}}, "abcdefghij"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(replace_spans(U"abcdefghij", c.sources), c.expected);
  }
}

TEST(PredictionRedaction, LongTextStaysLinear) {
  // 1 MiB of values and names: answered, every value replaced.
  std::string text;
  while (text.size() < (1u << 20)) text += "jean dupont dossier 48213 au 06 12 34 56 78 ";
  const std::string redacted = redactor("fr_names").redact(text);
  EXPECT_EQ(redacted.find("dupont"), std::string::npos);
  EXPECT_EQ(redacted.find("48213"), std::string::npos);
  EXPECT_NE(redacted.find("<per> dossier <case> au <phone>"), std::string::npos);
}

// What /intent/ logs: the utterance as it was said (lower-cased, signs
// kept) is read, and the row is its normalised text with placeholders.
TEST(PredictionRedaction, NormalisedRowsHidePersonalDataSaidInEveryForm) {
  struct Case {
    std::string what, said, row;
  } cases[] = {
      {"customer number said digit by digit",
       "mon numéro client est le un deux trois quatre cinq six",
       "mon numéro client est le <number>"},
      {"card number said in pairs",
       "ma carte c'est quarante-neuf soixante-dix dix douze trente-quatre cinquante-six "
       "soixante-dix-huit quatre-vingt-dix",
       "ma carte c'est <number>"},
      {"social-security number said in groups",
       "mon numéro de sécu un quatre-vingt-cinq zéro six soixante-quinze cent douze zéro "
       "trente-quatre cinquante-six",
       "mon numéro de sécu <number>"},
      {"card number written with spaces: the case-number reader types it",
       "ma carte 4970 1012 3456 7890 merci", "ma carte <case> merci"},
      {"phone followed by a number word",
       "mon numéro c'est le zéro six douze trente-quatre cinquante-six soixante-dix-huit deux "
       "fois par jour",
       "mon numéro c'est le <phone> deux fois par jour"},
      {"phone followed by an article",
       "zéro six douze trente-quatre cinquante-six soixante-dix-huit un conseiller m'a rappelé",
       "<phone> un conseiller m'a rappelé"},
      {"phone with fillers, the leading one removed by normalisation",
       "euh mon numéro c'est le zéro six, euh, douze trente-quatre, cinquante-six "
       "soixante-dix-huit.",
       "mon numéro c'est le <phone>"},
      {"phone of another country",
       "appelez-moi au plus trente-deux quatre cent soixante-quinze douze trente-quatre "
       "cinquante-six",
       "appelez-moi au <phone>"},
      {"phone written with its country code", "rappelez-moi au +33 6 12 34 56 78 svp",
       "rappelez-moi au <phone> svp"},
      {"phone written with dots", "au 06.12.34.56.78, merci", "au <phone> merci"},
      {"phone written with brackets", "appelez le (06) 12 34 56 78", "appelez le <phone>"},
      {"country code and a bracketed zero", "+33 (0)6 12 34 56 78", "<phone>"},
      {"digits that normalisation glues together", "mon numéro client: 12#34",
       "mon numéro client: <case>"},
      {"licence plate", "ma plaque c'est ab-123-cd", "ma plaque c'est <code>"},
      {"address said with arobas", "c'est jean point dupont arobas orange point fr",
       "c'est <email>"},
      {"address said with arrobase", "jean point dupont arrobase orange point fr", "<email>"},
      {"address said with arobase", "jean point dupont arobase orange point fr", "<email>"},
      {"written address: read before its signs are removed", "écrivez-moi à jean.dupont@free.fr.",
       "écrivez-moi à <email>"},
      {"code typed in lower case", "bonjour, mon code c'est ab12cd", "mon code c'est <code>"},
      {"iban written in groups", "mon iban c'est fr76 3000 6000 0112 3456 7890 189",
       "mon iban c'est <code>"},
      {"iban said letter and digit", "mon iban f r sept six trente zéro zéro six zéro zéro zéro un",
       "mon iban <code>"},
      {"postal code announced", "mon code postal c'est 75001",
       "mon code postal c'est <postal_code>"},
      {"postal code said in groups after j'habite", "j'habite au soixante-quinze zéro zéro un",
       "j'habite au <postal_code>"},
  };
  const PredictionRedactor values_only = redactor();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(values_only.redact_normalised(c.said), c.row);
  }
}

// Names are read in the text as said too, and land where normalisation
// puts them.
TEST(PredictionRedaction, NormalisedRowsHideNames) {
  EXPECT_EQ(redactor("fr_names").redact_normalised("jean dupont, de nantes : 06 12 34 56 78 !"),
            "<per> de <loc> : <phone>");
  EXPECT_EQ(redactor("fr_mixed").redact_normalised("ma box est en panne, 06 12 34 56 78"),
            std::string(kRedactionFailedText));
}

// Rows with no personal data are the normalised text, byte for byte.
TEST(PredictionRedaction, NormalisedRowsWithoutPersonalDataStayAsNormalised) {
  const std::string said[] = {
      "je voudrais deux billets",
      "à trois heures",
      "le 12 mars",
      "bonjour, je veux payer ma facture.",
      "euh... je voudrais un billet pour deux personnes !",
      "deux trois fois par semaine",
      "de dix heures à midi",
      "rendez-vous à 14h30 (ou 15h)",
      "le t2 au 3e étage",
      "mon forfait 4g ne marche pas",
      "né le douze mars",
      "j'ai 3 enfants, 2 chats? non, 150 points.",
      "  ",
      "",
  };
  const PredictionRedactor with_names = redactor("fr_names");
  for (const std::string& text : said) {
    SCOPED_TRACE(text);
    EXPECT_EQ(with_names.redact_normalised(text), clean_text(text));
  }
}

// A row as /intent/ writes it with redaction on.
TEST(PredictionRedaction, RedactedRowForPhoneEmailAndName) {
  const fs::path dir =
      fs::temp_directory_path() / ("corvanel_redacted_row_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string path = (dir / "predictions.csv").string();
  {
    PredictionLogOptions options;
    options.redactor = std::make_shared<const PredictionRedactor>(redactor("fr_names"));
    SaveData saver(path, ServiceClock{}, options);
    saver.save_data("jean dupont au 06 12 34 56 78 ou claire point martin arobase free point fr",
                    "banque", "rappel", "None");
  }
  const std::string text = testing::read_text_file(path);
  const std::string header = "date,hour,text,model,intent,simularity_score\r\n";
  ASSERT_EQ(text.substr(0, header.size()), header);
  EXPECT_TRUE(std::regex_match(
      text.substr(header.size()),
      std::regex(
          R"(\d{4}-\d{2}-\d{2},\d{2}:\d{2}:\d{2},<per> au <phone> ou <email>,banque,rappel,None\r\n)")))
      << text;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvanel
