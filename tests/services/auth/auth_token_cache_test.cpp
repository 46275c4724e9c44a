/*
 * Checks that a cache of verified tokens answers a repeated call as a full verification would,
 * keeps no refused token and stays within its bound. The tests sign tokens with known keys and
 * hand verify() the current time as an argument, so expiry is tried without waiting. What was kept
 * is read from size(), and a refusal shows as CredentialsError. No cache is shared between tests.
 */
#include "services/auth_token_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/jwt/jwt.h"

namespace corvanel {
namespace {

const std::string kKey = "3f9a1c0e7b2d4856a1e0c9f8b7d6e5a43f9a1c0e7b2d4856a1e0c9f8b7d6e5a4";
const std::string kOtherKey(64, '0');
constexpr std::int64_t kNowSeconds = 1741945283;

// The microseconds reach inside a second: at(kNowSeconds, 999'999) is the last instant before
// kNowSeconds + 1, when a token expiring at kNowSeconds is still accepted.
TokenClock::time_point at(std::int64_t seconds, std::int64_t micros = 0) {
  return TokenClock::time_point(std::chrono::microseconds(seconds * 1'000'000 + micros));
}

std::string token_for(const char* sub, std::int64_t exp, const std::string& key = kKey) {
  return jwt::encode_hs256({{"sub", sub}, {"exp", exp}}, key);
}

// "header.claims.signature" with the signature of `signed_by` and the
// header and claims of `claims_of`.
std::string with_signature_of(const std::string& claims_of, const std::string& signed_by) {
  // The first half stops before the last dot and the second starts at it, so a.b.c and d.e.f give
  // a.b.f.
  return claims_of.substr(0, claims_of.rfind('.')) + signed_by.substr(signed_by.rfind('.'));
}

// Expires at kNowSeconds itself, the tightest case: valid during that second, refused from the
// next.
const std::string kAlice = token_for("alice", kNowSeconds);

// A token first verified (and kept), then a second call: the second must
// answer exactly as a full verification would.
struct Case {
  const char* what;
  std::string token;
  std::string key;
  TokenClock::time_point now;
  const char* subject;  // nullptr: refused
};

TEST(VerifiedTokenCache, AnswersAsAFullVerificationAfterAHit) {
  const std::vector<Case> cases = {
      {"same token, same second: kept subject", kAlice, kKey, at(kNowSeconds, 999'999), "alice"},
      {"the second after exp: refused although kept", kAlice, kKey, at(kNowSeconds + 1), nullptr},
      {"long after exp: refused", kAlice, kKey, at(kNowSeconds + 3600), nullptr},
      {"kept claims, another key's signature: refused",
       with_signature_of(kAlice, token_for("alice", kNowSeconds, kOtherKey)), kKey, at(kNowSeconds),
       nullptr},
      {"other claims, the kept token's signature: refused",
       with_signature_of(token_for("mallory", kNowSeconds + 600), kAlice), kKey, at(kNowSeconds),
       nullptr},
      {"kept token, one character more: refused", kAlice + "A", kKey, at(kNowSeconds), nullptr},
      {"kept token under another key: refused", kAlice, kOtherKey, at(kNowSeconds), nullptr},
      {"another valid token: its own subject", token_for("bob", kNowSeconds + 60), kKey,
       at(kNowSeconds), "bob"},
  };
  for (const Case& row : cases) {
    // A new cache for each row, filled by the same first call, so that no row sees what another
    // left behind.
    VerifiedTokenCache cache;
    ASSERT_EQ(cache.verify(kAlice, kKey, at(kNowSeconds)), "alice") << row.what;
    ASSERT_EQ(cache.size(), 1u) << row.what;
    if (row.subject == nullptr) {
      EXPECT_THROW(cache.verify(row.token, row.key, row.now), CredentialsError) << row.what;
    } else {
      EXPECT_EQ(cache.verify(row.token, row.key, row.now), row.subject) << row.what;
    }
  }
}

TEST(VerifiedTokenCache, DropsAnExpiredTokenOnItsHit) {
  VerifiedTokenCache cache;
  cache.verify(kAlice, kKey, at(kNowSeconds));
  EXPECT_THROW(cache.verify(kAlice, kKey, at(kNowSeconds + 1)), CredentialsError);
  // Zero entries shows that the refusal removed the token instead of leaving it to take up room.
  EXPECT_EQ(cache.size(), 0u);
  // And stays refused: an expired token never comes back through a full check.
  EXPECT_THROW(cache.verify(kAlice, kKey, at(kNowSeconds + 1)), CredentialsError);
  EXPECT_EQ(cache.size(), 0u);
}

TEST(VerifiedTokenCache, NeverKeepsARefusal) {
  VerifiedTokenCache cache;
  const std::vector<std::string> refused = {
      token_for("alice", kNowSeconds - 1),              // expired
      token_for("alice", kNowSeconds, kOtherKey),       // another key
      jwt::encode_hs256({{"exp", kNowSeconds}}, kKey),  // no subject
      "not.a.token",
  };
  for (const std::string& token : refused) {
    EXPECT_THROW(cache.verify(token, kKey, at(kNowSeconds)), CredentialsError) << token;
    // The repeat is the call that would meet an entry wrongly kept by the first.
    EXPECT_THROW(cache.verify(token, kKey, at(kNowSeconds)), CredentialsError) << token;
  }
  EXPECT_EQ(cache.size(), 0u);
}

TEST(VerifiedTokenCache, AnotherKeyEmptiesItAndTheBoundHolds) {
  VerifiedTokenCache cache(2);
  for (const char* sub : {"a", "b", "c"})
    cache.verify(token_for(sub, kNowSeconds), kKey, at(kNowSeconds));
  EXPECT_EQ(cache.size(), 2u);  // the oldest went
  // With room for two, c pushed out a, so this call needs a full check and puts a back; the cache
  // is at its bound again.
  EXPECT_EQ(cache.verify(token_for("a", kNowSeconds), kKey, at(kNowSeconds)),
            "a");  // verified again
  cache.verify(token_for("z", kNowSeconds, kOtherKey), kOtherKey, at(kNowSeconds));
  // One, not two: the change of key dropped the tokens kept under the old one, leaving only z.
  EXPECT_EQ(cache.size(), 1u);
}

TEST(VerifiedTokenCache, TokensWithoutExpiryStayAccepted) {
  VerifiedTokenCache cache;
  const std::string forever = jwt::encode_hs256({{"sub", "svc"}}, kKey);
  EXPECT_EQ(cache.verify(forever, kKey, at(kNowSeconds)), "svc");
  // A year later the answer is the same, as there is no exp claim to compare with the time.
  EXPECT_EQ(cache.verify(forever, kKey, at(kNowSeconds + 86'400 * 365)), "svc");
}

}  // namespace
}  // namespace corvanel
