// Spoken renderings of values: one table of {type, text, result} rows per
// rendering, messages included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/prompts.h"

namespace corvanel {
namespace {

// The fields stand as type, text, result, while convertir_texte takes the text first; check() does
// the swap.
struct Row {
  std::string type;
  std::string text;
  std::string result;
};

// Refusals come back as ordinary return values, not exceptions, so a caller can tell them from a
// reading only by their text. The tests compare them character for character, including the
// capital and the full stop that some have and others lack.
const std::string kPhoneMessage = "The request phone format is incorrect.";
const std::string kTimeMessage = "The request time format is incorrect.";
const std::string kDigitsMessage = "input format is incorrect";
const std::string kAmountMessage = "the monetary amount is not correct.";

// Runs each row through one converter that is built on the first call and shared by later ones. A
// failure is reported at the line inside this helper, not at the calling test, so the type and
// text are printed to find the row again.
void check(const std::vector<Row>& rows) {
  static const NumberToWordsConverter converter;
  for (const Row& row : rows) {
    EXPECT_EQ(converter.convertir_texte(row.text, row.type), row.result)
        << "type " << row.type << ", text '" << row.text << "'";
  }
}

// A pair with a leading zero is read digit by digit, another pair as a number: 0100700800 splits
// into 01, 00, 70, 08, 00 and gives "zéro un", "zéro zéro", "soixante-dix", "zéro huit", "zéro
// zéro". Text around a run is kept, and a text without a run comes back unchanged, not as the
// message.
TEST(PhoneRendering, ReadsTenDigitRunsByPairs) {
  check({
      {"phone", "0612345678", "zéro six douze trente-quatre cinquante-six soixante-dix-huit"},
      {"phone", "0170809010", "zéro un soixante-dix quatre-vingt quatre-vingt-dix dix"},
      // "00" is two digits heard: "zéro zéro".
      {"phone", "0100700800", "zéro un zéro zéro soixante-dix zéro huit zéro zéro"},
      {"phone", "0145678900", "zéro un quarante-cinq soixante-sept quatre-vingt-neuf zéro zéro"},
      {"phone", "1000000000", "dix zéro zéro zéro zéro zéro zéro zéro zéro"},
      {"phone", "Appelez le 0612345678 ou le 0798765432",
       "Appelez le zéro six douze trente-quatre cinquante-six soixante-dix-huit ou le zéro sept "
       "quatre-vingt-dix-huit soixante-seize cinquante-quatre trente-deux"},
      {"phone", "bonjour", "bonjour"},
      {"phone", "", ""},
      // Digits inside a word are no run.
      {"phone", "ligne A0612 0612345678",
       "ligne A0612 zéro six douze trente-quatre cinquante-six "
       "soixante-dix-huit"},
  });
}

// One run of a wrong length spoils the whole text: a correct ten-digit number followed by one of
// nine gives only the message. Blanks split a number into separate runs, so 06 12 34 56 78 counts
// as five runs of two digits.
TEST(PhoneRendering, AnyRunOfAnotherLengthGivesTheMessage) {
  check({
      {"phone", "06 12 34 56 78", kPhoneMessage},
      {"phone", "+33612345678", kPhoneMessage},
      {"phone", "0612345678 et 061234567", kPhoneMessage},
      {"phone", "5", kPhoneMessage},
  });
}

// The hour is the two digits right before ":" or "h", wherever they stand, so "1430h" is read from
// its "30". Minutes need two digits: "14h5" falls back to the hour alone, but "14:3:00" has no
// such fallback and gives the message. Minutes of 00 are silent, seconds are ignored, and values
// are not held to the range of a clock.
TEST(TimeRendering, ReadsTheFirstClockTime) {
  check({
      {"time", "14:30", "quatorze heures trente"},
      {"time", "14h30", "quatorze heures trente"},
      {"time", "14h", "quatorze heures"},
      {"time", "14:30:59", "quatorze heures trente"},
      {"time", "00:00", "minuit"},
      {"time", "00:05", "minuit cinq"},
      {"time", "00:30", "minuit trente"},
      {"time", "12:00", "midi"},
      {"time", "12:45", "midi quarante-cinq"},
      {"time", "01:00", "un heure"},
      {"time", "01:01", "un heure un"},
      {"time", "21h", "vingt-et-un heures"},
      {"time", "10:70", "dix heures soixante-dix"},
      {"time", "25:00", "vingt-cinq heures"},
      {"time", "14h5", "quatorze heures"},
      {"time", "1430h", "trente heures"},
      {"time", "rendez-vous à 08h15 demain", "huit heures quinze"},
      {"time", "de 09:00 à 18:00", "neuf heures"},
      {"time", "14:3:00", "The request time format is incorrect."},
  });
}

// The hour needs two digits and the "h" must be lower case. A text without a time gives the
// message, unlike the phone rendering, which returns a text without digits as it is.
TEST(TimeRendering, MissesGiveTheMessage) {
  check({
      {"time", "9h30", kTimeMessage},
      {"time", "14H30", kTimeMessage},
      {"time", "quatorze heures", kTimeMessage},
      {"time", "", kTimeMessage},
  });
}

// A run is read only when no letter, digit or underscore touches it. The "h" in "10h" therefore
// protects the 10, while the dot in "3.14" separates two runs that are read on their own. A run of
// ten digits goes by pairs, like a phone number.
TEST(TextRendering, ReadsWholeWordDigitRunsInPlace) {
  check({
      {"text", "Votre code est 1234 et votre numéro 0612345678",
       "Votre code est mille deux-cent trente-quatre et votre numéro zéro six douze trente-quatre "
       "cinquante-six soixante-dix-huit"},
      {"text", "3.14", "trois.quatorze"},
      {"text", "été 2024", "été deux mille vingt-quatre"},
      {"text", "salle 10h, porte 10", "salle 10h, porte dix"},
      {"text", "5 et 5", "cinq et cinq"},
      {"text", "A4 et 4", "A4 et quatre"},
      {"text", "porte 12B", "porte 12B"},
      {"text", "n°5_2 é5 5é", "n°5_2 é5 5é"},
      {"text", "", ""},
      // Every type outside the list reads free text.
      {"autre", "il a 21 ans", "il a vingt-et-un ans"},
  });
}

// A number written with leading zeros is heard with them: each leading zero
// reads "zéro", so "06" is not heard as "six" nor "007" as "sept".
TEST(TextRendering, ReadsEveryLeadingZero) {
  struct Case {
    std::string what, text, result;
  };
  // The length decides first: ten digits are read by pairs, while eleven are read as leading zeros
  // followed by one number, so 00123456789 gives "zéro zéro" and then the words for 123456789.
  // When the run is all zeros, there is one "zéro" per digit and no number after them.
  const std::vector<Case> cases = {
      {"phone written in pairs", "Appelez le 06 12 34 56 78",
       "Appelez le zéro six douze trente-quatre cinquante-six soixante-dix-huit"},
      {"two leading zeros", "code 007", "code zéro zéro sept"},
      {"zero alone", "0", "zéro"},
      {"only zeros", "007 et 00 et 000", "zéro zéro sept et zéro zéro et zéro zéro zéro"},
      {"zero inside a number is not leading", "1007 et 100", "mille sept et cent"},
      {"leading zero before a long number", "01234567",
       "zéro un million deux-cent trente-quatre mille cinq-cent soixante-sept"},
      {"ten digits still a phone number", "0145678900",
       "zéro un quarante-cinq soixante-sept quatre-vingt-neuf zéro zéro"},
      {"eleven digits are one number", "00123456789",
       "zéro zéro cent vingt-trois millions quatre-cent cinquante-six mille sept-cent "
       "quatre-vingt-neuf"},
      {"digits inside words stay", "A07 et 07B", "A07 et 07B"},
  };
  static const NumberToWordsConverter converter;
  for (const Case& c : cases) {
    // The type is fixed to "text" here, so the rows carry a label instead, which is printed when
    // one fails.
    EXPECT_EQ(converter.convertir_texte(c.text, "text"), c.result) << c.what;
  }
}

// Each sign becomes a word set off by single blanks, however the signs meet: "a..b" gets no double
// blank between its two "point", and ".a" gets no blank in front. Letter case and blanks already
// in the text are kept.
TEST(MailRendering, ReadsSignsAsWords) {
  check({
      {"mail", "jean.dupont@mail-box.fr", "jean point dupont arobase mail tiret box point fr"},
      {"mail", "x_y-z@a.b.c", "x underscore y tiret z arobase a point b point c"},
      {"mail", "a..b", "a point point b"},
      {"mail", ".a", "point a"},
      {"mail", "@@", "arobase arobase"},
      {"mail", "Jean Dupont@X.fr", "Jean Dupont arobase X point fr"},
      {"mail", "", ""},
  });
}

// Items are joined by a comma and a blank, and a full stop closes the list even when it is empty,
// hence "." for "". A blank is an item too, which explains the two blanks in a row in "a,  , b.".
// "é" stays whole, so the split goes by character and not by byte.
TEST(SpellRendering, SeparatesEveryCharacter) {
  check({
      {"spell", "abc", "a, b, c."},
      {"spell", "A1", "A, 1."},
      {"spell", "a b", "a,  , b."},
      {"spell", "é", "é."},
      {"spell", "", "."},
  });
}

// Groups are cut from the left and the last one takes what remains: 12345 by pairs is 12, 34, 5.
// Pairs say their leading zero, so 09 is "zéro neuf", but groups of three are read as plain
// numbers: 0012345 splits into 001, 234, 5 and starts with "un". Plain "digits" goes one digit at
// a time.
TEST(DigitGroupRendering, GroupsAndReadsDigits) {
  check({
      {"digits", "123", "un, deux, trois."},
      {"digits_1", "0", "zéro."},
      {"digits_1", "105", "un, zéro, cinq."},
      {"digits_2", "0612345678",
       "zéro six, douze, trente-quatre, cinquante-six, soixante-dix-huit."},
      {"digits_2", "12345", "douze, trente-quatre, cinq."},
      {"digits_2", "1009", "dix, zéro neuf."},
      {"digits_2", "09", "zéro neuf."},
      {"digits_2", "00", "zéro zéro."},
      {"digits_2", "7", "sept."},
      {"digits_2", "99", "quatre-vingt-dix-neuf."},
      {"digits_3", "1234567", "cent vingt-trois, quatre-cent cinquante-six, sept."},
      {"digits_3", "0012345", "un, deux-cent trente-quatre, cinq."},
      {"digits_3", "1000", "cent, zéro."},
      {"digits_3", "000", "zéro."},
  });
}

TEST(DigitGroupRendering, AnythingButDigitsGivesTheMessage) {
  std::vector<Row> rows;
  // Crosses the four types with six texts, 24 rows, so that no group size accepts what another
  // refuses. The empty text is refused as well, where "spell" answers with its full stop.
  for (const std::string type : {"digits", "digits_1", "digits_2", "digits_3"}) {
    for (const std::string text : {"12 34", "", "-12", "1.5", "12a", "١٢"}) {
      rows.push_back({type, text, kDigitsMessage});
    }
  }
  check(rows);
}

// The number is what stands before the currency, and what follows is ignored, as in "5 € 50" or
// "20 $ US". Because the euro is looked for first, "5 € ou 6 $" is read as euros. The decimals are
// the part between the first dot and the next, so 1.2.3 is one euro and 20 cents.
TEST(AmountRendering, ReadsEurosAndDollars) {
  check({
      {"amont", "1 €", "un euro"},
      {"amont", "3 euros", "trois euros"},
      {"amont", "70 euros", "soixante-dix euros"},
      {"amont", "12.50 €", "douze euros et cinquante centimes"},
      {"amont", "1.50 €", "un euro et cinquante centimes"},
      {"amont", "1.01 €", "un euro et un centimes"},
      {"amont", "0.99 €", "zéro euros et quatre-vingt-dix-neuf centimes"},
      {"amont", "1000000 €", "un million euros"},
      {"amont", "1$", "un dollar"},
      {"amont", "5 $", "cinq dollars"},
      {"amont", "20 $ US", "vingt dollars"},
      {"amont", "12.50 dollars", "douze dollars et cinquante centimes"},
      {"amont", "5 EUROS €", "cinq euros"},
      {"amont", "2.00 €", "deux euros et zéro centimes"},
      {"amont", "01.50 €", "un euros et cinquante centimes"},
      {"amont", "01 €", "un euros"},
      {"amont", "0 €", "zéro euros"},
      {"amont", "5 € 50", "cinq euros"},
      {"amont", "1.2.3 €", "un euro et vingt centimes"},
      {"amont", "+5 €", "cinq euros"},
      {"amont", "5 € ou 6 $", "cinq euros"},  // euro is looked for first
  });
}

// The cents are the first two decimal places: one digit written means tens.
TEST(AmountRendering, CentsAreTwoDecimalPlaces) {
  struct Case {
    std::string what, text, result;
  };
  // One decimal is padded on the right: in 2.5 the "5" becomes 50. Two are taken as written, so
  // 2.05 is five cents and must not be confused with 2.5. Three are refused instead of rounded or
  // cut, even when they are all zeros as in 2.000.
  const std::vector<Case> cases = {
      {"one digit is tens", "2.5 €", "deux euros et cinquante centimes"},
      {"one digit, no blank", "1.5€", "un euro et cinquante centimes"},
      {"one digit, dollars", "3.7 $", "trois dollars et soixante-dix centimes"},
      {"one zero digit", "2.0 €", "deux euros et zéro centimes"},
      {"two digits as written", "2.05 €", "deux euros et cinq centimes"},
      {"two digits, tens", "2.50 €", "deux euros et cinquante centimes"},
      {"three digits", "2.505 €", kAmountMessage},
      {"three zeros", "2.000 €", kAmountMessage},
      {"three digits, dollars", "2.999 dollars", kAmountMessage},
  };
  static const NumberToWordsConverter converter;
  for (const Case& c : cases) {
    EXPECT_EQ(converter.convertir_texte(c.text, "amont"), c.result) << c.what;
  }
}

// The currency must follow a number that starts the text, so "€5" and "prix 5 €" are refused. A
// comma is no decimal sign, and blanks or underscores cannot group thousands. In "5 dollars €" the
// euro sign is found first, which leaves "5 dollars" as the number to read, and that fails.
TEST(AmountRendering, UnreadableAmountsGiveTheMessage) {
  check({
      {"amont", "5", kAmountMessage},
      {"amont", "1.50", kAmountMessage},
      {"amont", "", kAmountMessage},
      {"amont", "5 Euros", kAmountMessage},
      {"amont", "5 EURO", kAmountMessage},
      {"amont", "5 EUR", kAmountMessage},
      {"amont", "5 USD", kAmountMessage},
      // Numbers that do not read as whole numbers.
      {"amont", "€5", kAmountMessage},
      {"amont", "$5", kAmountMessage},
      {"amont", "euros 5", kAmountMessage},
      {"amont", "5,50 €", kAmountMessage},
      {"amont", "1 000 €", kAmountMessage},
      {"amont", "1_000 €", kAmountMessage},
      {"amont", "prix 5 €", kAmountMessage},
      {"amont", "cinq euros", kAmountMessage},
      {"amont", "neurone 5", kAmountMessage},
      {"amont", "2. €", kAmountMessage},
      {"amont", ".5 €", kAmountMessage},
      {"amont", "5 dollars €", kAmountMessage},
      {"amont", "1.-5 €", kAmountMessage},
      {"amont", "١٢ €", kAmountMessage},
  });
}

// "moins" is said whenever the amount is not zero, also below one unit: a
// debit of 50 cents must not be heard as a credit.
TEST(AmountRendering, NegativeAmountsReadMoins) {
  struct Case {
    std::string what, text, result;
  };
  // The sign cannot be taken from the whole units alone: in -0.50 they are 0, which has no sign as
  // an integer, yet "moins" must be said. It is dropped only when units and cents are both zero,
  // as in -0.00. The minus must touch the first digit, so "- 5 €" is refused.
  const std::vector<Case> cases = {
      {"whole units", "-5 €", "moins cinq euros"},
      {"one unit", "-1 €", "moins un euro"},
      {"units and cents", "-12.50 €", "moins douze euros et cinquante centimes"},
      {"one dollar", "-1 $", "moins un dollar"},
      {"cents only", "-0.50 €", "moins zéro euros et cinquante centimes"},
      {"one cent", "-0.01 €", "moins zéro euros et un centimes"},
      {"one cent digit", "-0.5 $", "moins zéro dollars et cinquante centimes"},
      {"zero units written twice", "-00.05 €", "moins zéro euros et cinq centimes"},
      {"zero", "-0 €", "zéro euros"},
      {"zero with zero cents", "-0.00 €", "zéro euros et zéro centimes"},
      {"zero with one zero cent digit", "-0.0 €", "zéro euros et zéro centimes"},
      {"blank after the sign", "- 5 €", kAmountMessage},
  };
  static const NumberToWordsConverter converter;
  for (const Case& c : cases) {
    EXPECT_EQ(converter.convertir_texte(c.text, "amont"), c.result) << c.what;
  }
}

// A letter is upper-cased and followed by its word. Accented letters are upper-cased but have no
// word, and "ß" becomes the two letters "SS" within one item. Other characters, blanks included,
// are items as they stand. Unlike "spell", the list has no closing full stop, so the empty text
// stays empty.
TEST(CodeRendering, ReadsLettersDigitsAndSigns) {
  check({
      {"code", "AB-12", "A de Avion, B de Bateau, -, un, deux"},
      {"code", "B2-c", "B de Bateau, deux, -, C de Camion"},
      {"code", "Zz", "Z de Zèbre, Z de Zèbre"},
      {"code", "12/B", "un, deux, /, B de Bateau"},
      {"code", "a b", "A de Avion,  , B de Bateau"},
      {"code", "éçß", "É, Ç, SS"},
      {"code", "eh", "E de École, H de Hôtel"},
      {"code", "0", "zéro"},
      {"code", "", ""},
      // A digit outside 0 to 9 is an item of its own, as it is written.
      {"code", "A١٢", "A de Avion, ١, ٢"},
      {"code", "x²", "X de Xylophone, ²"},
  });
}

}  // namespace
}  // namespace corvanel
