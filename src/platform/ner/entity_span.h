#pragma once
// The unit every component of a named-entity pipeline produces: one entity
// found in a text. Offsets count code points of the text as
// unicode::to_u32 decodes it (the one UTF-8 codec of the service), so they
// agree with the offsets of every other text component.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/unicode/utf8.h"

namespace corvanel::ner {

struct EntitySpan {
  std::size_t start = 0;  // first code point
  std::size_t end = 0;    // one past the last code point (exclusive)
  std::string label;      // e.g. "DATE"
  std::string text;       // UTF-8 of the code points [start, end)

  bool operator==(const EntitySpan&) const = default;
};

// The span [start, end) of `text` under `label`, its text filled in.
// Requires start <= end <= text.size().
inline EntitySpan make_span(std::u32string_view text, std::size_t start, std::size_t end,
                            std::string label) {
  return {start, end, std::move(label), unicode::to_utf8(text.substr(start, end - start))};
}

// Whether two half-open spans share at least one code point.
inline bool overlaps(const EntitySpan& a, const EntitySpan& b) {
  return a.start < b.end && b.start < a.end;
}

}  // namespace corvanel::ner
