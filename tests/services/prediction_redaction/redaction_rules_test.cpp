// The lenient rules of redaction alone: what each finds in the forms
// callers use, what they leave, and that texts of 1 MiB are read in one
// pass. Texts are as /intent/ hands them over: lower case, signs kept.
#include "services/redaction_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/unicode/unicode.h"

namespace corvanel {
namespace {

// `text` with what the rules find replaced, and the rules that found it.
struct Rendered {
  std::string text;
  // One entry per find, in the order the finds come back, with repeats kept: two runs of digits
  // give "digits" twice. The views own no characters, so the rule names must outlive the vector of
  // finds that rendered() loops over, which is gone by the time a test compares them.
  std::vector<std::string_view> rules;
};

// Decodes the text once, asks the rules for their finds, and splits each find into its span, for
// the replacement, and its rule name, for the test. Both results are needed because a placeholder
// does not name its rule: "digits" stands behind the phone placeholder as well as the number one.
Rendered rendered(const std::string& text) {
  const std::u32string u32 = unicode::to_u32(text);
  std::vector<RedactedSpan> spans;
  Rendered out;
  for (const RuleFind& found : find_by_redaction_rules(u32)) {
    spans.push_back(found.span);
    out.rules.push_back(found.rule);
  }
  // The spans were found in u32, so they are applied to that same string. Positions counted in the
  // UTF-8 bytes of text would drift after the first accent, since "é" is one code point but two
  // bytes.
  out.text = replace_spans(u32, {spans});
  return out;
}

// Several rows fix where a run of digits ends. "zéro six douze trente-quatre cinquante-six
// soixante-dix-huit" makes 06 12 34 56 78, ten digits, so the number is complete and a following
// "deux" or "un" stays in the text. Inside an unfinished number "deux fois zéro" and "double cinq"
// are repeats instead: 06 00 12 34 55 is ten digits again.
TEST(RedactionRules, FindWhatCallersSay) {
  struct Case {
    std::string what, text, expected;
    // Holds as many names as expected has placeholders. A row that confuses a phone with a plain
    // number still passes on this field, because both come from "digits"; only expected tells them
    // apart.
    std::vector<std::string_view> rules;
  } cases[] = {
      // digits
      {"customer number said digit by digit",
       "mon numéro client est le un deux trois quatre cinq six",
       "mon numéro client est le <number>",
       {"digits"}},
      {"card number said in pairs",
       "quarante-neuf soixante-dix dix douze trente-quatre cinquante-six soixante-dix-huit "
       "quatre-vingt-dix",
       "<number>",
       {"digits"}},
      {"social-security number said in groups",
       "un quatre-vingt-cinq zéro six soixante-quinze cent douze zéro trente-quatre",
       "<number>",
       {"digits"}},
      {"card number written with spaces",
       "ma carte 4970 1012 3456 7890",
       "ma carte <number>",
       {"digits"}},
      {"four digits in two groups",
       "le code porte douze trente-quatre",
       "le code porte <number>",
       {"digits"}},
      {"fillers and separators inside the run",
       "c'est le un, deux, euh trois - quatre",
       "c'est le <number>",
       {"digits"}},
      {"postal code said in groups",
       "j'habite au soixante-quinze zéro zéro un paris",
       "j'habite au <number> paris",
       {"digits"}},
      // phones
      {"phone followed by a number word",
       "zéro six douze trente-quatre cinquante-six soixante-dix-huit deux fois par jour",
       "<phone> deux fois par jour",
       {"digits"}},
      {"phone followed by an article",
       "zéro six douze trente-quatre cinquante-six soixante-dix-huit un conseiller m'a rappelé",
       "<phone> un conseiller m'a rappelé",
       {"digits"}},
      {"phone followed by digits of its own",
       "06 12 34 56 78 et 12 34 56 78",
       "<phone> et <number>",
       {"digits", "digits"}},
      {"phone with fillers",
       "le zéro six euh douze trente-quatre euh cinquante-six soixante-dix-huit",
       "le <phone>",
       {"digits"}},
      {"digits said repeated",
       "zéro six deux fois zéro douze trente-quatre double cinq",
       "<phone>",
       {"digits"}},
      {"phone written with dots", "au 06.12.34.56.78.", "au <phone>.", {"digits"}},
      {"article before a phone stays", "j'ai un 06 12 34 56 78", "j'ai un <phone>", {"digits"}},
      {"any country code after plus",
       "plus trente-deux quatre cent soixante-quinze douze trente-quatre cinquante-six",
       "<phone>",
       {"digits"}},
      {"country code written", "appelez le +32 475 12 34 56", "appelez le <phone>", {"digits"}},
      {"french number after plus, then a number word",
       "plus trente-trois six douze trente-quatre cinquante-six soixante-dix-huit deux fois",
       "<phone> deux fois",
       {"digits"}},
      {"double zero and a country code",
       "zéro zéro quarante-quatre sept sept zéro zéro "
       "neuf zéro zéro neuf zéro zéro",
       "<phone>",
       {"digits"}},
      // addresses
      {"address said with arobase",
       "jean point dupont arobase orange point fr",
       "<email>",
       {"email"}},
      {"arobas", "c'est jean point dupont arobas orange point fr", "c'est <email>", {"email"}},
      {"arrobase", "jean point dupont arrobase orange point fr", "<email>", {"email"}},
      {"at needs a dot after it", "jean at gmail point com", "<email>", {"email"}},
      {"written address",
       "écrivez à jean.dupont@free.fr merci",
       "écrivez à <email> merci",
       {"email"}},
      {"underscore and dash said",
       "jean tiret du bas dupont tiret pro arobase sfr point fr",
       "<email>",
       {"email"}},
      {"first and last name without a sign",
       "mon mail c'est jean dupont arobase gmail point com",
       "mon mail c'est <email>",
       {"email"}},
      {"domain without point", "jean arobase orange fr merci", "<email> merci", {"email"}},
      {"domain of two words", "marie arobase la poste point net", "<email>", {"email"}},
      {"address spelt letter by letter", "j e a n arobase free point fr", "<email>", {"email"}},
      // codes
      {"code typed in lower case", "mon code c'est ab12cd", "mon code c'est <code>", {"code"}},
      {"code in capitals", "référence KP69XZ", "référence <code>", {"code"}},
      {"iban written in groups",
       "mon iban fr76 3000 6000 0112 3456 7890 189",
       "mon iban <code>",
       {"code"}},
      {"iban said letter and digit", "f r sept six trente zéro zéro six", "<code>", {"code"}},
      {"licence plate written with hyphens", "ma voiture ab-123-cd", "ma voiture <code>", {"code"}},
      {"letters said alone and digits", "le colis b c deux cinq", "le colis <code>", {"code"}},
      {"letters spelt with words", "k comme kilo p comme pierre", "<code>", {"code"}},
      {"name spelt", "dupont d u p o n t", "dupont <code>", {"code"}},
  };
  for (const Case& c : cases) {
    // Ties the row's label to both checks below, which would otherwise fail on the same source
    // line for every row.
    SCOPED_TRACE(c.what);
    const Rendered found = rendered(c.text);
    EXPECT_EQ(found.text, c.expected);
    // Checked apart from the text, because the right placeholder could come with a wrong or
    // doubled rule name. A failed EXPECT does not stop the loop, so the remaining rows are still
    // tried.
    EXPECT_EQ(found.rules, c.rules);
  }
}

// Numbers, times, quantities and ranks say what the caller wants.
TEST(RedactionRules, LeaveWhatSaysNothingOfTheCaller) {
  // Many of these are near misses of the rows above, so loosening a rule shows up here. "deux
  // trois" is two digits where "douze trente-quatre" is four and gets replaced. "jean arobase"
  // lacks a domain, "arobase orange point fr" lacks a name, and "le chat at the door" has no dot
  // after "at", unlike "jean at gmail point com".
  const std::string texts[] = {
      "je voudrais deux billets",
      "à trois heures",
      "le 12 mars",
      "je voudrais un billet pour deux personnes",
      "deux trois fois par semaine",
      "vingt-quatre heures sur vingt-quatre",
      "de 10 h 30 à 12 h",
      "à 14h30",
      "il y a 3 ans",
      "le t2 au 3e étage",
      "mon forfait 4g",
      "un 21eme siècle",
      "100km par jour",
      "un rendez-vous vingt-deux",
      "3-4km à pied",
      "de a à z",
      "j'ai 150 points",
      "c'est à dire que",
      "je suis à paris",
      "jean arobase",
      "arobase orange point fr",
      "le chat at the door",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // Asks for no find at all, which is stricter than comparing the text before and after, and
    // names the text through the trace when it fails.
    EXPECT_TRUE(find_by_redaction_rules(unicode::to_u32(text)).empty());
  }
}

TEST(RedactionRules, EachRuleIsNamed) {
  // The comparison depends on order, so adding, renaming or reordering a rule fails here. The
  // parentheses around the vector are needed: the preprocessor would otherwise take the commas
  // inside the braces as separators between macro arguments.
  EXPECT_EQ(redaction_rule_names(), (std::vector<std::string_view>{"digits", "email", "code"}));
}

// Texts of 1 MiB made of what each rule reads and gives up on; the test
// only checks the answers (bench/redaction_bench.cpp measures).
TEST(RedactionRules, LongTextsAreAnswered) {
  // Appends whole units until the text holds at least 1,048,576 bytes, so a unit is never cut. "un
  // deux " has 8 bytes and fits exactly 131,072 times; "jean point " has 11 and ends 10 bytes
  // over. The unit must not be empty, or the loop would not end.
  const auto repeated = [](const std::string& unit) {
    std::string out;
    while (out.size() < (1u << 20)) out += unit;
    return out;
  };
  // One run of digits: one span.
  EXPECT_EQ(find_by_redaction_rules(unicode::to_u32(repeated("un deux "))).size(), 1u);
  // Parts and signs without an at sign: nothing.
  EXPECT_TRUE(find_by_redaction_rules(unicode::to_u32(repeated("jean point "))).empty());
  // Letters that never count: nothing.
  EXPECT_TRUE(find_by_redaction_rules(unicode::to_u32(repeated("a y "))).empty());
  // Plus before too few digits: nothing.
  EXPECT_TRUE(find_by_redaction_rules(unicode::to_u32(repeated("plus un "))).empty());
}

}  // namespace
}  // namespace corvanel
