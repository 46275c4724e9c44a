#include "services/entities_hours.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace corvanel {
namespace {

// One clock time and every surface form that must read as it.
struct SpokenForms {
  std::string expected;
  std::vector<std::string> forms;
  std::string what;
};

std::ostream& operator<<(std::ostream& os, const SpokenForms& c) {
  return os << c.expected << " (" << c.what << ")";
}

std::string explain(const std::string& text) {
  const std::optional<SpokenHour> time = read_spoken_hour(text);
  if (!time) return "no reading";
  return "minutes rule '" + std::string(time->minutes_rule) + "', day part '" +
         std::string(time->day_part) + "'";
}

class SpokenClockCorpus : public ::testing::TestWithParam<SpokenForms> {};

TEST_P(SpokenClockCorpus, EveryFormReadsTheSameTime) {
  for (const std::string& form : GetParam().forms)
    EXPECT_EQ(transformer_heure(form), GetParam().expected)
        << "\"" << form << "\": " << explain(form);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, SpokenClockCorpus,
    ::testing::Values(
        // minutes said in words, and the hour in words with blanks or hyphens
        SpokenForms{"22:30:00",
                    {"vingt-deux heures trente", "vingt deux heures trente", "22h30", "22 h 30",
                     "22:30", "vingt-deux heures et demie", "dix heures et demie du soir",
                     "dix heures trente du soir", "vingt-trois heures moins trente"},
                    "minutes in words; day part after the minutes"},
        SpokenForms{"07:30:00",
                    {"sept trente", "sept heures trente", "sept heures et demie", "7h30", "7:30",
                     "sept heures trente du matin", "7 heures 30 minutes"},
                    "minutes right after the hour, no unit"},
        SpokenForms{"17:35:00",
                    {"dix-sept heures trente-cinq", "dix sept heures trente cinq",
                     "dix-sept heures trente-cinq minutes", "17h35",
                     "cinq heures trente-cinq de l'après-midi", "dix-huit heures moins vingt-cinq"},
                    "compound words for hour and minutes"},
        SpokenForms{"21:00:00",
                    {"vingt et une heures", "vingt-et-une heures", "vingt et un heures",
                     "vingt-et-un heures", "vingt-et-un h", "vingt - et - une heures",
                     "neuf heures du soir", "21h"},
                    "vingt-et-un in every spelling, feminine or not"},
        SpokenForms{"10:21:00",
                    {"dix heures vingt et une", "dix heures vingt-et-un", "10h21",
                     "onze heures moins trente-neuf"},
                    "minutes ending in un"},
        SpokenForms{"02:45:00",
                    {"trois heures moins le quart", "trois heures moins  le\tquart",
                     "deux heures quarante-cinq", "deux heures quarante cinq", "2h45",
                     "trois heures moins quinze"},
                    "quarter to takes one hour off"},
        SpokenForms{"09:50:00",
                    {"dix heures moins dix", "dix heures moins 10", "dix heures moins dix minutes",
                     "9h50", "neuf heures cinquante"},
                    "minutes to, in words or digits"},
        SpokenForms{"18:40:00",
                    {"sept heures moins vingt du soir", "dix-neuf heures moins vingt",
                     "dix-huit heures quarante", "six heures quarante du soir"},
                    "day part applies before counting back"},
        SpokenForms{"12:45:00",
                    {"une heure moins le quart de l'après-midi", "midi quarante-cinq",
                     "treize heures moins le quart"},
                    "one of the afternoon, counted back to 12"},
        // day parts
        SpokenForms{"20:00:00",
                    {"huit heures du soir", "8 du soir", "8h du soir", "huit heures DU SOIR",
                     "vingt heures", "vingt heures du soir", "20h"},
                    "evening moves hours up to 12, keeps later ones"},
        SpokenForms{"14:00:00",
                    {"deux heures de l'après-midi", "deux heures de l\u2019après-midi",
                     "deux heures de l'apres-midi", "deux heures de l'après midi",
                     "deux heures de l' après-midi", "2h de l'après-midi", "quatorze heures",
                     "quatorze heures de l'après-midi", "14h"},
                    "afternoon, with either apostrophe"},
        SpokenForms{"23:00:00",
                    {"onze heures du soir", "onze heures de la nuit", "vingt-trois heures"},
                    "late evening and the evening hours of the night"},
        SpokenForms{"22:00:00",
                    {"dix heures de la nuit", "dix heures du soir", "22h"},
                    "evening hours of the night"},
        SpokenForms{"20:39:00",
                    {"aux alentours de vingt - et - une heures moins vingt - et - une minutes "
                     "de l \u2019 apr\u00E8s - midi"},
                    "a long form, blanks around every hyphen: the whole of it decides"},
        SpokenForms{"02:00:00",
                    {"deux heures de la nuit", "deux heures du matin", "deux heures", "2h"},
                    "early hours of the night are kept"},
        SpokenForms{"15:00:00",
                    {"quinze heures", "Quinze Heures", "QUINZE HEURES", "quinze heures du soir",
                     "trois heures de l'après-midi", "15h", "à 15h", "15h00"},
                    "quinze heures du soir keeps 15: hours above 12 are never moved"},
        SpokenForms{"13:00:00",
                    {"une heure de l'après-midi", "treize heures", "13h"},
                    "one of the afternoon"},
        SpokenForms{"01:00:00",
                    {"une heure", "1h", "une heure du matin", "une heure de la nuit"},
                    "morning and early night move nothing"},
        SpokenForms{"00:00:00",
                    {"minuit", "Minuit", "minuit ", "minuit du soir", "0h", "00:00",
                     "douze heures du soir", "douze heures de la nuit"},
                    "twelve of the evening or the night is midnight"},
        SpokenForms{"12:00:00",
                    {"midi", "Midi", "à midi", "vers midi", "douze heures", "midi pile",
                     "douze heures de l'après-midi", "midi de l'après-midi"},
                    "midi and twelve of the afternoon"},
        // midi and minuit take minutes
        SpokenForms{"12:30:00",
                    {"midi et demi", "midi et demie", "midi trente", "midi 30", "à midi et demi",
                     "MIDI ET DEMI", "12:30"},
                    "half past midi"},
        SpokenForms{"11:45:00",
                    {"midi moins le quart", "onze heures quarante-cinq", "11h45"},
                    "quarter to midi"},
        SpokenForms{
            "00:15:00", {"minuit et quart", "0h15", "minuit quinze"}, "quarter past minuit"},
        SpokenForms{"23:55:00",
                    {"minuit moins cinq", "minuit moins 5", "vingt-trois heures cinquante-cinq",
                     "onze heures cinquante-cinq du soir"},
                    "minutes to minuit wrap to the day before"},
        SpokenForms{"23:45:00",
                    {"0 h moins le quart", "minuit moins le quart", "24h moins le quart",
                     "vingt-quatre heures moins le quart"},
                    "hour 0 counted back is 23"},
        SpokenForms{"00:45:00", {"une heure moins le quart"}, "hour 1 counted back is 0"},
        // lead phrases
        SpokenForms{"09:00:00",
                    {"à 9h", "9h", "neuf heures", "vers neuf heures", "vers les neuf heures",
                     "sur les neuf heures", "aux alentours de neuf heures", "autour de 9h",
                     "neuf heures du matin", "09:00", "À 9H", "9 heures pile"},
                    "lead phrases add nothing"},
        SpokenForms{"17:00:00",
                    {"vers dix-sept heures", "dix-sept heures", "dix sept heures",
                     "aux alentours de dix-sept heures", "cinq heures de l'après-midi", "17h"},
                    "the longest number word wins over dix"},
        // colon clock times keep minutes and seconds
        SpokenForms{"14:30:00",
                    {"14:30", "14h30", "14 h 30", "14 heures 30 minutes", "quatorze heures trente",
                     "deux heures et demie de l'après-midi", "à 14:30", "14h30 demain",
                     "14\u00A0h\u202F30", "\u0661\u0664h\u0663\u0660", "14:30 ou 15:00"},
                    "digits, no-break spaces, digits of another script; the rest ignored"},
        SpokenForms{"12:34:25", {"12:34:25", "à 12:34:25", "12:34:25 précises"}, "seconds kept"},
        // forms kept from before
        SpokenForms{"03:10:00",
                    {"3 heures 10 minutes", "trois heures dix", "trois heures dix minutes"},
                    "minutes form"},
        SpokenForms{"12:05:00",
                    {"douze heures 5", "douze heures cinq", "midi cinq"},
                    "word hour, minutes in digits or words"},
        SpokenForms{"09:05:00", {"9h 05", "neuf heures cinq", "9h05"}, "leading zero in minutes"},
        SpokenForms{"03:15:00",
                    {"trois heures et quart", "TROIS HEURES ET QUART", "trois heures quinze"},
                    "et quart"},
        SpokenForms{"03:30:00",
                    {"trois heures et demie", "trois heures et demi", "3h et demie",
                     "TROIS HEURES ET DEMIE"},
                    "et demie and et demi"},
        SpokenForms{"07:45:00",
                    {"8hmoinslequart", "huit heures moins le quart"},
                    "whitespace may be empty"},
        SpokenForms{
            "02:15:00", {"deux heures et quart 10"}, "a fixed suffix wins over later minutes"},
        SpokenForms{
            "10:00:00", {"10 minutes", "dix heures"}, "the first number is always the hour"},
        SpokenForms{"12:03:00", {"123h"}, "two hour digits at most, the third is the minutes"},
        SpokenForms{"07:00:00", {"7h", "sept", "sept heures du matin"}, "one digit, zero-filled"},
        SpokenForms{"20:20:00", {"vingt heures vingt", "20h20"}, "same word for hour and minutes"},
        SpokenForms{"06:00:00", {"\u017Fix heures"}, "word matched through case folding (long s)"},
        SpokenForms{
            "24:00:00", {"vingt-quatre heures", "24h", "24:00"}, "24 is read on the hour"}));

class NotAClockTime : public ::testing::TestWithParam<SpokenForms> {};

TEST_P(NotAClockTime, GivesTheFixedAnswer) {
  for (const std::string& form : GetParam().forms) {
    EXPECT_EQ(transformer_heure(form), "Format non reconnu") << "\"" << form << "\"";
    EXPECT_EQ(read_spoken_hour(form), std::nullopt) << "\"" << form << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, NotAClockTime,
    ::testing::Values(
        SpokenForms{
            "", {"25h", "99 heures", "vingt-cinq heures", "vingt cinq heures"}, "hour above 24"},
        SpokenForms{"",
                    {"7h75", "7h60", "sept heures soixante", "sept heures soixante-quinze"},
                    "minutes above 59"},
        SpokenForms{
            "", {"24h30", "24:00:01", "vingt-quatre heures et quart"}, "24 only on the hour"},
        SpokenForms{"", {"14:30:60", "12:75"}, "colon values out of range"},
        SpokenForms{
            "", {"14:3", "14:30:6", "14:305", "1:3"}, "a colon must be followed by two digits"},
        SpokenForms{"", {"dix heures moins 0", "dix heures moins 00"}, "nothing to count back"},
        SpokenForms{"",
                    {"septembre", "dixième heure", "midinette"},
                    "a number word must end where the word ends"},
        SpokenForms{"", {"un rendez-vous", "un heure"}, "un alone is the article"},
        SpokenForms{"",
                    {" 15h", "le 15 à 14h", "lundi prochain à 15h", "demain vers midi"},
                    "reading starts at the first character"},
        SpokenForms{"", {"à", "vers", "à demain", "aux alentours"}, "a lead phrase alone"},
        SpokenForms{"", {"zéro heure", "heures", "minutes", "et demie"}, "no hour"},
        SpokenForms{"", {"", "\xC3"}, "empty text, ill-formed UTF-8"}));

// Only the start of a text decides its reading, however long the rest.
TEST(SpokenClockLongText, WhitespaceRunsCountAsOneAndTheRestIsIgnored) {
  const std::string blanks(1 << 20, ' ');
  EXPECT_EQ(transformer_heure("vingt" + blanks + "heures" + blanks + "trente"), "20:30:00");
  EXPECT_EQ(transformer_heure("dix-sept heures " + std::string(1 << 20, 'x')), "17:00:00");
  EXPECT_EQ(transformer_heure(std::string(1 << 20, '1')), "11:11:00");
  EXPECT_EQ(transformer_heure(blanks + "15h"), "Format non reconnu");
}

TEST(SpokenClockRules, AReadingNamesTheRulesThatMadeIt) {
  const std::optional<SpokenHour> time = read_spoken_hour("huit heures moins le quart du soir");
  ASSERT_TRUE(time.has_value());
  EXPECT_EQ(time->hour, 19);
  EXPECT_EQ(time->minutes, 45);
  EXPECT_EQ(time->seconds, 0);
  EXPECT_EQ(time->minutes_rule, "quarter to");
  EXPECT_EQ(time->day_part, "evening");
}

}  // namespace
}  // namespace corvanel
