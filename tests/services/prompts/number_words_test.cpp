// French number words: the rules below 100, hundreds, thousands, millions and
// runs of any length.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "services/prompts.h"

namespace corvanel {
namespace {

struct Row {
  std::string digits;
  std::string words;
};

// Builds the converter on the first call and hands the same const object to each test here. A
// function-local static avoids depending on the initialization order of globals.
const NumberToWordsConverter& converter() {
  static const NumberToWordsConverter instance;
  return instance;
}

TEST(NumberWords, ReadsTellingValues) {
  // The rows sit where the rules change: 21 and 71 take "et" but 81 and 91 do not, and 100 and
  // 1000 drop the "un" that 1000000 keeps. From a million on, the part above the last six digits
  // is read as a number of its own: 1000001000000 splits into 1000001 and 000000, giving "un
  // million un", then "millions", then nothing for the zeros.
  const Row rows[] = {
      {"0", "zéro"},
      {"1", "un"},
      {"10", "dix"},
      {"17", "dix-sept"},
      {"19", "dix-neuf"},
      {"20", "vingt"},
      {"21", "vingt-et-un"},
      {"22", "vingt-deux"},
      {"31", "trente-et-un"},
      {"35", "trente-cinq"},
      {"40", "quarante"},
      {"41", "quarante-et-un"},
      {"51", "cinquante-et-un"},
      {"61", "soixante-et-un"},
      {"69", "soixante-neuf"},
      {"70", "soixante-dix"},
      {"71", "soixante-et-onze"},
      {"72", "soixante-douze"},
      {"76", "soixante-seize"},
      {"77", "soixante-dix-sept"},
      {"78", "soixante-dix-huit"},
      {"80", "quatre-vingt"},
      {"81", "quatre-vingt-un"},
      {"85", "quatre-vingt-cinq"},
      {"90", "quatre-vingt-dix"},
      {"91", "quatre-vingt-onze"},
      {"97", "quatre-vingt-dix-sept"},
      {"99", "quatre-vingt-dix-neuf"},
      {"100", "cent"},
      {"101", "cent un"},
      {"121", "cent vingt-et-un"},
      {"170", "cent soixante-dix"},
      {"180", "cent quatre-vingt"},
      {"200", "deux-cent"},
      {"201", "deux-cent un"},
      {"271", "deux-cent soixante-et-onze"},
      {"999", "neuf-cent quatre-vingt-dix-neuf"},
      {"1000", "mille"},
      {"1001", "mille un"},
      {"1100", "mille cent"},
      {"2000", "deux mille"},
      {"21000", "vingt-et-un mille"},
      {"70000", "soixante-dix mille"},
      {"80000", "quatre-vingt mille"},
      {"200000", "deux-cent mille"},
      {"999999", "neuf-cent quatre-vingt-dix-neuf mille neuf-cent quatre-vingt-dix-neuf"},
      {"1000000", "un million"},
      {"1000001", "un million un"},
      {"1001000", "un million mille"},
      {"2000000", "deux millions"},
      {"21000000", "vingt-et-un millions"},
      {"1000000000", "mille millions"},
      {"1000000000000", "un million millions"},
      {"2000000000000", "deux millions millions"},
      {"1000001000000", "un million un millions"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(converter().convertir_nombre_en_lettres(row.digits), row.words) << row.digits;
  }
}

TEST(NumberWords, IgnoresLeadingZeros) {
  // "00" must keep one "zéro" instead of becoming empty. Dropping the zeros is right only for this
  // method; the text rendering says each leading zero.
  const Row rows[] = {{"00", "zéro"}, {"007", "sept"}, {"000000001000000", "un million"}};
  for (const Row& row : rows) {
    EXPECT_EQ(converter().convertir_nombre_en_lettres(row.digits), row.words) << row.digits;
  }
}

// Longer than any machine word: every six digits add one level of "millions".
TEST(NumberWords, ReadsRunsOfAnyLength) {
  // The first number has 40 digits: 1000 followed by six groups of six zeros. The zero groups add
  // no words, but each still adds its "millions", so "mille" is followed by six of them. 2^64
  // splits into 18, 446744, 073709 and 551616, and the inner zero of 073709 is silent.
  const Row rows[] = {
      {"1" + std::string(39, '0'), "mille millions millions millions millions millions millions"},
      {"1234567890123456789012345678901234567890",
       "mille deux-cent trente-quatre millions cinq-cent soixante-sept mille huit-cent "
       "quatre-vingt-dix millions cent vingt-trois mille quatre-cent cinquante-six millions "
       "sept-cent quatre-vingt-neuf mille douze millions trois-cent quarante-cinq mille six-cent "
       "soixante-dix-huit millions neuf-cent un mille deux-cent trente-quatre millions cinq-cent "
       "soixante-sept mille huit-cent quatre-vingt-dix"},
      {"18446744073709551616",  // 2^64
       "dix-huit millions quatre-cent quarante-six mille sept-cent quarante-quatre millions "
       "soixante-treize mille sept-cent neuf millions cinq-cent cinquante-et-un mille six-cent "
       "seize"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(converter().convertir_nombre_en_lettres(row.digits), row.words) << row.digits;
  }
}

TEST(NumberWords, RefusesWhatIsNotADigitRun) {
  // The empty string is refused instead of being read as zero, and signs and blanks are not
  // skipped. The last entry holds digits of another script: a check that accepts all Unicode
  // digits would let it through.
  for (const std::string bad : {"", "-5", "1 000", "12a", "+3", "١٢"}) {
    EXPECT_THROW(converter().convertir_nombre_en_lettres(bad), std::invalid_argument) << bad;
  }
}

TEST(NumberWordsBelowHundred, ZeroIsEmptyAndOtherValuesFollowTheRules) {
  // Zero has no words at this level, whereas convertir_nombre_en_lettres("0") gives "zéro", so a
  // caller has to treat zero itself.
  EXPECT_EQ(converter().nombre_en_lettres(0), "");
  EXPECT_EQ(converter().nombre_en_lettres(21), "vingt-et-un");
  EXPECT_EQ(converter().nombre_en_lettres(81), "quatre-vingt-un");
  EXPECT_EQ(converter().nombre_en_lettres(99), "quatre-vingt-dix-neuf");
  // The accepted range is 0 to 99, tested one step beyond each end. The exception type differs
  // from the std::invalid_argument thrown for malformed digit strings, and EXPECT_THROW would not
  // accept one for the other.
  EXPECT_THROW(converter().nombre_en_lettres(100), std::out_of_range);
  EXPECT_THROW(converter().nombre_en_lettres(-1), std::out_of_range);
}

}  // namespace
}  // namespace corvanel
