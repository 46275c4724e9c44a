/*
 * Checks HS256 tokens and the base64url text they are built from. The codec is compared with fixed
 * pairs, then encode_hs256 with a reference token byte for byte, and decode_hs256 is fed that same
 * token, so the two functions are not merely tested against each other. For refusals, forge signs
 * header and claims texts directly with OpenSSL's HMAC, which allows headers and claims that
 * encode_hs256 has no parameters for. A refused token or text is expected to end in TokenError.
 */
#include "platform/jwt/jwt.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <boost/json/serialize.hpp>

namespace corvanel::jwt {
namespace {

const std::string kKey = "3f9a1c0e7b2d4856a1e0c9f8b7d6e5a43f9a1c0e7b2d4856a1e0c9f8b7d6e5a4";
const std::string kOtherKey = "0000000000000000000000000000000000000000000000000000000000000000";

// HS256 over the key's 64 text bytes, computed independently (Python hmac).
const std::string kReferenceToken =
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJhbGljZSIsImV4cCI6MTcwMDAwMDAwMH0."
    "VYIiKAGmcgUTLoszil5_uCgCMlnGg3Tvncf-MdiSPHk";

// A token with the given header and claims texts, signed by `digest` (or
// carrying an empty signature when digest is null).
std::string forge(const std::string& header, const std::string& claims, const EVP_MD* digest,
                  const std::string& key = kKey) {
  // The signature covers the two encoded segments with their dot, not the raw JSON, so the texts
  // need not be valid JSON to get a matching signature.
  std::string input = base64url_encode(header) + "." + base64url_encode(claims);
  std::string signature;
  if (digest != nullptr) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(digest, key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(input.data()), input.size(), out, &size);
    signature.assign(reinterpret_cast<const char*>(out), size);
  }
  // With a null digest the signature is empty and encodes to nothing, so the token still has three
  // parts and ends in a dot.
  return input + "." + base64url_encode(signature);
}

TEST(Base64Url, EncodesWithoutPaddingAndDecodesBack) {
  // The bytes fb ff split into the six-bit values 62, 63 and 60, which gives "-_8" and covers both
  // characters where base64url differs from plain base64. The NUL case passes its length because a
  // plain literal would stop at the first zero byte.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg"},
      {"fo", "Zm8"},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg"},
      {"\xfb\xff", "-_8"},
      {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64url_encode(bytes), text);
    EXPECT_EQ(base64url_decode(text), bytes) << text;
  }
}

TEST(Base64Url, RefusesAnythingButCanonicalUnpaddedText) {
  // "Zh" and "Zm9" would decode to the bytes of "Zg" and "Zm8" if their unused low bits were
  // ignored. Refusing them leaves one spelling per byte string. "Z" alone carries six bits, too
  // few for a byte.
  for (const char* text :
       {"Zg==", "Zm8=", "Z", "Zh", "Zm9", "Zm+v", "Zm/v", "Zm 9v", "Zm9v\n", "é"}) {
    EXPECT_THROW(base64url_decode(text), TokenError) << text;
  }
}

TEST(Encode, MatchesAnIndependentSignatureAndKeepsOrder) {
  boost::json::object claims;
  claims["sub"] = "alice";
  claims["exp"] = 1700000000;
  const std::string token = encode_hs256(claims, kKey);
  EXPECT_EQ(token, kReferenceToken);
  const std::string header = token.substr(0, token.find('.'));
  EXPECT_EQ(base64url_decode(header), R"({"alg":"HS256","typ":"JWT"})");

  boost::json::object reversed;
  reversed["exp"] = 1700000000;
  reversed["sub"] = "alice";
  const std::string other = encode_hs256(reversed, kKey);
  const std::size_t a = other.find('.') + 1;
  EXPECT_EQ(base64url_decode(other.substr(a, other.rfind('.') - a)),
            R"({"exp":1700000000,"sub":"alice"})");
}

TEST(Decode, ReturnsClaimsInTheirOrder) {
  // The exp of this token is a Unix time already past, yet decoding must succeed: expiry is not
  // judged by this call.
  const boost::json::object claims = decode_hs256(kReferenceToken, kKey);
  EXPECT_EQ(boost::json::serialize(claims), R"({"sub":"alice","exp":1700000000})");
  // A well-formed header with more members is fine as long as alg is HS256.
  EXPECT_NO_THROW(decode_hs256(
      forge(R"({"typ":"JWT","alg":"HS256","kid":"1"})", R"({"sub":"a"})", EVP_sha256()), kKey));
}

TEST(Decode, RefusesEveryOtherToken) {
  const std::string claims = R"({"sub":"alice"})";
  const std::string hs256 = R"({"alg":"HS256","typ":"JWT"})";
  const std::string signature = kReferenceToken.substr(kReferenceToken.rfind('.') + 1);
  const std::string good = forge(hs256, claims, EVP_sha256());
  std::string tampered = good;
  // Turns the third claims character from 'J' into 'K'. Both belong to the base64url alphabet, so
  // the segment still decodes and it is the signature that no longer fits.
  tampered[tampered.find('.') + 3] ^= 1;
  // A 32-byte signature takes 43 characters. Cutting two leaves 41, a length no base64 text can
  // have, since one character would be left over after ten groups of four.
  std::string truncated = good.substr(0, good.size() - 2);

  // Where the fault lies in the header or the claims, the token is otherwise signed with kKey,
  // mostly by SHA-256, so a matching signature must not be enough to get it accepted.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"another key", forge(hs256, claims, EVP_sha256(), kOtherKey)},
      {"alg none, no signature", forge(R"({"alg":"none","typ":"JWT"})", claims, nullptr)},
      {"alg none, HS256 signature", forge(R"({"alg":"none","typ":"JWT"})", claims, EVP_sha256())},
      {"HS384", forge(R"({"alg":"HS384","typ":"JWT"})", claims, EVP_sha384())},
      {"HS512", forge(R"({"alg":"HS512","typ":"JWT"})", claims, EVP_sha512())},
      {"HS256 header, HS384 signature", forge(hs256, claims, EVP_sha384())},
      {"alg in lower case", forge(R"({"alg":"hs256","typ":"JWT"})", claims, EVP_sha256())},
      {"alg not text", forge(R"({"alg":["HS256"]})", claims, EVP_sha256())},
      {"no alg", forge(R"({"typ":"JWT"})", claims, EVP_sha256())},
      {"header is an array", forge(R"(["HS256"])", claims, EVP_sha256())},
      {"header not JSON", forge("HS256", claims, EVP_sha256())},
      {"claims an array", forge(hs256, R"(["alice"])", EVP_sha256())},
      {"claims a text", forge(hs256, R"("alice")", EVP_sha256())},
      {"claims not JSON", forge(hs256, "sub=alice", EVP_sha256())},
      {"claims not UTF-8", forge(hs256, "{\"sub\":\"\xff\"}", EVP_sha256())},
      {"claims changed", tampered},
      {"signature cut", truncated},
      {"empty signature", good.substr(0, good.rfind('.') + 1)},
      {"padded signature", good + "="},
      {"two parts", good.substr(0, good.rfind('.'))},
      {"four parts", good + "." + signature},
      {"leading blank", " " + good},
      {"empty", ""},
      {"points only", ".."},
  };
  for (const auto& [label, token] : cases) {
    EXPECT_THROW(decode_hs256(token, kKey), TokenError) << label;
  }
  // The control for the table: the token that several cases are derived from does decode, so their
  // refusals come from the change made to it.
  EXPECT_NO_THROW(decode_hs256(good, kKey));
}

}  // namespace
}  // namespace corvanel::jwt
