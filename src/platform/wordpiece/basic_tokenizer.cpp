#include "platform/wordpiece/basic_tokenizer.h"

#include "platform/unicode/icu_text.h"
#include "platform/unicode/unicode.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <stdexcept>

namespace corvanel::wordpiece {

namespace {

// Full Unicode lower-casing (root locale) of one character.
std::u32string lower_char(char32_t c) {
  if (c < 0x80) return std::u32string(1, (c >= U'A' && c <= U'Z') ? c + 32 : c);
  icu::UnicodeString s(static_cast<UChar32>(c));
  s.toLower(icu::Locale::getRoot());
  return unicode::from_icu(s);
}

// Lower-cases a word. The characters come from lower-casing the whole word
// (so that context-dependent mappings such as the final sigma apply); the
// origins come from lower-casing character by character. Both give the same
// length for every mapping in Unicode; should they ever differ, the
// character-by-character result is used.
BasicWord lower_word(const BasicWord& word) {
  BasicWord out;
  bool ascii = true;
  for (char32_t c : word.text) ascii = ascii && c < 0x80;
  if (ascii) {
    out = word;
    for (char32_t& c : out.text)
      if (c >= U'A' && c <= U'Z') c += 32;
    return out;
  }
  for (std::size_t i = 0; i < word.text.size(); ++i) {
    for (char32_t c : lower_char(word.text[i])) out.push(c, word.origin[i], word.origin_end[i]);
  }
  icu::UnicodeString whole = unicode::to_icu(word.text);
  whole.toLower(icu::Locale::getRoot());
  std::u32string whole_text = unicode::from_icu(whole);
  if (whole_text.size() == out.text.size()) out.text = std::move(whole_text);
  return out;
}

const icu::Normalizer2& nfd() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* instance = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || instance == nullptr)
    throw std::runtime_error(std::string("ICU NFD normaliser unavailable: ") + u_errorName(status));
  return *instance;
}

// Canonical decomposition, then removal of non-spacing marks (Mn).
BasicWord strip_accents_word(const BasicWord& word) {
  BasicWord out;
  const icu::Normalizer2& normaliser = nfd();
  for (std::size_t i = 0; i < word.text.size(); ++i) {
    const char32_t c = word.text[i];
    if (c < 0xC0) {  // nothing below U+00C0 decomposes or is a mark
      out.push(c, word.origin[i], word.origin_end[i]);
      continue;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString decomposed =
        normaliser.normalize(icu::UnicodeString(static_cast<UChar32>(c)), status);
    if (U_FAILURE(status))
      throw std::runtime_error(std::string("NFD failed: ") + u_errorName(status));
    for (char32_t d : unicode::from_icu(decomposed)) {
      if (u_charType(static_cast<UChar32>(d)) == U_NON_SPACING_MARK) {
        if (!out.text.empty()) out.origin_end.back() = word.origin_end[i];
        continue;
      }
      out.push(d, word.origin[i], word.origin_end[i]);
    }
  }
  return out;
}

// Cuts a word at whitespace and makes every punctuation character a word of
// its own; appends the pieces to `out`.
void split_punctuation(const BasicWord& word, std::vector<BasicWord>& out) {
  BasicWord current;
  auto flush = [&] {
    if (!current.text.empty()) out.push_back(std::move(current));
    current = BasicWord{};
  };
  for (std::size_t i = 0; i < word.text.size(); ++i) {
    const char32_t c = word.text[i];
    if (is_bert_whitespace(c)) {
      flush();
    } else if (is_bert_punctuation(c)) {
      flush();
      current.push(c, word.origin[i], word.origin_end[i]);
      flush();
    } else {
      current.push(c, word.origin[i], word.origin_end[i]);
    }
  }
  flush();
}

}  // namespace

bool is_bert_whitespace(char32_t c) {
  if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r') return true;
  if (c < 0x80) return false;
  const int8_t type = u_charType(static_cast<UChar32>(c));
  // Zl and Zp are not turned into blanks by cleaning, but they do separate
  // words, as in the reference whitespace split.
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool is_bert_control(char32_t c) {
  if (c == U'\t' || c == U'\n' || c == U'\r') return false;
  if (c >= 0x20 && c < 0x7F) return false;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
      return true;
    default:
      return false;
  }
}

bool is_bert_punctuation(char32_t c) {
  if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
      (c >= 123 && c <= 126))
    return true;
  if (c < 0x80) return false;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
      return true;
    default:
      return false;
  }
}

bool is_cjk_ideograph(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x20000 && c <= 0x2A6DF) || (c >= 0x2A700 && c <= 0x2B73F) ||
         (c >= 0x2B740 && c <= 0x2B81F) || (c >= 0x2B820 && c <= 0x2CEAF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

std::vector<BasicWord> basic_tokenize(std::u32string_view text, const BasicOptions& options) {
  // Cleaning, CJK spacing and the whitespace split in one pass.
  std::vector<BasicWord> raw;
  BasicWord current;
  auto flush = [&] {
    if (!current.text.empty()) raw.push_back(std::move(current));
    current = BasicWord{};
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c == 0 || c == 0xFFFD || is_bert_control(c)) continue;
    if (is_bert_whitespace(c)) {
      flush();
      continue;
    }
    const bool alone = options.tokenize_chinese_chars && is_cjk_ideograph(c);
    if (alone) flush();
    current.push(c, i, i + 1);
    if (alone) flush();
  }
  flush();

  std::vector<BasicWord> words;
  words.reserve(raw.size());
  for (BasicWord& word : raw) {
    if (options.do_lower_case) word = lower_word(word);
    if (options.strip_accents) word = strip_accents_word(word);
    split_punctuation(word, words);
  }
  return words;
}

}  // namespace corvanel::wordpiece
