// The reader of spoken numbers: a corpus of surface forms per value, each
// read as one number over the whole text, and texts that read as no number
// over the whole text.
#include "platform/french/numbers/spoken_numbers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/unicode/utf8.h"

namespace corvanel::spoken {
namespace {

Tokens tokens_of(const std::string& text) { return tokenize(unicode::to_u32(text)); }

struct Corpus {
  std::string value;
  std::vector<std::string> forms;
};

// Every form must read as one number that takes every token.
const std::vector<Corpus> kNumbers = {
    {"0", {"zéro", "0", "Zéro", "zero"}},
    {"1", {"un", "une", "1"}},
    {"17", {"dix-sept", "dix sept", "dix, sept", "dix euh sept", "17"}},
    {"21", {"vingt et un", "vingt-et-un", "vingt-et-une", "vingt, et un", "vingt un", "21"}},
    {"71", {"soixante et onze", "soixante-et-onze", "septante et un", "septante-un", "71"}},
    {"80", {"quatre-vingts", "quatre-vingt", "quatre vingts", "huitante", "octante", "80"}},
    {"97",
     {"quatre-vingt-dix-sept", "quatre vingt dix sept", "nonante-sept",
      "quatre-vingt euh dix-sept"}},
    {"99", {"quatre-vingt-dix-neuf", "nonante-neuf", "quatre-vingt-dix, neuf"}},
    {"100", {"cent", "100"}},
    {"200", {"deux cents", "deux-cents", "deux cent", "200"}},
    {"341",
     {"trois cent quarante et un", "trois-cent-quarante-et-un", "trois cent heu quarante et un"}},
    {"1000", {"mille", "1000", "1 000"}},
    {"2024",
     {"deux mille vingt-quatre", "deux-mille-vingt-quatre", "2024", "2 024",
      "deux mille mille vingt-quatre"}},
    {"100000", {"cent mille", "100 000", "100000", "cent, mille"}},
    {"1200000", {"un million deux cent mille", "un million deux-cents mille", "1 200 000"}},
    {"-1200000", {"moins un million deux cent mille", "-1200000", "moins 1 200 000"}},
    {"3000000", {"trois millions", "3 millions", "trois million"}},
    {"1000000000", {"un milliard", "mille millions", "1 000 000 000"}},
    {"1000001000", {"un milliard mille", "mille millions mille"}},
    {"1000000000000", {"un million millions", "mille milliards"}},
    // Beyond 10^12 the number words count millions of millions.
    {"1355378082443",
     {"un million trois cent cinquante-cinq mille trois cent soixante-dix-huit millions "
      "quatre-vingt-deux mille quatre cent quarante-trois"}},
    {"6700.54",
     {"6 700,54", "6700,54", "6700.54", "six mille sept cents virgule cinquante-quatre",
      "six mille sept cent virgule 54"}},
    {"3.5", {"trois virgule cinq", "3,5", "3.5", "trois, virgule, cinq"}},
    {"3.05", {"trois virgule zéro cinq", "3,05"}},
    {"-12", {"moins douze", "-12", "moins euh douze"}},
};

TEST(SpokenNumbers, EveryFormReadsItsValue) {
  for (const Corpus& c : kNumbers) {
    for (const std::string& form : c.forms) {
      const Tokens tokens = tokens_of(form);
      const std::optional<Number> n = read_number(tokens, 0);
      ASSERT_TRUE(n.has_value()) << form;
      EXPECT_EQ(n->text(), c.value) << form;
      EXPECT_EQ(n->end, tokens.size()) << form << " leaves words unread";
    }
  }
}

// Texts that are no single number: each reads as none, or as a number that
// leaves words unread.
TEST(SpokenNumbers, NoSingleNumber) {
  const std::vector<std::string> texts = {
      "deux trois",              // two numbers
      "vingt trente",            // two tens
      "deux mille trois mille",  // the same power twice
      "et un",                   // no number before "et"
      "un cent",                 // "cent" alone is one hundred
      "douze dix",               // a teen then a ten
      "virgule cinq",            // decimals without a whole part
      "trois virgule",           // "virgule" without decimals
      "rendez-vous",
      "euh euh euh euh douze",       // a gap too long before the number
      "vingt euh euh euh euh deux",  // a gap too long inside
      "premier",
  };
  for (const std::string& text : texts) {
    const Tokens tokens = tokens_of(text);
    const std::optional<Number> n = read_number(tokens, 0);
    EXPECT_TRUE(!n.has_value() || n->end != tokens.size()) << text << " read as " << n->text();
  }
}

TEST(SpokenNumbers, LoneUnIsMarked) {
  for (const std::string text : {"un", "une", "Un"}) {
    const Tokens tokens = tokens_of(text);
    EXPECT_TRUE(read_number(tokens, 0)->lone_un) << text;
  }
  for (const std::string text : {"vingt et un", "1", "moins un", "un virgule cinq", "un million"}) {
    const Tokens tokens = tokens_of(text);
    EXPECT_FALSE(read_number(tokens, 0)->lone_un) << text;
  }
}

TEST(SpokenNumbers, OrdinalsInWordsAndDigits) {
  const std::vector<Corpus> ordinals = {
      {"1", {"premier", "première", "1er", "1re", "1ère", "unième"}},
      {"2", {"second", "seconde", "deuxième", "2e", "2ème", "2eme", "2nd"}},
      {"4", {"quatrième", "4e"}},
      {"5", {"cinquième"}},
      {"9", {"neuvième"}},
      {"21", {"vingt-et-unième", "vingt et unième", "21e", "21ème"}},
      {"80", {"quatre-vingtième"}},
      {"99", {"quatre-vingt-dix-neuvième"}},
      {"100", {"centième"}},
      {"1000", {"millième"}},
      {"2000", {"deux millième"}},
  };
  for (const Corpus& c : ordinals) {
    for (const std::string& form : c.forms) {
      const Tokens tokens = tokens_of(form);
      const std::optional<Ordinal> o = read_ordinal(tokens, 0);
      ASSERT_TRUE(o.has_value()) << form;
      EXPECT_EQ(std::to_string(o->value), c.value) << form;
      EXPECT_EQ(o->end, tokens.size()) << form;
    }
  }
  for (const std::string text : {"deux", "vingt et un", "e", "2", "ème"}) {
    const Tokens tokens = tokens_of(text);
    EXPECT_FALSE(read_ordinal(tokens, 0).has_value()) << text;
  }
}

TEST(SpokenNumbers, DigitGroupsKeepTheirDigits) {
  struct Row {
    std::string text;
    std::vector<std::string> groups;
  };
  const std::vector<Row> rows = {
      {"zéro sept quarante et un vingt-deux treize zéro neuf",
       {"0", "7", "41", "22", "13", "0", "9"}},
      {"zéro huit cents", {"0", "800"}},
      {"huit cent douze", {"800", "12"}},  // hundreds close a group
      {"06 12", {"06", "12"}},
      {"deux deux", {"2", "2"}},
      {"quatre-vingt quatre-vingt-deux", {"80", "82"}},  // "quatre" before "vingt" begins a number
      {"quatre-vingt, deux", {"80", "2"}},               // a comma closes a group
      {"quatre-vingt-dix-neuf zéro un", {"99", "0", "1"}},
  };
  for (const Row& row : rows) {
    const Tokens tokens = tokens_of(row.text);
    std::vector<std::string> groups;
    std::size_t i = 0;
    while (i < tokens.size()) {
      const std::optional<DigitGroup> g = read_digit_group(tokens, i);
      ASSERT_TRUE(g.has_value()) << row.text << " at token " << i;
      groups.push_back(g->digits);
      i = skip_gap(tokens, g->end);
    }
    EXPECT_EQ(groups, row.groups) << row.text;
  }
}

TEST(SpokenNumbers, SpeltLetters) {
  struct Row {
    std::string text;
    char letter;
    bool with_word;
  };
  const std::vector<Row> rows = {
      {"K comme Kilo", 'K', true},  {"p de Pierre", 'P', true}, {"a d'Avion", 'A', true},
      {"É comme École", 'E', true}, {"k", 'K', false},          {"K comme Pierre", 'K', false},
  };
  for (const Row& row : rows) {
    const Tokens tokens = tokens_of(row.text);
    const std::optional<SpeltLetter> l = read_spelt_letter(tokens, 0);
    ASSERT_TRUE(l.has_value()) << row.text;
    EXPECT_EQ(l->letter, row.letter) << row.text;
    EXPECT_EQ(l->with_word, row.with_word) << row.text;
    EXPECT_EQ(l->end, row.with_word ? tokens.size() : 1u) << row.text;
  }
  for (const std::string text : {"kilo", "12", "l'", "ß"}) {
    const Tokens tokens = tokens_of(text);
    EXPECT_FALSE(read_spelt_letter(tokens, 0).has_value()) << text;
  }
}

TEST(SpokenText, TokensFoldAndKeepOffsets) {
  const Tokens tokens = tokens_of("Zéro-six, c’est 6 700€");
  std::vector<std::string> texts;
  for (const Token& t : tokens) texts.emplace_back(t.text);
  EXPECT_EQ(texts,
            (std::vector<std::string>{"zero", "-", "six", ",", "c'", "est", "6", "700", "€"}));
  EXPECT_EQ(tokens[0].begin, 0u);
  EXPECT_EQ(tokens[0].end, 4u);
  EXPECT_TRUE(tokens[0].capitalised);
  EXPECT_EQ(tokens[8].begin, 21u);
  EXPECT_EQ(tokens[7].kind, TokenKind::kDigits);
  EXPECT_FALSE(tokens[8].spaced_before);
}

}  // namespace
}  // namespace corvanel::spoken
