#pragma once
// Utterance normalisation for the intent classifiers and the out-of-context
// detector.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

// The normalised form of a transcribed utterance: punctuation and symbols
// removed (apostrophe, "*", "+", "-", "/", ":", ";" and digits stay), one
// leading filler or politeness phrase removed ("bonjour", "euh", "je
// voudrais", ...), leading non-word characters removed, the ends trimmed and
// the whole lower-cased. Pure, thread-safe, never throws on UTF-8 input
// (ill-formed bytes read as U+FFFD and are removed as symbols).
std::string clean_text(const std::string& text);

// The code points of `text` that clean_text keeps, as indices into `text`
// in increasing order: clean_text is the lower-casing of exactly these. A
// caller that found spans in the text before normalisation finds them so
// in the normalised text. Linear in the text.
std::vector<std::size_t> clean_text_kept(std::u32string_view text);

}  // namespace corvanel
