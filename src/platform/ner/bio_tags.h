#pragma once
// BIO tags of a token classifier and their decoding into entity ranges.
//
// A tag is "O" (outside every entity), "B-{type}" (first word of an
// entity) or "I-{type}" (a following word), the type non-empty: "B-DATE",
// "I-TIME". Decoding runs over the words in text order:
//   - "B-x" always starts a new entity of type x;
//   - "I-x" continues the entity just before when it has type x and
//     nothing came between; after "O", at the start, or after an entity
//     of another type it starts a new entity of type x (so a model that
//     forgets a "B-" still yields its entity);
//   - "O" ends the current entity.
// Pure functions, thread-safe.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::ner {

struct BioTag {
  enum class Kind { kOutside, kBegin, kInside };
  Kind kind = Kind::kOutside;
  std::string type;  // empty for kOutside

  bool operator==(const BioTag&) const = default;
};

// The tag written as `label`, or nullopt when it is none of the forms above.
std::optional<BioTag> parse_bio_tag(std::string_view label);

// An entity over the words [first, end) (word indexes, end exclusive).
struct TaggedRange {
  std::size_t first = 0;
  std::size_t end = 0;
  std::string type;

  bool operator==(const TaggedRange&) const = default;
};

// The entities that one tag per word describes, in word order. `tags[i]`
// points to the tag of word i (never null).
std::vector<TaggedRange> decode_bio(const std::vector<const BioTag*>& tags);

}  // namespace corvanel::ner
