// The analysis of a caller's turn: fillers, markers and repeats, found from
// the word tables of turn_words.h.
#include "platform/french/turn/turn_analysis.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "platform/french/numbers/spoken_numbers.h"
#include "platform/french/turn/turn_words.h"

namespace corvanel::french::turn {
namespace {

using spoken::Token;
using spoken::TokenKind;
using spoken::Tokens;

// The most words of a copy compared for a repeat, and the most tokens
// looked back from a "mais" for its "pas".
constexpr std::size_t kLongestCopy = 8;
constexpr std::size_t kContrastReach = 6;

bool is_separator_sign(const Token& token) { return token.kind == TokenKind::kSign && token.gap; }

// The end of `phrase` (folded words joined by single spaces) said from token
// `i`, separators allowed between its words; 0 when it is not said there.
std::size_t phrase_end(const Tokens& tokens, std::size_t i, std::string_view phrase) {
  std::size_t k = i;
  while (!phrase.empty()) {
    const std::size_t space = phrase.find(' ');
    const std::string_view word = phrase.substr(0, space);
    if (k > i)
      while (k < tokens.size() && is_separator_sign(tokens[k])) ++k;
    if (k >= tokens.size() || tokens[k].kind == TokenKind::kDigits || tokens[k].text != word)
      return 0;
    ++k;
    phrase = space == std::string_view::npos ? std::string_view() : phrase.substr(space + 1);
  }
  return k;
}

// The end of the longest phrase of `phrases` said from `i`, or 0.
template <std::size_t N>
std::size_t longest_phrase_end(const Tokens& tokens, std::size_t i,
                               const std::array<std::string_view, N>& phrases) {
  std::size_t best = 0;
  for (std::string_view phrase : phrases) best = std::max(best, phrase_end(tokens, i, phrase));
  return best;
}

// Whether a word begins a phrase of the turn's tables: most words do not,
// and are passed over after a few comparisons of lengths.
bool begins_a_phrase(std::string_view word) {
  static const std::vector<std::string_view> first_words = [] {
    std::vector<std::string_view> out;
    const auto add = [&](const auto& phrases) {
      for (std::string_view phrase : phrases) {
        const std::string_view first = phrase.substr(0, phrase.find(' '));
        if (std::find(out.begin(), out.end(), first) == out.end()) out.push_back(first);
      }
    };
    add(kLinkingFillers);
    add(kCorrectionMarkers);
    add(kRestartMarkers);
    out.push_back(kContrast.contrast);
    return out;
  }();
  return std::find(first_words.begin(), first_words.end(), word) != first_words.end();
}

// A word that may be part of a value said again: digits, a number word, a
// letter alone.
bool is_value_word(const Tokens& tokens, std::size_t k) {
  const Token& t = tokens[k];
  if (t.kind == TokenKind::kDigits) return true;
  if (t.kind != TokenKind::kWord) return false;
  if (t.text.size() == 1 && t.text[0] >= 'a' && t.text[0] <= 'z') return true;
  return spoken::read_cardinal(tokens, k, {.group = true, .limit = k + 1}).has_value();
}

// Whether the token is a sign between the words of one value ("-").
bool is_joiner(const Token& token) { return token.kind == TokenKind::kSign && token.text == "-"; }

}  // namespace

bool is_lead_word(const Token& token) {
  return token.kind == TokenKind::kWord &&
         std::find(kLeadWords.begin(), kLeadWords.end(), token.text) != kLeadWords.end();
}

void mark_linking_fillers(Tokens& tokens) {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != TokenKind::kWord || !begins_a_phrase(tokens[i].text)) continue;
    const std::size_t end = longest_phrase_end(tokens, i, kLinkingFillers);
    for (std::size_t k = i; k < end; ++k) tokens[k].gap = true;
    if (end > i) i = end - 1;
  }
}

std::vector<Marker> find_markers(const Tokens& tokens) {
  std::vector<Marker> markers;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != TokenKind::kWord || !begins_a_phrase(tokens[i].text)) continue;
    if (const std::size_t end = longest_phrase_end(tokens, i, kRestartMarkers)) {
      markers.push_back({MarkerKind::kRestart, i, end});
      i = end - 1;
      continue;
    }
    if (const std::size_t end = longest_phrase_end(tokens, i, kCorrectionMarkers)) {
      markers.push_back({MarkerKind::kCorrection, i, end});
      i = end - 1;
      continue;
    }
    if (tokens[i].text == kContrast.contrast) {
      const std::size_t floor = markers.empty() ? 0 : markers.back().end;
      for (std::size_t k = i; k > floor && i - k < kContrastReach;) {
        --k;
        if (tokens[k].kind == TokenKind::kWord && tokens[k].text == kContrast.negation) {
          if (k + 1 < i) markers.push_back({MarkerKind::kContrast, i, i + 1, k});
          break;
        }
      }
    }
  }
  return markers;
}

std::vector<TokenSpan> find_repeats(const Tokens& tokens) {
  std::vector<TokenSpan> repeats;
  std::size_t floor = 0;  // the first token a copy may begin at
  for (std::size_t f = 1; f < tokens.size(); ++f) {
    // A filler word after a value word.
    if (!tokens[f].gap || tokens[f].kind != TokenKind::kWord || tokens[f - 1].gap) continue;
    // The value words before it, last first.
    std::array<std::size_t, kLongestCopy> before{};
    std::size_t count = 0;
    for (std::size_t k = f; k > floor && count < kLongestCopy;) {
      --k;
      if (is_joiner(tokens[k])) continue;
      if (!is_value_word(tokens, k)) break;
      before[count++] = k;
    }
    if (count < 2) continue;
    // The words after the gap and the lead words.
    std::size_t s = f;
    while (s < tokens.size() && (tokens[s].gap || is_lead_word(tokens[s]))) ++s;
    for (std::size_t length = count; length >= 2; --length) {
      // The copy before: before[length - 1] .. before[0]; compared word by word.
      std::size_t k = s;
      bool same = true;
      for (std::size_t w = length; w-- > 0;) {
        while (k < tokens.size() && is_joiner(tokens[k])) ++k;
        if (k >= tokens.size() || tokens[k].kind == TokenKind::kSign ||
            tokens[k].text != tokens[before[w]].text) {
          same = false;
          break;
        }
        ++k;
      }
      if (same) {
        repeats.push_back({before[length - 1], s});
        floor = s;
        break;
      }
    }
  }
  return repeats;
}

Tokens without(const Tokens& tokens, const std::vector<TokenSpan>& dropped) {
  std::vector<Token> kept;
  kept.reserve(tokens.size());
  std::size_t d = 0;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    while (d < dropped.size() && dropped[d].end <= k) ++d;
    if (d < dropped.size() && dropped[d].begin <= k) continue;
    kept.push_back(tokens[k]);
  }
  return tokens.with(std::move(kept));
}

}  // namespace corvanel::french::turn
