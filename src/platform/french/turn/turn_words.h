#pragma once
// The words a caller says around the values of a turn, as a speech
// transcriber writes them: what they mean for the turn, not a value.
// One table each, read by the turn analysis and by the readers of values,
// dates and clock times, so that a word means the same to all of them.
//
// Words are folded as spoken::fold_word folds them: lower case, French
// accents removed, apostrophes straight ("c'est"). A phrase of several
// words is written with single spaces between its folded words.
#include <array>
#include <string_view>

namespace corvanel::french::turn {

// Words and phrases said while thinking or linking, which never break a
// value and never are one ("zero sept, euh, donc, vingt-huit").
// The single-word fillers of spoken::kFillers are part of this list.
inline constexpr std::array<std::string_view, 6> kLinkingFillers = {
    "donc", "voila", "du coup", "bon", "eh bien", "enfin bref"};

// Phrases by which a caller takes back what they just said: what follows
// replaces the last group said before it, or the whole value when the
// caller says it again whole ("quarante-trois euros non pardon trente-quatre
// euros" is 34 euros; "mardi, enfin non, mercredi" is Wednesday).
// The "non" of these phrases is no answer to a question.
inline constexpr std::array<std::string_view, 15> kCorrectionMarkers = {
    "non pardon",        "pardon",    "enfin non",     "euh non",    "heu non",
    "je veux dire",      "plutot",    "je recommence", "attendez",   "je me trompe",
    "je me suis trompe", "ou plutot", "excusez moi",   "je corrige", "non attendez"};

// Phrases after which the caller starts the value again from its first
// word: the value said before them is dropped whole.
inline constexpr std::array<std::string_view, 5> kRestartMarkers = {
    "je recommence", "je reprends", "on reprend", "reprenons", "je repete"};

// "pas X mais Y": the caller names the value they do not mean, then the
// one they mean; X is dropped with both words ("c'est pas quarante mais
// cinquante euros" is 50 euros).
struct ContrastWords {
  std::string_view negation;
  std::string_view contrast;
};
inline constexpr ContrastWords kContrast = {"pas", "mais"};

// Small words a caller puts before a value said again after a correction
// or a restart ("au deuxième enfin non au troisième", "le zéro quatre euh
// le zéro quatre ..."): looked past to find the value.
inline constexpr std::array<std::string_view, 9> kLeadWords = {"le", "la",  "l'", "au", "a",
                                                               "c'", "est", "de", "en"};

}  // namespace corvanel::french::turn
