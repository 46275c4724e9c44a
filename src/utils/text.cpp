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

std::vector<std::size_t> clean_text_kept(std::u32string_view input) {
  // 1 and 2: drop punctuation and symbols, then ".", ",", "(" and ")".
  std::u32string s;
  std::vector<std::size_t> kept;
  s.reserve(input.size());
  kept.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char32_t c = input[i];
    if (!kept_by_first_step(c)) continue;
    if (c == U'.' || c == U',' || c == U'(' || c == U')') continue;
    s.push_back(c);
    kept.push_back(i);
  }

  // 3: one leading phrase, with the whitespace around it.
  size_t start = 0;
  while (start < s.size() && unicode::is_whitespace(s[start])) ++start;
  size_t from = 0;
  for (std::u32string_view entry : kLeadingPhrases) {
    const size_t length = match_phrase(s, start, entry);
    if (length == 0) continue;
    size_t end = start + length;
    while (end < s.size() && unicode::is_whitespace(s[end])) ++end;
    from = end;
    break;
  }

  // 4: everything up to the first word character.
  while (from < s.size() && !unicode::is_word_char(s[from])) ++from;

  // 5: trim (the start is a word character already); the caller lower-cases.
  size_t to = s.size();
  while (to > from && unicode::is_whitespace(s[to - 1])) --to;
  return std::vector<std::size_t>(kept.begin() + static_cast<std::ptrdiff_t>(from),
                                  kept.begin() + static_cast<std::ptrdiff_t>(to));
}

std::string clean_text(const std::string& text) {
  const std::u32string input = unicode::to_u32(text);
  std::u32string kept;
  for (const std::size_t i : clean_text_kept(input)) kept.push_back(input[i]);
  return unicode::to_utf8(unicode::to_lower(kept));
}

}  // namespace corvanel
