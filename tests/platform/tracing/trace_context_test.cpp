// The traceparent header: what is read, what is refused, and how a request
// continues a caller's trace or begins one.
#include "platform/tracing/trace_context.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace corvanel::tracing {
namespace {

// Checks the reading and writing of traceparent headers around one fixed trace id and parent id.
// The header helper joins its four fields without checking them, so malformed values reach the
// parser exactly as a row gives them. Headers that continue_or_start produces are parsed again,
// which holds the writer to the parser's own rules. Generated ids cannot be predicted, so the
// tests compare them for difference, length and alphabet instead of a set value.
constexpr const char* kTrace = "4bf92f3577b34da6a3ce929d0e0e4736";
constexpr const char* kParent = "00f067aa0ba902b7";

std::string header(const std::string& version, const std::string& trace, const std::string& parent,
                   const std::string& flags) {
  return version + "-" + trace + "-" + parent + "-" + flags;
}

TEST(ParseTraceParent, ReadsValidHeadersAndRefusesTheRest) {
  struct Case {
    std::string what;
    std::string text;
    bool valid;
  };
  // Both strings have the full length of their field, so a refusal can only come from the rule
  // against all zeros.
  const std::string zeros32(32, '0'), zeros16(16, '0');
  const Case cases[] = {
      {"version 00", header("00", kTrace, kParent, "01"), true},
      {"not sampled", header("00", kTrace, kParent, "00"), true},
      {"a later version with more fields", header("01", kTrace, kParent, "01") + "-what-next",
       true},
      {"a later version, exactly four fields", header("cc", kTrace, kParent, "01"), true},
      {"version ff", header("ff", kTrace, kParent, "01"), false},
      {"version 00 with more fields", header("00", kTrace, kParent, "01") + "-x", false},
      {"a later version glued to more text", header("01", kTrace, kParent, "01") + "x", false},
      {"upper-case hex", header("00", "4BF92F3577B34DA6A3CE929D0E0E4736", kParent, "01"), false},
      {"all-zero trace id", header("00", zeros32, kParent, "01"), false},
      {"all-zero parent id", header("00", kTrace, zeros16, "01"), false},
      {"short trace id", header("00", std::string(kTrace).substr(1), kParent, "01"), false},
      {"not hex", header("00", kTrace, "00f067aa0ba902bz", "01"), false},
      {"blank inside", header("00", kTrace, kParent, " 1"), false},
      {"underscores for dashes", "00_" + std::string(kTrace) + "_" + kParent + "_01", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_traceparent(c.text);
    EXPECT_EQ(parsed.has_value(), c.valid) << c.what;
    // The ids are compared only where a parse was expected and happened. A row accepted by mistake
    // has already failed on the line above.
    if (parsed && c.valid) {
      EXPECT_EQ(parsed->trace_id, kTrace) << c.what;
      EXPECT_EQ(parsed->parent_id, kParent) << c.what;
    }
  }
}

TEST(ContinueOrStart, KeepsTheCallersTraceWithASpanOfItsOwn) {
  // Flags "00" are sent because a new trace gets "01": seeing "00" again shows that the caller's
  // choice was carried over.
  const std::string sent = header("00", kTrace, kParent, "00");
  const TraceContext context = continue_or_start(&sent);
  EXPECT_EQ(context.trace_id, kTrace);
  EXPECT_EQ(context.flags, "00");
  EXPECT_NE(context.span_id, kParent);
  EXPECT_EQ(context.traceparent(), header("00", kTrace, context.span_id, "00"));
  EXPECT_TRUE(parse_traceparent(context.traceparent()).has_value());
}

TEST(ContinueOrStart, BeginsATraceWhenTheHeaderIsMissingOrInvalid) {
  const std::string invalid = "garbage";
  std::set<std::string> traces;
  // The cast gives both list elements one type; a bare nullptr beside &invalid would leave the
  // loop's list type undeducible.
  for (const std::string* offered : {static_cast<const std::string*>(nullptr), &invalid}) {
    const TraceContext context = continue_or_start(offered);
    EXPECT_EQ(context.flags, "01");
    ASSERT_TRUE(parse_traceparent(context.traceparent()).has_value()) << context.traceparent();
    traces.insert(context.trace_id);
  }
  EXPECT_EQ(traces.size(), 2u);  // each a new trace
}

TEST(RandomHex, GivesTheDigitsAskedForAndNeverZero) {
  // 17 is odd, so it is no whole number of bytes, and it is one digit more than a 64-bit value
  // fills. With 1 digit, a plain random draw would be zero once in 16.
  for (std::size_t digits : {1u, 16u, 17u, 32u}) {
    const std::string id = random_hex(digits);
    EXPECT_EQ(id.size(), digits);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_NE(id.find_first_not_of('0'), std::string::npos) << id;
  }
}

}  // namespace
}  // namespace corvanel::tracing
