// BIO tags and their decoding; cutting word pieces into model windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ner/bio_tags.h"
#include "platform/ner/word_windows.h"

namespace corvanel::ner {
namespace {

TEST(BioTags, Parse) {
  struct Case {
    const char* what;
    std::string label;
    std::optional<BioTag> tag;
  };
  using K = BioTag::Kind;
  // The type is whatever follows the first hyphen, so "B-NUM-TEL" gives NUM-TEL, and it may not be
  // empty.
  const std::vector<Case> cases = {
      {"outside", "O", BioTag{K::kOutside, ""}},
      {"begin", "B-DATE", BioTag{K::kBegin, "DATE"}},
      {"inside, one-letter type", "I-X", BioTag{K::kInside, "X"}},
      {"type with a hyphen", "B-NUM-TEL", BioTag{K::kBegin, "NUM-TEL"}},
      {"empty type", "B-", std::nullopt},
      {"unknown prefix", "L-DATE", std::nullopt},
      {"bare type", "DATE", std::nullopt},
      {"lower-case o", "o", std::nullopt},
      {"underscore", "B_DATE", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_bio_tag(c.label), c.tag) << c.what;
}

TEST(BioTags, Decode) {
  struct Case {
    const char* what;
    std::vector<std::string> labels;
    std::vector<TaggedRange> ranges;
  };
  // Ranges count words and exclude their end: in O, B-DATE, I-DATE, O the entity is {1, 3}, words
  // 1 and 2. An inside tag extends an entity only if it directly follows one of the same type.
  // Otherwise it acts as a begin, so B-LOC, I-DATE, I-DATE gives {0, 1} and {1, 3}.
  const std::vector<Case> cases = {
      {"begin then inside", {"O", "B-DATE", "I-DATE", "O"}, {{1, 3, "DATE"}}},
      {"inside at the start opens an entity", {"I-DATE", "I-DATE"}, {{0, 2, "DATE"}}},
      {"inside after outside opens a new one",
       {"B-DATE", "O", "I-DATE"},
       {{0, 1, "DATE"}, {2, 3, "DATE"}}},
      {"inside of another type opens a new one",
       {"B-LOC", "I-DATE", "I-DATE"},
       {{0, 1, "LOC"}, {1, 3, "DATE"}}},
      {"begin after begin of the same type",
       {"B-DATE", "B-DATE", "I-DATE"},
       {{0, 1, "DATE"}, {1, 3, "DATE"}}},
      {"entity running to the end", {"O", "B-TIME", "I-TIME"}, {{1, 3, "TIME"}}},
      {"nothing but outside", {"O", "O"}, {}},
      {"no word", {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<BioTag> tags;
    // The result is dereferenced unchecked, so the labels in this table must all parse.
    for (const std::string& label : c.labels) tags.push_back(*parse_bio_tag(label));
    std::vector<const BioTag*> pointers;
    // Addresses are taken only once tags is complete, because a growing vector may move its
    // elements and leave earlier pointers dangling.
    for (const BioTag& tag : tags) pointers.push_back(&tag);
    EXPECT_EQ(decode_bio(pointers), c.ranges) << c.what;
  }
}

TEST(WordWindows, WholeWordsPackedFromTheLeft) {
  struct Case {
    const char* what;
    std::vector<std::size_t> word_pieces;
    std::size_t capacity;
    std::vector<PieceWindow> windows;
  };
  // Windows are ranges of pieces, not of words, with the end excluded. For {1, 8, 1} and capacity
  // 3, the long word does not fit beside the first, so that window closes at 1. The long word then
  // fills [1,4) and [4,7), and its last two pieces share [7,10) with the final word.
  const std::vector<Case> cases = {
      {"no word", {}, 6, {}},
      {"fits in one", {1, 1, 1}, 6, {{0, 3}}},
      {"exactly full", {1, 1, 1, 1, 1, 1}, 6, {{0, 6}}},
      {"one piece too many", {1, 1, 1, 1, 1, 1, 1}, 6, {{0, 6}, {6, 7}}},
      {"a word that does not fit moves whole", {1, 1, 1, 1, 1, 2}, 6, {{0, 5}, {5, 7}}},
      {"several multi-piece words", {3, 2, 2}, 6, {{0, 5}, {5, 7}}},
      {"two full windows", {6, 6}, 6, {{0, 6}, {6, 12}}},
      {"a word longer than a window is cut", {8}, 3, {{0, 3}, {3, 6}, {6, 8}}},
      {"its rest is shared with the next words", {1, 8, 1}, 3, {{0, 1}, {1, 4}, {4, 7}, {7, 10}}},
      {"capacity one", {1, 2, 1}, 1, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plan_windows(c.word_pieces, c.capacity), c.windows) << c.what;
  }
}

}  // namespace
}  // namespace corvanel::ner
