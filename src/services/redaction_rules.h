#pragma once
// Redaction rules: lenient readers of what can identify a caller, for the
// prediction log. The /values readers (values.h) must read a value exactly
// or not at all; redaction must miss as little as it can, so these rules
// take whatever merely looks like personal data. They read the tokens of
// spoken_text.h with the number readers of spoken_numbers.h, and are named
// records of kRedactionRules (redaction_rules.cpp):
//
//   digits  a run of digit groups, spoken or written, with fillers and
//           separators between them and groups said repeated ("double
//           zéro", "deux fois zéro"), holding kRedactedMinimumDigits digits
//           or more in all -> <number>
//             "le un deux trois quatre cinq six", "quarante-neuf
//             soixante-dix dix douze", "4970 1012 3456 7890", "06.12.34.56.78"
//           A run that begins as a phone (kPhoneShapes) -> <phone> up to the
//           phone's last digit; the digits after it are a run of their own:
//             "zéro six ... soixante-dix-huit deux fois par jour"
//               -> "<phone> deux fois par jour"
//           "plus" or "+" and a country code of any country begin a phone:
//             "plus trente-deux quatre cent soixante-quinze douze ..."
//   email   parts joined by signs said or written ("point", "tiret",
//           "tiret du bas", ".", "-", "_") around an at sign said "arobase",
//           "arobas", "arrobase", "at" or written "@" -> <email>
//             "jean point dupont arobase orange point fr",
//             "jean.dupont@free.fr", "j e a n arobas orange fr"
//   code    a word of letters and digits in either case ("ab12cd",
//           "KP69", "ab-123-cd"), or a run of letters said alone or spelt
//           ("k comme kilo") and digit groups holding a letter and a digit
//           at least, or three letters -> <code>
//             "ab12cd", "fr76 3000 6000 0112", "b c deux cinq",
//             "d u p o n t"
//           Letters that are French words too ("a", "y", "h") do not count.
//
// Not read (docs/privacy.md): numbers below kRedactedMinimumDigits digits,
// addresses said without their at sign, letters said as words ("bé cé"),
// names and places (the named pipeline's job).
//
// The scan reads from left to right; at each token every rule tries, the
// longest reading wins (then the table order), and the scan goes on after
// it. Finds never overlap and come in text order.
//
// Pure functions over constant tables; thread-safe. Linear in the text:
// the email rule reads only within a bounded distance before an at sign, a
// run of letters and digits that is no code is not read again from inside
// it, and a run of digits, which has no bound, is passed over whole once
// read.
#include <string_view>
#include <vector>

#include "platform/french/numbers/spoken_text.h"
#include "services/prediction_redaction.h"

namespace corvanel {

// One find of the rules: the span replaced and the rule that read it.
struct RuleFind {
  std::string_view rule;
  RedactedSpan span;  // code points of the text read
};

// The personal data the rules find in `text`. Never throws for any text.
std::vector<RuleFind> find_by_redaction_rules(std::u32string_view text);

// The same over the tokens of a text (spoken::tokenize), for a caller that
// reads them otherwise too.
std::vector<RuleFind> find_by_redaction_rules(const spoken::Tokens& tokens);

// The names of the rules, in table order.
std::vector<std::string_view> redaction_rule_names();

}  // namespace corvanel
