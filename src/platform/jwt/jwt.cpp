/*
 * Writes and checks HS256 tokens. Encoding turns header and claims into base64url text, signs the
 * two joined by a dot and appends the signature. Decoding splits at the dots, checks the header's
 * algorithm, recomputes the signature over the received text and parses the claims only once it
 * matches. Faults in a token come out as TokenError, whether the base64url decoder, the JSON
 * helper or the token decoder finds them.
 */
#include "platform/jwt/jwt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace corvanel::jwt {
namespace {

// The position of a character is its value, so the order must agree with sextet.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The one header this module writes; "alg" before "typ".
constexpr std::string_view kHeader = R"({"alg":"HS256","typ":"JWT"})";

constexpr std::size_t kSignatureSize = 32;

// Value of a base64url character, or -1.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// Parses `text` as a JSON object; `what` names the part in the error.
boost::json::object parse_object(std::string_view text, const char* what) {
  // With an error code, bad syntax is reported instead of thrown, and can be turned into a
  // TokenError.
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(text, ec);
  if (ec) throw TokenError(std::string(what) + " is not JSON: " + ec.message());
  if (!value.is_object()) throw TokenError(std::string(what) + " is not a JSON object");
  return std::move(value.as_object());
}

}  // namespace

std::string base64url_encode(std::string_view bytes) {
  std::string out;
  // Rounds up: 1, 2 and 3 bytes need 2, 3 and 4 characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The unsigned casts keep bytes above 0x7F from spreading their sign into the upper bits.
    // "Man" gives 0x4D616E, whose first six bits are 19, hence T, and as a whole "TWFu".
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One byte takes two characters, the last four bits being zero: "M" gives "TQ". Two bytes take
  // three, with two zero bits: "Ma" gives "TWE".
  if (rest == 1) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
  } else if (rest == 2) {
    const unsigned n =
        static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
  }
  return out;
}

std::string base64url_decode(std::string_view text) {
  // A single leftover character carries six bits, too few for a byte.
  if (text.size() % 4 == 1) throw TokenError("base64url text has an impossible length");
  std::string out;
  out.reserve(text.size() * 3 / 4);
  // bits counts the low bits of buffer not yet written out. For "TQ", 19 and 16 make 1232; with 12
  // bits held, 1232 >> 4 is 77, the letter M, and the four left are zero. "TR" would leave 1 and
  // is refused.
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int v = sextet(c);
    if (v < 0) throw TokenError("character outside the base64url alphabet");
    buffer = (buffer << 6 | static_cast<unsigned>(v)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(buffer >> bits & 0xFF);
    }
  }
  // Leftover bits must be zero, so that each byte string has one encoding.
  if ((buffer & ((1u << bits) - 1)) != 0) throw TokenError("base64url text has trailing bits");
  return out;
}

std::string hmac_sha256(std::string_view key, std::string_view message) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  // OpenSSL wants a non-null key pointer even for an empty key.
  static const unsigned char kEmpty = 0;
  const void* key_data = key.empty() ? static_cast<const void*>(&kEmpty) : key.data();
  if (HMAC(EVP_sha256(), key_data, static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data(),
           &size) == nullptr ||
      size != kSignatureSize) {
    // Not a TokenError: the computation failed, which says nothing about the token.
    throw std::runtime_error("HMAC-SHA256 computation failed");
  }
  // The size is passed because the digest is raw bytes and may contain zeros.
  return std::string(reinterpret_cast<const char*>(digest.data()), size);
}

std::string encode_hs256(const boost::json::object& claims, std::string_view key) {
  std::string signing_input = base64url_encode(kHeader);
  signing_input += '.';
  signing_input += base64url_encode(boost::json::serialize(claims));
  // Must be computed before the second dot is added, since the signature covers only
  // "header.claims".
  const std::string signature = hmac_sha256(key, signing_input);
  signing_input += '.';
  signing_input += base64url_encode(signature);
  return signing_input;
}

boost::json::object decode_hs256(std::string_view token, std::string_view key) {
  const std::size_t first = token.find('.');
  if (first == std::string_view::npos) throw TokenError("token has no parts");
  const std::size_t second = token.find('.', first + 1);
  if (second == std::string_view::npos) throw TokenError("token has two parts");
  if (token.find('.', second + 1) != std::string_view::npos) {
    throw TokenError("token has more than three parts");
  }
  const std::string_view header_part = token.substr(0, first);
  // With dots at 2 and 6 the claims start at 3 and are 6 - 2 - 1 = 3 characters long.
  const std::string_view claims_part = token.substr(first + 1, second - first - 1);
  const std::string_view signature_part = token.substr(second + 1);

  const boost::json::object header = parse_object(base64url_decode(header_part), "header");
  const boost::json::value* alg = header.if_contains("alg");
  if (alg == nullptr || !alg->is_string() || alg->as_string() != "HS256") {
    throw TokenError("header algorithm is not HS256");
  }

  const std::string signature = base64url_decode(signature_part);
  // Computed over the text as received, not over a rewritten header, so a header with other
  // spacing or member order still verifies.
  const std::string expected = hmac_sha256(key, token.substr(0, second));
  // The sizes must be compared first, as CRYPTO_memcmp reads expected.size() bytes from both
  // sides.
  if (signature.size() != expected.size() ||
      CRYPTO_memcmp(signature.data(), expected.data(), expected.size()) != 0) {
    throw TokenError("signature does not match");
  }

  return parse_object(base64url_decode(claims_part), "claims");
}

}  // namespace corvanel::jwt
