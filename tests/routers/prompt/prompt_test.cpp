// The /prompt handler called directly: routing by type, reply members and
// their order, the 404 for unknown types.
#include "routers/prompt.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/service_context.h"
#include "services/date_converter.h"
#include "services/prompts.h"

namespace corvanel {
namespace {

class PromptHandler : public ::testing::Test {
 protected:
  PromptHandler() {
    ctx_.promptconverter = std::make_shared<NumberToWordsConverter>();
    // The clock is fixed at 17 May 2024 so that relative wording is stable: 2024-05-18 is then the
    // next day and is read as "demain".
    ctx_.dateconverter = std::make_shared<DateConverter>([] {
      return DateConverter::Ymd{2024, 5, 17};
    });
  }

  boost::json::value call(const std::string& text, const std::string& type) const {
    const boost::json::object body{{"text", text}, {"type", type}};
    const std::string user = "anonymous";
    return routers::prompt::extract_entities(http::HandlerCall{ctx_, body, user});
  }

  ServiceContext ctx_;
};

TEST_F(PromptHandler, RepliesInputTypeAndResultInThatOrder) {
  // The ten digits are read in pairs, 06 12 34 56 78, and the leading zero of a pair is spoken, so
  // 06 gives "zéro six".
  const boost::json::value reply = call("0612345678", "phone");
  EXPECT_EQ(boost::json::serialize(reply),
            R"({"input":"0612345678","type":"phone","result":"zéro six douze trente-quatre )"
            R"(cinquante-six soixante-dix-huit"})");
}

TEST_F(PromptHandler, SendsEachTypeToItsConverter) {
  struct Row {
    std::string text;
    std::string type;
    std::string result;
  };
  // With digits_2, "1009" is cut into 10 and 09, giving "dix, zéro neuf.". In the last row the
  // code reader has no word for the Arabic-Indic digit, which comes through unchanged after "A de
  // Avion".
  const std::vector<Row> rows = {
      {"12.50 €", "amont", "douze euros et cinquante centimes"},
      {"14h30", "time", "quatorze heures trente"},
      {"a.b@c", "mail", "a point b arobase c"},
      {"AB", "code", "A de Avion, B de Bateau"},
      {"ab", "spell", "a, b."},
      {"1009", "digits_2", "dix, zéro neuf."},
      {"il a 21 ans", "text", "il a vingt-et-un ans"},
      {"2024-05-18T14:30:00", "datetime_d", "demain à quatorze heures trente"},
      // Messages come back as results.
      {"06 12", "phone", "The request phone format is incorrect."},
      {"5,50 €", "amont", "the monetary amount is not correct."},
      {"€5", "amont", "the monetary amount is not correct."},
      {"A١", "code", "A de Avion, ١"},
  };
  for (const Row& row : rows) {
    // The object is held by value because call returns a temporary that is gone by the time the
    // checks below run.
    const boost::json::object reply = call(row.text, row.type).as_object();
    EXPECT_EQ(reply.at("input").as_string(), row.text);
    EXPECT_EQ(reply.at("type").as_string(), row.type);
    EXPECT_EQ(reply.at("result").as_string(), row.result) << row.type << " '" << row.text << "'";
  }
}

// Empty text is not an error status for these types: each gives a result, which may be empty, a
// lone full stop or the converter's own message. An HttpError thrown for one of them would end the
// test as a failure.
TEST_F(PromptHandler, EmptyTextIsAcceptedByEveryRenderingType) {
  struct Row {
    std::string type;
    std::string result;
  };
  const std::vector<Row> rows = {
      {"text", ""},
      {"phone", ""},
      {"mail", ""},
      {"code", ""},
      {"spell", "."},
      {"digits", "input format is incorrect"},
      {"digits_1", "input format is incorrect"},
      {"digits_2", "input format is incorrect"},
      {"digits_3", "input format is incorrect"},
      {"time", "The request time format is incorrect."},
      {"amont", "the monetary amount is not correct."},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(call("", row.type).as_object().at("result").as_string(), row.result) << row.type;
  }
}

TEST_F(PromptHandler, UnknownTypesGive404WithTheFixedDetail) {
  // Near misses of real types: the match is case-sensitive, "datetime" needs its suffix, and the
  // digits family stops at digits_3. The loop variable is a std::string so that it can be joined
  // into the expected detail.
  for (const std::string type : {"Phone", "DATE", "datetime", "digits_4", "", "unknown"}) {
    try {
      call("0612345678", type);
      ADD_FAILURE() << "no error for type '" << type << "'";
    } catch (const http::HttpError& e) {
      EXPECT_EQ(e.status(), 404);
      EXPECT_EQ(e.detail(),
                "The requested type '" + type +
                    "' does not exist. Availabe params: date_m, date_y, date_d, date_s");
    }
  }
}

// A date type with no converter set must end in a std::runtime_error, not in an HttpError with a
// status picked by the handler. HttpError is caught first so that it fails the test even if it is
// itself a runtime_error.
TEST_F(PromptHandler, MissingDateConverterIsAServerFailure) {
  ctx_.dateconverter.reset();
  try {
    call("2024-05-18", "date_d");
    ADD_FAILURE() << "no error";
  } catch (const http::HttpError& e) {
    ADD_FAILURE() << "answered as a chosen status " << e.status();
  } catch (const std::runtime_error&) {
  }
}

}  // namespace
}  // namespace corvanel
