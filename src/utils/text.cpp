#include "utils/text.h"

#include <array>
#include <string_view>

#include "platform/unicode/unicode.h"

namespace corvanel {

namespace {

// Leading filler and politeness phrases, tried in this order; the first that
// matches at the start of the utterance is removed. An entry ending in "+"
// stands for its text with the last letter repeated one or more times
// ("euh+": "euh", "euhh", ...). Where one entry can match the beginning of
// what another matches, the longer stands first.
//
// "jaimerais savoir si" is the phrase "j’aimerais savoir si" as it arrives
// here: the typographic apostrophe is removed with the other punctuation
// before phrases are looked for, so the phrase is listed without it.
constexpr std::array<std::u32string_view, 34> kLeadingPhrases = {
    U"je vous appelle pour",
    U"je vous contacte pour",
    U"je voudrais vous parler de",
    U"je voulais savoir si",
    U"je voulais avoir des infos sur",
    U"je viens vers vous pour",
    U"je vous écris concernant",
    U"je veux",
    U"je voudrais",
    U"je souhaiterais",
    U"je souhaite",
    U"j'aimerais",
    U"en fait",
    U"bonjour",
    U"bah+",
    U"ah bah",
    U"euh+",
    U"bah",
    U"alors+",
    U"ben+",
    U"hmm+",
    U"voyons voir",
    U"c'est pour",
    U"c'est par rapport",
    U"je pense que",
    U"je crois que",
    U"jaimerais savoir si",
    U"il me semble que",
    U"je ne suis pas sûr mais",
    U"c'est à propos de",
    U"c'est au sujet de",
    U"je vous appelle concernant",
    U"par rapport à",
    U"ça concerne",
};

bool same_folded(char32_t a, char32_t b) {
  return a == b || unicode::fold_case(a) == unicode::fold_case(b);
}

// Length of the match of `entry` at `text[pos]`, ignoring case, or 0.
size_t match_phrase(std::u32string_view text, size_t pos, std::u32string_view entry) {
  const bool repeated = !entry.empty() && entry.back() == U'+';
  if (repeated) entry.remove_suffix(1);
  if (pos + entry.size() > text.size()) return 0;
  for (size_t i = 0; i < entry.size(); ++i) {
    if (!same_folded(text[pos + i], entry[i])) return 0;
  }
  size_t end = pos + entry.size();
  if (repeated) {
    while (end < text.size() && same_folded(text[end], entry.back())) ++end;
  }
  return end - pos;
}

// Kept by the first step: word characters, whitespace and U+0027 to U+003B
// ("'", "(", ")", "*", "+", ",", "-", ".", "/", "0"-"9", ":", ";").
bool kept_by_first_step(char32_t c) {
  return (c >= 0x27 && c <= 0x3B) || unicode::is_word_char(c) || unicode::is_whitespace(c);
}

}  // namespace

std::string clean_text(const std::string& text) {
  const std::u32string input = unicode::to_u32(text);

  // 1 and 2: drop punctuation and symbols, then ".", ",", "(" and ")".
  std::u32string s;
  s.reserve(input.size());
  for (char32_t c : input) {
    if (!kept_by_first_step(c)) continue;
    if (c == U'.' || c == U',' || c == U'(' || c == U')') continue;
    s.push_back(c);
  }

  // 3: one leading phrase, with the whitespace around it.
  size_t start = 0;
  while (start < s.size() && unicode::is_whitespace(s[start])) ++start;
  for (std::u32string_view entry : kLeadingPhrases) {
    const size_t length = match_phrase(s, start, entry);
    if (length == 0) continue;
    size_t end = start + length;
    while (end < s.size() && unicode::is_whitespace(s[end])) ++end;
    s.erase(0, end);
    break;
  }

  // 4: everything up to the first word character.
  size_t first_word = 0;
  while (first_word < s.size() && !unicode::is_word_char(s[first_word])) ++first_word;
  s.erase(0, first_word);

  // 5: trim and lower-case.
  return unicode::to_utf8(unicode::to_lower(unicode::trim(s)));
}

}  // namespace corvanel
