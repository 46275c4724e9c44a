#pragma once
// Utterance normalisation for the intent classifiers and the out-of-context
// detector.
#include <string>

namespace corvanel {

// The normalised form of a transcribed utterance: punctuation and symbols
// removed (apostrophe, "*", "+", "-", "/", ":", ";" and digits stay), one
// leading filler or politeness phrase removed ("bonjour", "euh", "je
// voudrais", ...), leading non-word characters removed, the ends trimmed and
// the whole lower-cased. Pure, thread-safe, never throws on UTF-8 input
// (ill-formed bytes read as U+FFFD and are removed as symbols).
std::string clean_text(const std::string& text);

}  // namespace corvanel
