// The UTF-8 codec: decoding policy on ill-formed input, validity, repair
// and encoding.
#include "platform/unicode/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanel::unicode {
namespace {

struct Case {
  std::string what;
  std::string bytes;
  std::u32string decoded;
};

const std::u32string kR(1, kReplacementCharacter);

// One U+FFFD per maximal subpart of an ill-formed sequence.
const std::vector<Case>& malformed() {
  static const std::vector<Case> cases = {
      {"stray continuation byte",
       "a\x80"
       "b",
       U"a" + kR + U"b"},
      {"two stray continuation bytes", "\x80\xBF", kR + kR},
      {"byte never used in UTF-8", "\xFF", kR},
      {"C0/C1 leads are always overlong", "\xC0\xAF", kR + kR},
      {"overlong three-byte slash", "\xE0\x80\xAF", kR + kR + kR},
      {"overlong four-byte slash", "\xF0\x80\x80\xAF", kR + kR + kR + kR},
      {"encoded high surrogate", "\xED\xA0\x80", kR + kR + kR},
      {"encoded low surrogate", "\xED\xBF\xBF", kR + kR + kR},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kR + kR + kR + kR},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", kR + kR + kR + kR + kR},
      {"truncated two-byte sequence at the end", "a\xC3", U"a" + kR},
      {"truncated three-byte sequence before text",
       "\xE2\x82"
       "cd",
       kR + U"cd"},
      {"truncated four-byte sequence before a space", "\xF0\x9F\x98 x", kR + U" x"},
      {"truncated sequence followed by a new lead", "\xE2\x82\xC3\xA9", kR + U"é"},
      {"lead followed by ASCII",
       "\xC3"
       "A",
       kR + U"A"},
  };
  return cases;
}

TEST(Utf8Codec, IllFormedSequencesDecodeToOneReplacementPerMaximalSubpart) {
  for (const Case& c : malformed()) {
    EXPECT_EQ(to_u32(c.bytes), c.decoded) << c.what;
    EXPECT_FALSE(is_valid_utf8(c.bytes)) << c.what;
    // Repair keeps the same reading: decoding the repaired bytes gives the
    // same code points, and the result is valid.
    const std::string repaired = repair_utf8(c.bytes);
    EXPECT_TRUE(is_valid_utf8(repaired)) << c.what;
    EXPECT_EQ(to_u32(repaired), c.decoded) << c.what;
  }
}

TEST(Utf8Codec, WellFormedTextRoundTripsAtEveryLength) {
  const std::vector<std::string> texts = {
      "",
      "a",
      "é",
      "€",
      "𝄞",
      "aé€𝄞\u00a0ß",
      "\u007f\u0080\u07ff\u0800\uffff\U00010000\U0010ffff",
      "\xEF\xBF\xBD",  // a real U+FFFD is valid text
  };
  for (const std::string& text : texts) {
    EXPECT_TRUE(is_valid_utf8(text)) << text;
    EXPECT_EQ(to_utf8(to_u32(text)), text) << text;
    EXPECT_EQ(repair_utf8(text), text) << text;
  }
  EXPECT_EQ(to_u32("aé€𝄞"), U"aé€𝄞");
}

TEST(Utf8Codec, StepsReportLengthAndValidity) {
  struct Step {
    std::string bytes;
    char32_t code_point;
    std::size_t length;
    bool valid;
  };
  const std::vector<Step> steps = {
      {"A", U'A', 1, true},
      {"é!", U'é', 2, true},
      {"€", U'€', 3, true},
      {"𝄞", U'𝄞', 4, true},
      {"\xE2\x82!", kReplacementCharacter, 2, false},
      {"\xED\xA0\x80", kReplacementCharacter, 1, false},
      {"\x80", kReplacementCharacter, 1, false},
  };
  for (const Step& s : steps) {
    const Utf8Step got = decode_utf8_at(s.bytes, 0);
    EXPECT_EQ(got.code_point, s.code_point) << s.bytes;
    EXPECT_EQ(got.length, s.length) << s.bytes;
    EXPECT_EQ(got.valid, s.valid) << s.bytes;
  }
}

TEST(Utf8Codec, EncodingReplacesWhatIsNotAScalarValue) {
  EXPECT_EQ(to_utf8(std::u32string(1, char32_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(to_utf8(std::u32string(1, char32_t(0xDFFF))), "\xEF\xBF\xBD");
  EXPECT_EQ(to_utf8(std::u32string(1, char32_t(0x110000))), "\xEF\xBF\xBD");
}

// Character boundaries: a sequence of each length between ASCII letters,
// cut at every position. Inside a sequence the cut moves back to its lead
// (or on past its last byte); on a boundary it stays.
struct BoundaryCase {
  std::string what;
  std::string text;   // "a" + one sequence + "b"
  std::size_t lead;   // where the sequence starts
  std::size_t after;  // where the next character starts
};

const std::vector<BoundaryCase>& boundary_cases() {
  static const std::vector<BoundaryCase> cases = {
      {"two-byte sequence",
       "a\xC3\xA9"
       "b",
       1, 3},
      {"three-byte sequence",
       "a\xE2\x82\xAC"
       "b",
       1, 4},
      {"four-byte sequence",
       "a\xF0\x9F\x98\x80"
       "b",
       1, 5},
  };
  return cases;
}

TEST(Utf8Boundary, CutsInsideASequenceMoveToItsEdges) {
  for (const BoundaryCase& c : boundary_cases()) {
    for (std::size_t pos = 0; pos <= c.text.size(); ++pos) {
      const bool inside = pos > c.lead && pos < c.after;
      SCOPED_TRACE(c.what + " cut at " + std::to_string(pos));
      EXPECT_EQ(boundary_at_or_before(c.text, pos), inside ? c.lead : pos);
      EXPECT_EQ(boundary_at_or_after(c.text, pos), inside ? c.after : pos);
      const std::string_view prefix = utf8_prefix(c.text, pos);
      EXPECT_EQ(prefix.size(), inside ? c.lead : pos);
      EXPECT_TRUE(is_valid_utf8(prefix));
    }
  }
}

TEST(Utf8Boundary, PositionsBeyondTheEndReadAsTheEnd) {
  const std::string text = "a\xC3\xA9";
  EXPECT_EQ(boundary_at_or_before(text, 10), text.size());
  EXPECT_EQ(boundary_at_or_after(text, 10), text.size());
  EXPECT_EQ(utf8_prefix(text, 10), text);
  EXPECT_EQ(utf8_prefix("", 0), "");
}

// Stray continuation bytes belong to what comes before them: a cut never
// starts a text with one, and one at the start goes back to 0.
TEST(Utf8Boundary, StrayContinuationBytesStayWithWhatPrecedesThem) {
  const std::string text =
      "\x80\x80"
      "a\x80"
      "b";
  EXPECT_EQ(boundary_at_or_before(text, 1), 0u);
  EXPECT_EQ(boundary_at_or_after(text, 1), 2u);
  EXPECT_EQ(boundary_at_or_before(text, 3), 2u);
  EXPECT_EQ(boundary_at_or_after(text, 3), 4u);
  EXPECT_EQ(utf8_prefix(text, 3), "\x80\x80");
}

}  // namespace
}  // namespace corvanel::unicode
