// The corpus of spoken values: for each type, many surface forms of one
// value, each read with the type asked as one value over the whole form;
// then sentences read with every type, and a negative table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/french/values/spoken_values.h"

namespace corvanel::spoken_values {
namespace {

struct Corpus {
  ValueType type;
  std::string value;
  std::vector<std::string> forms;
};

const std::vector<Corpus> kCorpus = {
    {ValueType::kPhone,
     "0741221309",
     {"zéro sept quarante et un vingt-deux treize zéro neuf", "07 41 22 13 09", "0741221309",
      "07.41.22.13.09", "zéro sept, quarante et un, vingt-deux, treize, zéro neuf",
      "zéro sept euh quarante et un vingt-deux heu treize zéro neuf",
      "zéro sept quatre un deux deux un trois zéro neuf", "zéro 7 41 vingt-deux 13 09",
      "zéro-sept-quarante-et-un-vingt-deux-treize-zéro-neuf"}},
    {ValueType::kPhone,
     "0800123456",
     {"zéro huit cents douze trente-quatre cinquante-six", "0 800 12 34 56",
      "zéro huit cent douze trente-quatre cinquante-six"}},
    {ValueType::kPhone,
     "+33612345678",
     {"plus trente-trois six douze trente-quatre cinquante-six soixante-dix-huit",
      "+33 6 12 34 56 78", "+33612345678",
      "zéro zéro trente-trois six douze trente-quatre cinquante-six soixante-dix-huit",
      "0033 6 12 34 56 78"}},
    {ValueType::kPhone,
     "0199998877",
     {"zéro un quatre-vingt-dix-neuf quatre-vingt-dix-neuf quatre-vingt-huit soixante-dix-sept",
      "zéro un nonante-neuf nonante-neuf huitante-huit septante-sept"}},
    {ValueType::kNumber,
     "-1200000",
     {"moins un million deux cent mille", "-1200000", "moins 1 200 000",
      "moins un million, deux cent mille", "moins euh un million deux cents mille"}},
    {ValueType::kNumber,
     "6700.54",
     {"6 700,54", "6700,54", "six mille sept cent virgule cinquante-quatre",
      "six mille sept cents virgule 54", "six mille euh sept cents virgule cinquante-quatre"}},
    {ValueType::kNumber,
     "97",
     {"quatre-vingt-dix-sept", "nonante-sept", "quatre vingt dix sept", "97",
      "quatre-vingt, dix-sept"}},
    {ValueType::kNumber,
     "2500000",
     {"2,5 millions", "deux virgule cinq millions", "2.5 millions", "deux millions cinq cent mille",
      "2,5 million"}},
    {ValueType::kNumber, "1", {"un", "une", "1"}},  // "un" alone only when only numbers are asked
    {ValueType::kOrdinal,
     "21",
     {"vingt-et-unième", "vingt et unième", "21e", "21ème", "21eme", "vingt-et-unieme"}},
    {ValueType::kOrdinal, "1", {"premier", "première", "1er", "1re"}},
    {ValueType::kOrdinal, "2", {"second", "deuxième", "2e", "2ème"}},
    {ValueType::kAmount,
     "210.30 EUR",
     {"deux cent dix euros trente", "deux cent dix euros et trente centimes", "210,30 €", "210,3 €",
      "210.30 euros", "EUR 210,30", "€210,30", "deux cent dix euros, euh, trente"}},
    {ValueType::kAmount,
     "89.90 EUR",
     {"quatre-vingt-neuf euros quatre-vingt-dix", "89,90 euros", "89 euros 90"}},
    {ValueType::kAmount, "15 EUR", {"EUR 15", "quinze euros", "15 €", "15€", "quinze euro"}},
    {ValueType::kAmount, "0.60 EUR", {"soixante centimes", "60 centimes"}},
    {ValueType::kAmount, "5 USD", {"cinq dollars", "5 $", "$5", "USD 5"}},
    {ValueType::kAmount, "7 GBP", {"£7", "sept livres", "sept livres sterling"}},
    {ValueType::kAmount, "1 EUR", {"un euro", "1 €"}},
    {ValueType::kPercent, "20", {"vingt pour cent", "20 %", "20%", "vingt pourcent"}},
    {ValueType::kPercent, "3.5", {"3,5 %", "trois virgule cinq pour cent", "3.5%"}},
    {ValueType::kEmail,
     "claire.martin@free.fr",
     {"claire point martin arobase free point fr", "claire.martin@free.fr",
      "claire point martin at free point fr", "claire point martin euh arobase free point fr",
      "c l a i r e point martin arobase free point fr",
      "claire point M comme Marcel a r t i n arobase free point fr"}},
    {ValueType::kEmail,
     "jean_dupont-2@mail-box.fr",
     {"jean tiret du bas dupont tiret 2 arobase mail tiret box point fr",
      "jean underscore dupont tiret 2 arobase mail tiret box point fr",
      "jean tiret bas dupont tiret 2 at mail tiret box point fr"}},
    {ValueType::kCode,
     "KP69",
     {"K comme Kilo, P comme Pierre, six, neuf", "K comme Kilo P comme Pierre soixante-neuf",
      "K de Kayak P de Paris 6 9", "K P 6 9", "KP69", "k comme kilo p comme pierre six neuf"}},
    {ValueType::kCode,
     "A007",
     {"A comme Anatole deux fois zéro sept", "A comme Anatole zéro zéro sept", "A 0 0 7"}},
    {ValueType::kCode,
     "123",
     {"un, deux, trois", "un deux trois"}},  // digits only: code asked alone
    {ValueType::kPostalCode,
     "44000",
     {"code postal quarante-quatre mille", "code postal 44000",
      "code postal quarante-quatre zéro zéro zéro", "code postal 44 000",
      "code postal, euh, quarante-quatre mille"}},
    {ValueType::kPostalCode,
     "35002",
     {"code postal trente-cinq zéro zéro deux", "code postal 35 0 0 2"}},
    {ValueType::kDuration, "PT10M", {"dix minutes", "10 minutes", "dix, euh, minutes"}},
    {ValueType::kDuration,
     "PT2H30M",
     {"deux heures et demie", "deux heures trente", "deux heures trente minutes", "2 heures 30",
      "deux heures et trente minutes"}},
    {ValueType::kDuration, "P6M", {"six mois", "6 mois"}},
    {ValueType::kDuration, "P15D", {"quinze jours", "15 jours"}},
    {ValueType::kDuration, "PT30M", {"une demi-heure", "demi-heure", "trente minutes"}},
    {ValueType::kDuration, "PT45M", {"trois quarts d'heure", "quarante-cinq minutes"}},
    {ValueType::kDuration, "P2W", {"deux semaines", "2 semaines"}},
    {ValueType::kConfirmation,
     "yes",
     {"oui", "ouais", "d'accord", "c'est ça", "exactement", "tout à fait", "c'est bon", "OK", "Oui",
      "bien sûr", "d’accord"}},
    {ValueType::kConfirmation,
     "no",
     {"non", "pas du tout", "non merci", "c'est pas ça", "ce n'est pas ça", "absolument pas"}},
};

// The part of a form that the value must cover: the words after the
// announcing ones ("code postal").
std::string value_words(const std::string& form) {
  const std::string lead = "code postal";
  if (form.rfind(lead, 0) != 0) return form;
  std::string rest = form.substr(lead.size());
  while (!rest.empty() && (rest[0] == ' ' || rest[0] == ',')) rest.erase(0, 1);
  if (rest.rfind("euh, ", 0) == 0) rest.erase(0, 5);
  return rest;
}

TEST(ValuesCorpus, EveryFormReadsItsValueOverTheWholeForm) {
  for (const Corpus& c : kCorpus) {
    for (const std::string& form : c.forms) {
      const std::vector<SpokenValue> values = read_values(form, {c.type});
      ASSERT_EQ(values.size(), 1u) << value_type_name(c.type) << ": " << form;
      EXPECT_EQ(values[0].value, c.value) << value_type_name(c.type) << ": " << form;
      EXPECT_EQ(values[0].text, value_words(form)) << value_type_name(c.type) << ": " << form;
    }
  }
}

struct Sentence {
  std::string what;
  std::string text;
  std::vector<ValueType> types;
  std::vector<std::string> values;  // "type=value" in order
};

std::vector<std::string> described(const std::vector<SpokenValue>& values) {
  std::vector<std::string> out;
  for (const SpokenValue& v : values)
    out.push_back(std::string(value_type_name(v.type)) + "=" + v.value);
  return out;
}

TEST(ValuesInSentences, EveryTypeReadsInContext) {
  const std::vector<Sentence> sentences = {
      {"a phone between words",
       "mon numéro c'est le zéro sept quarante et un vingt-deux treize zéro neuf merci",
       {},
       {"phone=0741221309"}},
      {"the phone reading is longer than the numbers",
       "zéro six quatre-vingt-dix-neuf zéro un vingt-deux trente",
       {},
       {"phone=0699012230"}},
      {"an address in a sentence",
       "c'est claire point martin arobase free point fr voilà",
       {},
       {"email=claire.martin@free.fr"}},
      {"a code spelt, then yes",
       "K comme Kilo, P comme Pierre, six, neuf. Oui c'est bon",
       {},
       {"code=KP69", "confirmation=yes"}},  // "Oui c'est bon": one answer
      {"an amount beats its number",
       "j'ai réglé quatre-vingt-neuf euros quatre-vingt-dix hier",
       {},
       {"amount=89.90 EUR", "date=2025-03-11"}},
      {"a postal code announced beats the same number",
       "mon code postal c'est le trente-trois zéro zéro zéro",
       {},
       {"postal_code=33000"}},
      {"a postal code before a town", "j'habite 44000 Nantes", {}, {"postal_code=44000"}},
      {"a duration, and a clock time that is none",
       "pendant deux heures et demie à trois heures",
       {},
       {"duration=PT2H30M", "time=03:00"}},
      {"un before a unit is a number",
       "ça coûte un euro pour une heure",
       {},
       {"amount=1 EUR", "duration=PT1H"}},
      {"un alone when only numbers are asked",
       "un rendez-vous",
       {ValueType::kNumber},
       {"number=1"}},
      {"cents said as zero", "quinze euros zéro", {}, {"amount=15.00 EUR"}},
      {"about so many days", "cinq six jours", {}, {}},
      {"a percent", "une baisse de vingt pour cent", {}, {"percent=20"}},
      {"an ordinal", "au deuxième étage", {}, {"ordinal=2"}},
      {"the type asked wins",
       "zéro six quatre-vingt-dix-neuf zéro un vingt-deux trente",
       {ValueType::kNumber},
       {"number=0", "number=6", "number=99", "number=0", "number=1", "number=22", "number=30"}},
      {"only the types asked",
       "douze euros et oui",
       {ValueType::kConfirmation},
       {"confirmation=yes"}},
      {"a decimal takes the power after it",
       "un budget de 2,5 millions d'euros",
       {},
       {"amount=2500000 EUR"}},
      {"a decimal said in words takes its power",
       "deux virgule cinq milliards",
       {ValueType::kNumber},
       {"number=2500000000"}},
      {"decimals that fit the power", "1,25 million de dollars", {}, {"amount=1250000 USD"}},
      {"decimals finer than the power stay apart",
       "2,0005 mille",
       {ValueType::kNumber},
       {"number=2.0005", "number=1000"}},
      {"a count after the tenth digit",
       "c'est le 06 12 34 56 78 une fois",
       {ValueType::kPhone},
       {"phone=0612345678"}},
      {"an article after the tenth digit",
       "c'est le 06 12 34 56 78, un conseiller m'a dit",
       {ValueType::kPhone},
       {"phone=0612345678"}},
      {"a count said after a phone in words",
       "zéro six douze trente-quatre cinquante-six soixante-dix-huit deux fois par jour",
       {ValueType::kPhone},
       {"phone=0612345678"}},
      {"a clock time written with a colon",
       "le rendez-vous est fixé 14:30",
       {ValueType::kTime},
       {"time=14:30"}},
      {"a number too long to read hides no smaller one",
       "1 000 000 000 000 000 000 euros et 12 €",
       {},
       {"amount=12 EUR"}},
  };
  const dateparse::french::LocalDateTime today{{2025, 3, 12}, 10, 0, 0};
  for (const Sentence& s : sentences)
    EXPECT_EQ(described(read_values(s.text, s.types, today)), s.values) << s.what << ": " << s.text;
}

TEST(ValuesInSentences, OffsetsAreCodePointsIntoTheText) {
  const std::string text =
      "mon numéro c'est le zéro sept quarante et un vingt-deux treize zéro neuf";
  const std::vector<SpokenValue> values = read_values(text, {ValueType::kPhone});
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].start, 20u);
  EXPECT_EQ(values[0].end, 72u);
  EXPECT_EQ(values[0].text, "zéro sept quarante et un vingt-deux treize zéro neuf");
}

TEST(ValuesNegative, NothingIsInvented) {
  struct Row {
    std::string what;
    std::string text;
    std::vector<ValueType> types;
  };
  const std::vector<Row> rows = {
      {"an article", "un rendez-vous", {}},
      {"une as an article", "une question", {}},
      {"about two or three times", "deux trois fois", {}},
      {"a room number is no phone", "la salle 12", {ValueType::kPhone}},
      {"nine digits are no phone",
       "zéro six douze trente-quatre cinquante-six sept",
       {ValueType::kPhone}},
      {"nine written digits are no phone", "061234567", {ValueType::kPhone}},
      {"eleven digits are no phone", "06 12 34 56 78 9", {ValueType::kPhone}},
      {"un then more digits is an eleventh digit", "06 12 34 56 78 un deux", {ValueType::kPhone}},
      {"un ending the text is an eleventh digit", "06 12 34 56 78 un", {ValueType::kPhone}},
      {"a plural power alone is no number", "des millions de gens", {ValueType::kNumber}},
      {"a number too long to read", "1 000 000 000 000 000 000 euros", {}},
      {"a phone needs its leading zero", "61 23 45 67 89", {ValueType::kPhone}},
      {"no address without a domain", "claire arobase free", {ValueType::kEmail}},
      {"no address without its part before", "arobase free point fr", {ValueType::kEmail}},
      {"verbs are no letters", "il y a des enfants", {ValueType::kCode}},
      {"a lone letter is no code", "la lettre K", {ValueType::kCode}},
      {"digits alone are no code among every type",
       "six neuf",
       {ValueType::kCode, ValueType::kPhone}},
      {"a number is no postal code unannounced", "quarante-quatre mille", {ValueType::kPostalCode}},
      {"no département 00", "code postal 00100", {ValueType::kPostalCode}},
      {"a clock time is no duration", "à deux heures", {ValueType::kDuration}},
      {"a unit alone is no duration", "des minutes", {ValueType::kDuration}},
      {"a number without currency", "douze", {ValueType::kAmount}},
      {"three decimals are no amount", "12,345 €", {ValueType::kAmount}},
      {"bonjour", "bonjour madame", {}},
      {"fillers only", "euh alors heu", {}},
      {"signs only", ", - ; …", {}},
      {"no département 96 before a town",
       "quatre-vingt-seize zéro zéro zéro brest",
       {ValueType::kPostalCode}},
      {"a quantity before a town stays a number",
       "douze mille trois cents brest",
       {ValueType::kPostalCode}},
      {"written digits before a word that is no town",
       "dossier 48213 svp",
       {ValueType::kPostalCode}},
      {"two digits are no digit string", "sept un", {ValueType::kDigits}},
      {"digits before a count", "un deux trois fois", {ValueType::kDigits}},
      {"hours without a lead word are a duration", "deux heures", {ValueType::kTime}},
      {"a weekday word inside another word", "lundis", {ValueType::kDate}},
      {"waiting asked of the agent", "attendez deux minutes", {}},
      {"no digit string begins inside a hyphenated number",
       "vingt-deux trois quatre",
       {ValueType::kDigits}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(described(read_values(row.text, row.types)), std::vector<std::string>{})
        << row.what << ": " << row.text;
  }
}

TEST(ValuesNegative, IllFormedTextIsRead) {
  const std::vector<SpokenValue> values = read_values("\xC3 douze euros \xFF", {});
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].value, "12 EUR");
  EXPECT_EQ(values[0].start, 2u);
}

TEST(ValueTypes, NamesInTableOrder) {
  EXPECT_EQ(value_type_names(),
            (std::vector<std::string_view>{"phone", "number", "ordinal", "amount", "percent",
                                           "email", "code", "postal_code", "duration",
                                           "confirmation", "digits", "date", "time"}));
  for (std::string_view name : value_type_names())
    EXPECT_EQ(value_type_name(*value_type_named(name)), name);
  EXPECT_FALSE(value_type_named("Phone").has_value());
  EXPECT_FALSE(value_type_named("datetime").has_value());
}

}  // namespace
}  // namespace corvanel::spoken_values
