#pragma once
// Access tokens of the service: HS256 JSON Web Tokens whose claims are "sub"
// (the client's user name) and, unless the lifetime is zero, "exp".
#include <boost/json/object.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvanel {

// Thrown by verify_token for every refused token; the authentication step
// turns it into its 401 reply. what() says which check failed.
class CredentialsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using TokenClock = std::chrono::system_clock;

// Lifetime used when create_access_token is given none.
inline constexpr std::chrono::minutes kDefaultTokenLifetime{15};

// The lifetime of a client's tokens from its token_duration text: a decimal
// number of minutes (numtext::parse_decimal_number: "30",
// "0.5", "-1", ".5", "1e3"; no blanks, no "inf" or "nan"; finite). Zero
// means tokens without expiry, a negative number tokens already expired.
// Nothing for any other text.
std::optional<std::chrono::duration<double>> token_lifetime(std::string_view token_duration);

// Signs a copy of `data` under `key` (the jwt_secret_key text, its bytes as
// written) and returns the compact token.
// - expires_delta absent: "exp" = now + 15 minutes.
// - expires_delta zero (after rounding to whole microseconds): no "exp".
// - otherwise "exp" = now + expires_delta, in whole seconds since the epoch
//   (fraction dropped towards the past); a negative delta gives a token that
//   is already expired. Also writes the expiry line to standard output.
// "exp" is appended after the members of `data`. `now` is read in UTC and
// cut to whole microseconds.
// Throws std::runtime_error when the delta is not finite or the expiry falls
// outside the years 1 to 9999.
std::string create_access_token(const boost::json::object& data,
                                std::optional<std::chrono::duration<double>> expires_delta,
                                std::string_view key,
                                TokenClock::time_point now = TokenClock::now());

// The standard-output line of an issued token's expiry: 24 "¤", " expire: ",
// one more blank and the expiry as "2025-03-14 09:41:53.589793" (UTC; the
// fraction and its point left out when the microseconds are zero).
// `expiry_us` counts microseconds since 1970-01-01 00:00:00 UTC.
std::string expiry_line(std::int64_t expiry_us);

// Returns the "sub" claim of a token signed with HS256 under `key`. Refused
// (CredentialsError): a malformed token, another algorithm or key, claims
// that are no object, an "exp" that is not a whole number or whose second
// lies before the second of `now` (the second "exp" names is still
// accepted), a missing or non-text "sub". Thread-safe.
std::string verify_token(std::string_view token, std::string_view key,
                         TokenClock::time_point now = TokenClock::now());

// What a verified token says: its subject and, when it has one, the last
// second (since the epoch) at which it is still accepted.
struct VerifiedToken {
  std::string subject;
  // None when the token has no "exp", or an "exp" beyond every clock
  // reading (a whole number above the int64 range).
  std::optional<std::int64_t> last_second;
};

// verify_token's checks, with the expiry kept for callers that accept the
// same token again later (see VerifiedTokenCache). Thread-safe.
VerifiedToken verify_access_token(std::string_view token, std::string_view key,
                                  TokenClock::time_point now = TokenClock::now());

// Whether a token whose last accepted second is `last_second` is still
// accepted at `now`: the same test verify_token applies to "exp".
bool token_still_valid(std::optional<std::int64_t> last_second, TokenClock::time_point now);

}  // namespace corvanel
