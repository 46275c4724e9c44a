/*
 * Compiles a text pattern once and matches whole texts against it.
 */
#include "http/record_spec.h"

#include "platform/regex/regex.h"
#include "platform/unicode/utf8.h"

namespace corvanel::http {

TextPattern::TextPattern(std::string text) : text_(std::move(text)) {
  // Copies of the pattern share this one compiled expression.
  if (!text_.empty()) compiled_ = std::make_shared<const regex::Regex>(std::string_view(text_));
}

bool TextPattern::matches(std::string_view utf8) const {
  return !compiled_ || compiled_->full_match(unicode::to_u32(utf8));
}

}  // namespace corvanel::http
