// What a Regex accepts as a subject: Unicode scalar values only, checked
// once per call before the engine reads anything (the engine itself is told
// not to check), and scans whose match data serves many matches in a row.
#include "platform/regex/regex.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/unicode/utf8.h"

namespace corvanel::regex {
namespace {

// One way of handing a subject to a Regex.
struct Call {
  const char* name;
  std::function<void(const Regex&, std::u32string_view)> run;
};

const std::vector<Call>& every_call() {
  static const std::vector<Call> calls = {
      {"find", [](const Regex& re, std::u32string_view s) { re.find(s); }},
      // The bad code point lies before the start: a look-behind could read it.
      {"find from the end", [](const Regex& re, std::u32string_view s) { re.find(s, s.size()); }},
      {"match_at", [](const Regex& re, std::u32string_view s) { re.match_at(s, 0); }},
      {"full_match", [](const Regex& re, std::u32string_view s) { re.full_match(s); }},
      {"find_all", [](const Regex& re, std::u32string_view s) { re.find_all(s); }},
      {"replace_all", [](const Regex& re, std::u32string_view s) { re.replace_all(s, U"-"); }},
      {"split", [](const Regex& re, std::u32string_view s) { re.split(s); }},
  };
  return calls;
}

TEST(RegexSubjects, CodePointsThatAreNotScalarValuesAreRefusedByEveryCall) {
  struct Bad {
    std::u32string subject;
    std::string named;  // what the message must say
  };
  const std::vector<Bad> subjects = {
      {std::u32string{U'a', U'1', char32_t{0xD800}}, "U+D800 at offset 2"},
      {std::u32string{char32_t{0xDFFF}, U'a', U'1'}, "U+DFFF at offset 0"},
      {std::u32string{U'a', char32_t{0xDC00}, U'1'}, "U+DC00 at offset 1"},
      {std::u32string{U'a', U' ', char32_t{0x110000}, U'1'}, "U+110000 at offset 2"},
      {std::u32string{U'1', char32_t{0xFFFFFFFF}}, "U+FFFFFFFF at offset 1"},
      // Only the first bad one is named.
      {std::u32string{char32_t{0x110000}, char32_t{0xD800}}, "U+110000 at offset 0"},
  };
  const Regex re(std::string_view("(?<=a)1|\\b\\w"));
  for (const Bad& bad : subjects) {
    for (const Call& call : every_call()) {
      try {
        call.run(re, bad.subject);
        ADD_FAILURE() << call.name << " accepted " << bad.named;
      } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(bad.named), std::string::npos)
            << call.name << ": " << error.what();
      }
    }
  }
}

TEST(RegexSubjects, ScalarValuesAtTheEdgesOfTheRangesAreMatched) {
  const std::u32string subject{char32_t{0xD7FF}, char32_t{0xE000}, char32_t{0xFFFD},
                               char32_t{0x10FFFF}, U'x'};
  const Regex any(std::string_view("."));
  EXPECT_EQ(any.find_all(subject).size(), subject.size());
  const Regex private_use(std::string_view("\\p{Co}+"));
  const auto found = private_use.find(subject);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->whole.begin, 1u);
  EXPECT_EQ(found->whole.end, 2u);
  EXPECT_TRUE(Regex(std::string_view("\\x{10FFFF}x")).match_at(subject, 3));
}

// Ill-formed UTF-8 decoded by the service's codec always gives a subject
// that passes: each ill-formed part is U+FFFD.
TEST(RegexSubjects, TextsFromTheUtf8DecoderAlwaysPass) {
  const std::vector<std::string> texts = {
      "a1 \xED\xA0\x80 a1",      // an encoded surrogate
      "a1 \xF4\x90\x80\x80 a1",  // above U+10FFFF
      "a1 \xC0\xAF \x80 \xC3",   // overlong, stray continuation, truncated
  };
  const Regex case_number(std::string_view("\\d"));
  const Regex replacement(std::string_view("\\x{FFFD}"));
  for (const std::string& text : texts) {
    const std::u32string subject = unicode::to_u32(text);
    EXPECT_NO_THROW(case_number.find_all(subject)) << text;
    EXPECT_FALSE(replacement.find_all(subject).empty()) << text;
  }
}

// find_all reuses one match data for the whole scan: a group that took part
// in one match must not show up in the next one that it did not take part in.
TEST(RegexSubjects, ScanMatchesCarryOnlyTheirOwnGroups) {
  const Regex re(std::string_view("(a)?(\\d)(x)?"));
  const std::u32string subject = U"a1x 2 a3 4x";
  struct Seen {
    std::u32string text;
    bool a, x;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  for (const Match& m : re.find_all(subject))
    seen.push_back(
        {std::u32string(m.text(subject)), m.groups[0].has_value(), m.groups[2].has_value()});
  const std::vector<Seen> expected = {
      {U"a1x", true, true}, {U"2", false, false}, {U"a3", true, false}, {U"4x", false, true}};
  EXPECT_EQ(seen, expected);
}

// Matches far into a long subject keep their offsets, their groups and the
// context a look-behind or a word boundary reads before the start offset.
TEST(RegexSubjects, LongScanFindsEveryMatchInPlace) {
  std::u32string subject;
  constexpr std::size_t kWords = 50000;
  for (std::size_t i = 0; i < kWords; ++i) subject += i % 2 ? U"a1 " : U"b2 ";
  const Regex after_a(std::string_view("(?<=a)(\\d)\\b"));
  const std::vector<Match> matches = after_a.find_all(subject);
  ASSERT_EQ(matches.size(), kWords / 2);
  for (std::size_t k = 0; k < matches.size(); ++k) {
    const std::size_t at = (2 * k + 1) * 3 + 1;
    ASSERT_EQ(matches[k].whole.begin, at) << k;
    ASSERT_EQ(matches[k].group(subject, 1), std::u32string_view(U"1")) << k;
  }
  EXPECT_EQ(Regex(std::string_view("\\s")).split(subject).size(), kWords + 1);
}

}  // namespace
}  // namespace corvanel::regex
