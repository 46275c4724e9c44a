/*
 * Turns label text into tags, then merges a word-by-word run of tags into entity ranges in a
 * single pass.
 */
#include "platform/ner/bio_tags.h"

namespace corvanel::ner {

std::optional<BioTag> parse_bio_tag(std::string_view label) {
  if (label == "O") return BioTag{};
  // Three characters are the least that leave a type after the dash, so "B-" is refused.
  if (label.size() < 3 || label[1] != '-') return std::nullopt;
  BioTag tag;
  if (label[0] == 'B') {
    tag.kind = BioTag::Kind::kBegin;
  } else if (label[0] == 'I') {
    tag.kind = BioTag::Kind::kInside;
  } else {
    return std::nullopt;
  }
  tag.type = std::string(label.substr(2));
  return tag;
}

std::vector<TaggedRange> decode_bio(const std::vector<const BioTag*>& tags) {
  std::vector<TaggedRange> ranges;
  bool open = false;  // whether ranges.back() may still grow
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const BioTag& tag = *tags[i];
    switch (tag.kind) {
      case BioTag::Kind::kOutside:
        open = false;
        break;
      case BioTag::Kind::kInside:
        // Testing open first also keeps back() off an empty list. B-DATE, I-DATE, I-TIME give DATE
        // over [0, 2) and TIME over [2, 3).
        if (open && ranges.back().type == tag.type) {
          ranges.back().end = i + 1;
          break;
        }
        [[fallthrough]];
      case BioTag::Kind::kBegin:
        ranges.push_back({i, i + 1, tag.type});
        open = true;
        break;
    }
  }
  return ranges;
}

}  // namespace corvanel::ner
