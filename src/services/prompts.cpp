// French number words and the dispatch of the spoken renderings.
#include "services/prompts.h"

#include <stdexcept>
#include <string>

#include "platform/french/numbers/number_words.h"
#include "platform/french/numbers/number_writer.h"
#include "platform/unicode/unicode.h"

namespace corvanel {

namespace {

using frenchwords::kUnites;
using frenchwords::kZero;

// time_rendering returns this as its result when no clock time matches, so callers receive a
// sentence to speak, not an exception.
constexpr std::string_view kTimeMessage = "The request time format is incorrect.";

}  // namespace

// Fills the table in ascending order, because an entry from 100 up is built from the finished
// entry of its last two digits: 342 is kUnites[3], a hyphen, kCent, a blank, then entry 42. The
// const methods only read the table afterwards, which is what lets threads share a converter.
NumberToWordsConverter::NumberToWordsConverter() {
  below_thousand_[0] = std::string(kZero);
  for (int n = 1; n < 100; ++n) below_thousand_[n] = frenchwords::words_below_hundred(n);
  for (int n = 100; n < 1000; ++n) {
    const int hundreds = n / 100;
    const int rest = n % 100;
    std::string out(frenchwords::kCent);
    if (hundreds != 1) out = std::string(kUnites[hundreds]) + "-" + out;
    // Entry 0 holds "zéro", so an exact hundred must skip it or 300 would end in "zéro".
    if (rest != 0) {
      out += ' ';
      out += below_thousand_[rest];
    }
    below_thousand_[n] = std::move(out);
  }
}

std::string NumberToWordsConverter::nombre_en_lettres(long long number) const {
  // The table reaches 999, but this method's contract stops at 99.
  if (number < 0 || number > 99) {
    throw std::out_of_range("nombre_en_lettres takes 0 to 99, not " + std::to_string(number));
  }
  return number == 0 ? std::string() : below_thousand_[number];
}

// `value` must stay below 1 000 000 to keep `thousands` a valid index. A value of 0 would append
// "zéro", so words_of_digits skips groups of zeros after the first.
void NumberToWordsConverter::append_below_million(std::string& out, unsigned value) const {
  const unsigned thousands = value / 1000;
  const unsigned rest = value % 1000;
  if (thousands != 0) {
    // One thousand is kMille alone, without a count: 1007 reads kMille and entry 7, while 21007
    // puts entry 21 in front.
    if (thousands != 1) {
      out += below_thousand_[thousands];
      out += ' ';
    }
    out += frenchwords::kMille;
    if (rest == 0) return;
    out += ' ';
  }
  out += below_thousand_[rest];
}

// n = m * 10^6 + r reads as the head of m ("un million" or "{m} millions")
// and the words of r when r is not 0; the head of m applies the same rule
// again, so the digits are taken six at a time from the left without
// recursion: after each group the words so far become the count of millions.
std::string NumberToWordsConverter::words_of_digits(std::string_view digits) const {
  // Dropping leading zeros makes the first group non-zero, so the first pass of the loop below
  // always writes something, and `out.empty()` can then stand for "first group".
  size_t first = 0;
  while (first < digits.size() && digits[first] == '0') ++first;
  digits.remove_prefix(first);
  if (digits.empty()) return std::string(kZero);

  std::string out;
  out.reserve(digits.size() * 12);
  // The short group comes first so that all later ones have six digits: 8 digits split as 2 and 6,
  // 13 as 1, 6 and 6.
  size_t group_end = digits.size() % 6;
  if (group_end == 0) group_end = 6;
  size_t pos = 0;
  bool count_is_one = false;  // the value read so far is exactly 1
  while (pos < digits.size()) {
    unsigned group = 0;
    for (; pos < group_end; ++pos) group = group * 10 + static_cast<unsigned>(digits[pos] - '0');
    if (out.empty()) {
      append_below_million(out, group);
      count_is_one = group == 1;
    } else {
      out += ' ';
      out += frenchwords::kMillion;
      // The plural depends on the whole count read so far, not on the last group. For 10^12 the
      // groups are 1, 0 and 0: the second pass adds a singular million to the count of one, the
      // third a plural, giving "un million millions".
      if (!count_is_one) out += 's';  // "un million" is already written
      if (group != 0) {
        out += ' ';
        append_below_million(out, group);
      }
      count_is_one = false;
    }
    group_end += 6;
  }
  return out;
}

// The narrowing cast is exact only for "0" to "9", so callers must pass digits already checked.
std::string NumberToWordsConverter::words_of_digits(std::u32string_view digits) const {
  std::string ascii(digits.size(), '0');
  for (size_t i = 0; i < digits.size(); ++i) ascii[i] = static_cast<char>(digits[i]);
  return words_of_digits(std::string_view(ascii));
}

std::string NumberToWordsConverter::convertir_nombre_en_lettres(const std::string& digits) const {
  if (digits.empty()) throw std::invalid_argument("convertir_nombre_en_lettres: empty digit run");
  // Signs, blanks and digits of other scripts are refused here, since words_of_digits subtracts
  // '0' without checking.
  for (char c : digits) {
    if (!unicode::is_ascii_digit(c)) {
      throw std::invalid_argument("convertir_nombre_en_lettres: '" + digits +
                                  "' is not a run of decimal digits");
    }
  }
  return words_of_digits(std::string_view(digits));
}

std::vector<NumberToWordsConverter::DigitRun> NumberToWordsConverter::digit_runs(
    std::u32string_view text) {
  std::vector<DigitRun> runs;
  size_t i = 0;
  while (i < text.size()) {
    if (!unicode::is_ascii_digit(text[i])) {
      ++i;
      continue;
    }
    const size_t begin = i;
    while (i < text.size() && unicode::is_ascii_digit(text[i])) ++i;
    // The run is already as long as it can be, so one neighbour on each side decides: "A320" gives
    // no run, while "12,50" gives [0, 2) and [3, 5).
    const bool free_before = begin == 0 || !unicode::is_word_char(text[begin - 1]);
    const bool free_after = i == text.size() || !unicode::is_word_char(text[i]);
    if (free_before && free_after) runs.push_back({begin, i});
  }
  return runs;
}

// "14h" -> "quatorze heures", "00:05:59" -> "minuit cinq". Seconds are never
// spoken and no range is checked: "25:70" reads "vingt-cinq heures soixante-dix".
std::string NumberToWordsConverter::convertir_heure_en_lettres(std::string_view heure) const {
  std::string text(heure);
  for (char& c : text) {
    if (c == 'h') c = ':';
  }
  std::vector<std::string_view> parts;
  auto split = [&parts](std::string_view s) {
    parts.clear();
    size_t start = 0;
    for (;;) {
      const size_t colon = s.find(':', start);
      parts.push_back(s.substr(start, colon == std::string_view::npos ? colon : colon - start));
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
  };
  split(text);
  // Completes the value to three parts: "14h" has become "14:" with an empty second part and turns
  // into "14:00:00"; "14:30" turns into "14:30:00".
  if (parts.size() == 2) text += parts[1].empty() ? "00:00" : ":00";
  // Appending may move the buffer that the views in `parts` point into, so they must be taken
  // again.
  split(text);
  auto all_digits = [](std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
      if (!unicode::is_ascii_digit(c)) return false;
    }
    return true;
  };
  // The fallback returns the rewritten text, with each "h" turned into ":" and any zeros appended,
  // not the argument as given.
  if (parts.size() != 3 || !all_digits(parts[0]) || !all_digits(parts[1]) ||
      !all_digits(parts[2])) {
    return text;
  }
  std::string hours(parts[0]);
  // For "00" the search gives npos, which the minimum turns into the full length, leaving the
  // empty text that means midnight below. "01" becomes "1", which selects the singular "heure".
  hours.erase(0, std::min(hours.find_first_not_of('0'), hours.size()));
  std::string minutes(parts[1]);
  minutes.erase(0, std::min(minutes.find_first_not_of('0'), minutes.size()));

  std::string out;
  if (hours.empty()) {
    out = "minuit";
  } else if (hours == "12") {
    out = "midi";
  } else {
    out = words_of_digits(std::string_view(hours));
    out += hours == "1" ? " heure" : " heures";
  }
  // Minutes of "00" are empty by now and go unspoken: "14:00" gives only the hours.
  if (!minutes.empty()) {
    out += ' ';
    out += words_of_digits(std::string_view(minutes));
  }
  return out;
}

// The first clock time of the text, scanning from the left and trying at each
// position "hh:mm:ss", "hh:mm", "hhhmm" and "hhh" in that order; every number
// has exactly two digits "0" to "9" and nothing is required around the match.
std::string NumberToWordsConverter::time_rendering(std::u32string_view text) const {
  auto digit_at = [&text](size_t i) { return i < text.size() && unicode::is_ascii_digit(text[i]); };
  auto char_at = [&text](size_t i, char32_t c) { return i < text.size() && text[i] == c; };
  // The shortest form, "hhh", takes three characters, so later starts cannot match.
  for (size_t i = 0; i + 3 <= text.size(); ++i) {
    if (!digit_at(i) || !digit_at(i + 1)) continue;
    size_t length = 0;
    if (char_at(i + 2, U':') && digit_at(i + 3) && digit_at(i + 4)) {
      // An incomplete tail is left out, not rejected: "12:34:5" matches as "12:34", and "14h3" as
      // "14h".
      length = char_at(i + 5, U':') && digit_at(i + 6) && digit_at(i + 7) ? 8 : 5;
    } else if (char_at(i + 2, U'h')) {
      length = digit_at(i + 3) && digit_at(i + 4) ? 5 : 3;
    }
    if (length != 0) {
      return convertir_heure_en_lettres(unicode::to_utf8(text.substr(i, length)));
    }
  }
  return std::string(kTimeMessage);
}

// Plain function pointers suffice because the lambdas capture nothing; `type` is passed along so
// that the four digit renderings can share one method and choose their group size.
struct NumberToWordsConverter::Rendering {
  std::string_view type;
  std::string (*render)(const NumberToWordsConverter& self, std::u32string_view text,
                        std::string_view type);
};

// The table is static, so the returned pointer stays valid after the call; null means the type is
// unknown.
const NumberToWordsConverter::Rendering* NumberToWordsConverter::find_rendering(
    std::string_view type) {
  using Self = NumberToWordsConverter;
  using Text = std::u32string_view;
  using Type = std::string_view;
  // The rendering types, in the order callers know them. "amont" keeps its
  // spelling on purpose: callers send it.
  static constexpr std::array<Rendering, 11> kRenderings{{
      {"phone", [](const Self& c, Text t, Type) { return c.phone_rendering(t); }},
      {"time", [](const Self& c, Text t, Type) { return c.time_rendering(t); }},
      {"text", [](const Self& c, Text t, Type) { return c.text_rendering(t); }},
      {"mail", [](const Self&, Text t, Type) { return email_to_pronunciation(t); }},
      {"amont", [](const Self& c, Text t, Type) { return c.montant_en_lettres(t); }},
      {"digits_1", [](const Self& c, Text t, Type ty) { return c.digits(t, ty); }},
      {"digits_2", [](const Self& c, Text t, Type ty) { return c.digits(t, ty); }},
      {"digits_3", [](const Self& c, Text t, Type ty) { return c.digits(t, ty); }},
      {"digits", [](const Self& c, Text t, Type ty) { return c.digits(t, ty); }},
      {"spell", [](const Self&, Text t, Type) { return spell(t); }},
      {"code", [](const Self& c, Text t, Type) { return c.code_transformer(t); }},
  }};
  for (const Rendering& rendering : kRenderings)
    if (rendering.type == type) return &rendering;
  return nullptr;
}

bool NumberToWordsConverter::is_rendering_type(std::string_view type) {
  return find_rendering(type) != nullptr;
}

std::string NumberToWordsConverter::convertir_texte(const std::string& text,
                                                    const std::string& type) const {
  // Decoding first makes every index a code point, so "é" counts as one character when spelled and
  // no rendering cuts a UTF-8 sequence.
  const std::u32string chars = unicode::to_u32(text);
  if (const Rendering* rendering = find_rendering(type))
    return rendering->render(*this, chars, type);
  return text_rendering(chars);
}

}  // namespace corvanel
