#include "services/entities_hours.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace corvanel {
namespace {

struct HourCase {
  std::string text;
  std::string expected;
  std::string what;
};

std::ostream& operator<<(std::ostream& os, const HourCase& c) {
  return os << '"' << c.text << "\" (" << c.what << ")";
}

class SpokenHourReading : public ::testing::TestWithParam<HourCase> {};

TEST_P(SpokenHourReading, GivesClockTime) {
  const HourCase& c = GetParam();
  EXPECT_EQ(transformer_heure(c.text), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, SpokenHourReading,
    ::testing::Values(
        // hour words
        HourCase{"quinze heures", "15:00:00", "hour word and unit"},
        HourCase{"Quinze Heures", "15:00:00", "case is ignored"},
        HourCase{"QUINZE HEURES", "15:00:00", "upper case"},
        HourCase{"une heure", "01:00:00", "singular unit"},
        HourCase{"dix-sept heures", "17:00:00", "longest word wins over dix"},
        HourCase{"dix heures", "10:00:00", "dix alone"},
        HourCase{"dix-huit h", "18:00:00", "dix-huit, short unit"},
        HourCase{"vingt-et-un h", "21:00:00", "longest word wins over vingt"},
        HourCase{"vingt heures", "20:00:00", "vingt alone"},
        HourCase{"vingt-quatre heures", "24:00:00", "the table's last row"},
        HourCase{"huit heures du soir", "08:00:00", "nothing marks the afternoon"},
        HourCase{"vingt-deux heures trente", "22:00:00", "minutes in words are not read"},
        HourCase{"sept", "07:00:00", "word alone, no unit"},
        HourCase{"\u017Fix heures", "06:00:00", "word matched through case folding (long s)"},
        // digits
        HourCase{"7h", "07:00:00", "one digit, zero-filled"},
        HourCase{"14h30", "14:30:00", "minutes glued to h"},
        HourCase{"14 h 30", "14:30:00", "spaced"},
        HourCase{"14 heures 30 minutes", "14:30:00", "minutes form of the suffix"},
        HourCase{"3 heures 10 minutes", "03:10:00", "suffix digits"},
        HourCase{"douze heures 5", "12:05:00", "word hour, digit minutes"},
        HourCase{"9h 05", "09:05:00", "leading zero in minutes"},
        HourCase{"10 minutes", "10:00:00", "number is the hour, minutes is the trailing word"},
        HourCase{"123h", "12:03:00", "two hour digits at most, the third is the minutes"},
        HourCase{"25h", "25:00:00", "hour not limited to a range"},
        HourCase{"7h75", "07:75:00", "minutes not limited to a range"},
        HourCase{"14h30 demain", "14:30:00", "what follows the match is ignored"},
        HourCase{"14\u00A0h\u202F30", "14:30:00", "no-break spaces are whitespace"},
        HourCase{"\u0661\u0664h\u0663\u0660", "14:30:00", "digits of another script"},
        // fixed suffixes
        HourCase{"trois heures et quart", "03:15:00", "et quart"},
        HourCase{"trois heures et demie", "03:30:00", "et demi reads the start of et demie"},
        HourCase{"trois heures et demi", "03:30:00", "et demi"},
        HourCase{"3h et demie", "03:30:00", "digit hour, et demie"},
        HourCase{"trois heures moins le quart", "02:45:00", "moins le quart takes one hour off"},
        HourCase{"0 h moins le quart", "23:45:00", "hour 0 wraps to 23"},
        HourCase{"une heure moins le quart", "00:45:00", "hour 1 gives 0"},
        HourCase{"25h moins le quart", "00:45:00", "wrap is modulo 24"},
        HourCase{"TROIS HEURES ET DEMIE", "03:30:00", "fixed suffix in upper case"},
        HourCase{"trois heures moins  le\tquart", "02:45:00", "any whitespace inside the suffix"},
        HourCase{"8hmoinslequart", "07:45:00", "whitespace may be empty"},
        HourCase{"deux heures et quart 10", "02:15:00", "a fixed suffix wins over later minutes"},
        // exact named hours
        HourCase{"midi", "12:00:00", "midi"},
        HourCase{"minuit", "00:00:00", "minuit"}));

class NotAnHour : public ::testing::TestWithParam<HourCase> {};

TEST_P(NotAnHour, GivesTheFixedAnswer) {
  const HourCase& c = GetParam();
  EXPECT_EQ(transformer_heure(c.text), c.expected);
  EXPECT_EQ(read_spoken_hour(c.text), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, NotAnHour,
    ::testing::Values(
        HourCase{"à midi", "Format non reconnu", "midi is an exact text only"},
        HourCase{"Midi", "Format non reconnu", "midi compared with its case"},
        HourCase{"midi et demi", "Format non reconnu", "midi is not an hour word"},
        HourCase{"minuit ", "Format non reconnu", "surrounding characters count"},
        HourCase{"à 15h", "Format non reconnu", "a leading word"},
        HourCase{"vers 10h", "Format non reconnu", "a leading word"},
        HourCase{" 15h", "Format non reconnu", "match anchored at the first character"},
        HourCase{"zéro heure", "Format non reconnu", "the table has no zero"},
        HourCase{"heures", "Format non reconnu", "unit without hour"},
        HourCase{"", "Format non reconnu", "empty text"},
        HourCase{"\xC3", "Format non reconnu", "ill-formed UTF-8"}));

}  // namespace
}  // namespace corvanel
