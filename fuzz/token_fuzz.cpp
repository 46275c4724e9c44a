// Token verification: any bytes as a bearer token, checked under a fixed
// key at a fixed time (2023-11-14 22:13:20 UTC). The corpus holds tokens
// signed with this key, so mutations reach the claim checks.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "platform/jwt/jwt.h"
#include "services/jwt_token.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view kKey = "fuzz-secret-key";
  const corvanel::TokenClock::time_point now{std::chrono::seconds(1'700'000'000)};
  const auto token = corvanel::fuzz::bytes_of(data, size);
  try {
    (void)corvanel::verify_token(token, kKey, now);
  } catch (const corvanel::CredentialsError&) {
  }
  try {
    (void)corvanel::jwt::base64url_decode(token);
  } catch (const corvanel::jwt::TokenError&) {
  }
  return 0;
}
