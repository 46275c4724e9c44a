/*
 * Checks tokens from issue to verification, with the clock passed in so that expected claims can
 * be written as constants. Tokens made by create_access_token are split and decoded to compare
 * their JSON text, and the expiry line is caught from standard output. The verification tests sign
 * claims directly with jwt::encode_hs256 where create_access_token would not produce them, then
 * move the time given to verify_token around the expiry second. The last tests cover the step
 * before issuing, where a text in minutes becomes a lifetime or is refused.
 */
#include "services/jwt_token.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <limits>

#include "platform/jwt/jwt.h"

namespace corvanel {
namespace {

const std::string kKey = "3f9a1c0e7b2d4856a1e0c9f8b7d6e5a43f9a1c0e7b2d4856a1e0c9f8b7d6e5a4";
// Text in front of the date, compared byte for byte: both blanks after the colon count.
const std::string kLine = "¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤ expire:  ";

// 2025-03-14 09:41:23.589793 UTC.
const TokenClock::time_point kNow =
    TokenClock::time_point(std::chrono::microseconds(1741945283589793));
// The whole second of kNow, with its 589793 microseconds dropped, since exp claims hold whole
// seconds.
constexpr std::int64_t kNowSeconds = 1741945283;

// Builds a time from whole seconds plus microseconds, so a test can stand just before a second
// ends: at(s, 999999) is still inside second s.
TokenClock::time_point at(std::int64_t seconds, std::int64_t micros = 0) {
  return TokenClock::time_point(std::chrono::microseconds(seconds * 1'000'000 + micros));
}

using Seconds = std::chrono::duration<double>;

// Decoded parts of a compact token, as written.
std::string part(const std::string& token, int index) {
  // Each turn moves start just past the next dot: index 0 keeps the header, index 1 gives the
  // claims. The token must have at least index dots, because a failed find returns npos and adding
  // 1 wraps start back to 0.
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) start = token.find('.', start) + 1;
  return jwt::base64url_decode(token.substr(start, token.find('.', start) - start));
}

// Issues a token for "alice" at kNow. Output is captured even when the caller passes no place for
// it, so the expiry line stays out of the test log.
std::string issue(std::optional<Seconds> delta, std::string* printed = nullptr) {
  ::testing::internal::CaptureStdout();
  std::string token = create_access_token({{"sub", "alice"}}, delta, kKey, kNow);
  std::string out = ::testing::internal::GetCapturedStdout();
  if (printed) *printed = out;
  return token;
}

TEST(CreateAccessToken, ExpiryClaimFollowsTheLifetime) {
  struct Case {
    const char* label;
    std::optional<Seconds> delta;
    std::string claims;
    std::string printed;
  };
  // Expected values follow from kNow, 1741945283.589793. With no lifetime, 15 minutes add 900 and
  // give exp 1741946183. With 0.5 s the sum is 1741945284.089793: the claim keeps 1741945284 while
  // the printed line keeps the microseconds. 1e-7 s is a tenth of a microsecond, so it acts like
  // zero and leaves out both exp and the line.
  const std::vector<Case> cases = {
      {"absent: 15 minutes, nothing printed", std::nullopt, R"({"sub":"alice","exp":1741946183})",
       ""},
      {"zero: no exp", Seconds(0), R"({"sub":"alice"})", ""},
      {"below a microsecond counts as zero", Seconds(1e-7), R"({"sub":"alice"})", ""},
      {"half a minute", Seconds(30), R"({"sub":"alice","exp":1741945313})",
       kLine + "2025-03-14 09:41:53.589793\n"},
      {"fraction of the expiry dropped", Seconds(0.5), R"({"sub":"alice","exp":1741945284})",
       kLine + "2025-03-14 09:41:24.089793\n"},
      {"negative: already past", Seconds(-60), R"({"sub":"alice","exp":1741945223})",
       kLine + "2025-03-14 09:40:23.589793\n"},
      {"whole microseconds: no fraction printed", Seconds(0.410207),
       R"({"sub":"alice","exp":1741945284})", kLine + "2025-03-14 09:41:24\n"},
  };
  for (const Case& c : cases) {
    std::string printed;
    const std::string token = issue(c.delta, &printed);
    EXPECT_EQ(part(token, 0), R"({"alg":"HS256","typ":"JWT"})") << c.label;
    EXPECT_EQ(part(token, 1), c.claims) << c.label;
    EXPECT_EQ(printed, c.printed) << c.label;
  }
}

TEST(CreateAccessToken, KeepsTheMembersOfTheGivenClaims) {
  ::testing::internal::CaptureStdout();
  // The caller's exp of 1 is replaced by 1741945283 + 10 and keeps its second place, so "z" still
  // follows it.
  const std::string token =
      create_access_token({{"sub", "bob"}, {"exp", 1}, {"z", true}}, Seconds(10), kKey, kNow);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(part(token, 1), R"({"sub":"bob","exp":1741945293,"z":true})");
}

TEST(CreateAccessToken, RefusesLifetimesBeyondTheRepresentableDates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The two finite day counts overshoot the calendar on either side: 8000 times 366 days from 2025
  // passes year 9999, and 2100 times 366 days back falls before year 1.
  for (double seconds :
       {nan, inf, -inf, 1e300, -1e300, 8000.0 * 366 * 86400, -2100.0 * 366 * 86400}) {
    EXPECT_THROW(create_access_token({{"sub", "a"}}, Seconds(seconds), kKey, kNow),
                 std::runtime_error)
        << seconds;
  }
}

TEST(ExpiryLine, WritesUtcWithSixDigitMicroseconds) {
  // At -1 the microseconds count up from the earlier second, giving 23:59:59.999999 and not a
  // negative fraction. The last two rows are the ends of the range, years 9999 and 1.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "1970-01-01 00:00:00"},
      {1, "1970-01-01 00:00:00.000001"},
      {-1, "1969-12-31 23:59:59.999999"},
      {951782400LL * 1000000, "2000-02-29 00:00:00"},
      {253402300799999999LL, "9999-12-31 23:59:59.999999"},
      {-62135596800LL * 1000000, "0001-01-01 00:00:00"},
  };
  // The text from expiry_line has no newline; the issuing tests see one after it on standard
  // output.
  for (const auto& [micros, text] : cases) EXPECT_EQ(expiry_line(micros), kLine + text);
}

TEST(VerifyToken, AcceptsUpToAndIncludingTheExpirySecond) {
  const std::string token = jwt::encode_hs256({{"sub", "alice"}, {"exp", kNowSeconds}}, kKey);
  struct Case {
    TokenClock::time_point now;
    bool accepted;
  };
  // The current time is compared in whole seconds: 999999 microseconds into the expiry second
  // still passes, and the next second is refused.
  const std::vector<Case> cases = {
      {at(kNowSeconds - 3600), true},   {at(kNowSeconds), true},
      {at(kNowSeconds, 999999), true},  {at(kNowSeconds + 1), false},
      {at(kNowSeconds + 86400), false},
  };
  for (const Case& c : cases) {
    if (c.accepted) {
      EXPECT_EQ(verify_token(token, kKey, c.now), "alice");
    } else {
      EXPECT_THROW(verify_token(token, kKey, c.now), CredentialsError);
    }
  }
}

TEST(VerifyToken, IssuedTokensFollowTheirLifetime) {
  const std::string forever = issue(Seconds(0));
  EXPECT_EQ(verify_token(forever, kKey, at(4102444800)), "alice");  // year 2100
  const std::string half_minute = issue(Seconds(30));
  // Issued at .589793 with 30 seconds, the token has exp 1741945313. It therefore lives through
  // the end of that second, slightly longer than the lifetime asked for.
  EXPECT_EQ(verify_token(half_minute, kKey, at(kNowSeconds + 30, 999999)), "alice");
  EXPECT_THROW(verify_token(half_minute, kKey, at(kNowSeconds + 31)), CredentialsError);
  const std::string past = issue(Seconds(-60));
  EXPECT_THROW(verify_token(past, kKey, kNow), CredentialsError);
}

TEST(VerifyToken, RefusesBadClaimsAndForeignTokens) {
  // Each claims row signed with kKey has one fault only. The fractional and text exp values lie in
  // 2100, so their type causes the refusal and not their age.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"no sub", jwt::encode_hs256({{"exp", kNowSeconds + 60}}, kKey)},
      {"sub not text", jwt::encode_hs256({{"sub", 42}}, kKey)},
      {"sub null", jwt::encode_hs256({{"sub", nullptr}}, kKey)},
      {"exp fractional", jwt::encode_hs256({{"sub", "a"}, {"exp", 4102444800.5}}, kKey)},
      {"exp text", jwt::encode_hs256({{"sub", "a"}, {"exp", "4102444800"}}, kKey)},
      {"another key", jwt::encode_hs256({{"sub", "a"}}, std::string(64, '0'))},
      {"not a token", "alice"},
      {"empty", ""},
  };
  for (const auto& [label, token] : cases) {
    EXPECT_THROW(verify_token(token, kKey, kNow), CredentialsError) << label;
  }
}

}  // namespace
}  // namespace corvanel

namespace corvanel {
namespace {

// token_duration texts read as minutes in the settings' decimal form.
TEST(TokenLifetime, ReadsDecimalMinutes) {
  struct Case {
    const char* what;
    const char* text;
    double seconds;
  } cases[] = {
      {"whole minutes", "30", 1800},
      {"zero: tokens without expiry", "0", 0},
      {"fraction", "0.5", 30},
      {"fraction without leading digit", ".5", 30},
      {"point without fraction", "2.", 120},
      {"negative: already expired", "-1", -60},
      {"explicit plus", "+2", 120},
      {"negative fraction without leading digit", "-.5", -30},
      {"exponent", "1e1", 600},
      {"signed upper-case exponent", "1E+1", 600},
      {"negative exponent", "15e-1", 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto lifetime = token_lifetime(c.text);
    ASSERT_TRUE(lifetime.has_value());
    EXPECT_DOUBLE_EQ(lifetime->count(), c.seconds);
  }
}

// A refusal is an empty optional, not an exception. Forms that strtod would read, such as "inf",
// "nan", "0x10" or a leading blank, are refused too.
TEST(TokenLifetime, RefusesEverythingElse) {
  struct Case {
    const char* what;
    const char* text;
  } cases[] = {
      {"empty", ""},
      {"word", "soon"},
      {"leading blank", " 30"},
      {"trailing blank", "30 "},
      {"unit after the number", "30min"},
      {"decimal comma", "1,5"},
      {"two signs", "+-1"},
      {"point alone", "."},
      {"exponent without digits", "1e"},
      {"exponent without mantissa", "e5"},
      {"infinity", "inf"},
      {"signed infinity", "-infinity"},
      {"not a number", "nan"},
      {"hexadecimal", "0x10"},
      {"too large for a double", "1e400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(token_lifetime(c.text).has_value());
  }
}

}  // namespace
}  // namespace corvanel
