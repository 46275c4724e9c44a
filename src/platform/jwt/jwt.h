#pragma once
// JSON Web Tokens signed with HMAC-SHA256 ("HS256"), compact form, on
// OpenSSL. Knows nothing of the service's settings: the caller gives the key.
#include <boost/json/object.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvanel::jwt {

// Why a token was refused; what() names the failed check (never the key).
class TokenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Base64url without padding (RFC 7515, section 2).
std::string base64url_encode(std::string_view bytes);
// Strict inverse of base64url_encode: refuses padding, characters outside the
// base64url alphabet, impossible lengths and non-zero trailing bits. Throws
// TokenError.
std::string base64url_decode(std::string_view text);

// HMAC-SHA256 of `message` under `key` (32 raw bytes).
std::string hmac_sha256(std::string_view key, std::string_view message);

// Signs `claims` and returns "header.claims.signature". The header is exactly
// {"alg":"HS256","typ":"JWT"}; the claims are written compactly, members in
// their order in `claims`. Thread-safe.
std::string encode_hs256(const boost::json::object& claims, std::string_view key);

// Checks a compact token and returns its claims. The token must have exactly
// three base64url parts; its header must be a JSON object whose "alg" is
// "HS256" (no other algorithm, "none" included, is accepted); the signature
// must be the HMAC-SHA256 of the first two parts under `key` (compared in
// constant time); the claims must be a JSON object. Claims such as "exp" are
// not looked at here. Throws TokenError on any failure. Thread-safe.
boost::json::object decode_hs256(std::string_view token, std::string_view key);

}  // namespace corvanel::jwt
