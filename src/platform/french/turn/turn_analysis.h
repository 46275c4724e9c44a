#pragma once
// The analysis of a caller's turn, made once before values, dates and clock
// times are read in it: what the caller said around the values, not the
// values themselves. The words come from turn_words.h.
//
//   fillers     the linking fillers of kLinkingFillers ("donc", "du coup",
//               "voilà") become gaps, as spoken::kFillers are: a value goes
//               on across them ("zéro sept, euh, donc, vingt-huit ...")
//   markers     where the caller takes back what they said: a correction
//               ("non pardon", "enfin non", "je veux dire", "plutôt",
//               "attendez" ...), a restart ("je recommence", "je
//               reprends"), or the "mais" of "pas X mais Y" (with where
//               its "pas" is)
//   repeats     a value begun, then said again from its first word after a
//               filler ("zéro sept vingt-huit euh zéro sept vingt-huit
//               quinze ..."): the first, unfinished copy
//
// What a marker replaces depends on the values around it, which only the
// readers know: they decide, and leave words out with `without`.
//
// Pure functions; thread-safe. Linear in the turn: each position is looked
// at a bounded number of times.
#include <cstddef>
#include <vector>

#include "platform/french/numbers/spoken_text.h"

namespace corvanel::french::turn {

// Marks the words of kLinkingFillers in `tokens` as gaps (Token::gap).
void mark_linking_fillers(spoken::Tokens& tokens);

enum class MarkerKind { kCorrection, kRestart, kContrast };

// A marker over the tokens [begin, end). For kContrast, `begin` and `end`
// cover "mais" and `negation` is where its "pas" lies (before it).
struct Marker {
  MarkerKind kind;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t negation = 0;
};

// The markers of the turn, in order; they never overlap. A restart
// phrase that is also a correction phrase ("je recommence") is a restart.
std::vector<Marker> find_markers(const spoken::Tokens& tokens);

// Tokens [begin, end) of a turn.
struct TokenSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The first copies of values said again after a filler (and maybe a lead
// word of kLeadWords): each span runs from the first copy's first word to
// the second copy's first word, in order, never overlapping. Copies of two
// words or more of digits, number words or letters.
std::vector<TokenSpan> find_repeats(const spoken::Tokens& tokens);

// `tokens` without those of `dropped` (in order, not overlapping); the
// tokens kept keep their offsets in the text.
spoken::Tokens without(const spoken::Tokens& tokens, const std::vector<TokenSpan>& dropped);

// Whether the token is one of kLeadWords.
bool is_lead_word(const spoken::Token& token);

}  // namespace corvanel::french::turn
