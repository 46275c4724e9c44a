#pragma once
// The first stage of BERT tokenisation: text cleaning, spacing of CJK
// ideographs, splitting at whitespace and punctuation, optional lower-casing
// and accent stripping. Every character of the result remembers which input
// code point it came from, so that word pieces can be mapped back to spans of
// the input.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::wordpiece {

struct BasicOptions {
  bool do_lower_case = true;
  bool strip_accents = true;  // already resolved against do_lower_case
  bool tokenize_chinese_chars = true;
};

// One word of the basic tokenisation. Invariant: origin and origin_end have
// text.size() elements; text[i] came from the input code points
// [origin[i], origin_end[i]) (both non-decreasing). A character's range
// also covers the accents that stripping removed after it.
struct BasicWord {
  std::u32string text;
  std::vector<std::size_t> origin;
  std::vector<std::size_t> origin_end;

  void push(char32_t c, std::size_t start, std::size_t end) {
    text.push_back(c);
    origin.push_back(start);
    origin_end.push_back(end);
  }
};

// Splits `text` (code points) into words. Pure function, thread-safe.
std::vector<BasicWord> basic_tokenize(std::u32string_view text, const BasicOptions& options);

// Character classes of BERT's basic tokenisation.
bool is_bert_whitespace(char32_t c);   // splits words
bool is_bert_control(char32_t c);      // dropped (categories C*, not \t\n\r)
bool is_bert_punctuation(char32_t c);  // ASCII symbol ranges and P*
bool is_cjk_ideograph(char32_t c);     // CJK Unified/Compatibility blocks

}  // namespace corvanel::wordpiece
