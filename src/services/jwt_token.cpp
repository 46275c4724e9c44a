#include "services/jwt_token.h"

#include <fmt/format.h>

#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "platform/calendar/calendar.h"
#include "platform/files/write_all.h"
#include "platform/jwt/jwt.h"
#include "platform/numtext/parse_number.h"

namespace corvanel {
namespace {

using std::chrono::microseconds;

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;

using calendar::floor_div;

// Representable expiries: 0001-01-01 00:00:00 to 9999-12-31 23:59:59.999999.
constexpr std::int64_t kFirstMicros = calendar::day_number(1, 1, 1) * kMicrosPerDay;
constexpr std::int64_t kLastMicros = (calendar::day_number(9999, 12, 31) + 1) * kMicrosPerDay - 1;

std::int64_t to_micros(TokenClock::time_point t) {
  return std::chrono::floor<microseconds>(t.time_since_epoch()).count();
}

// The delta in whole microseconds, rounded to nearest (ties to even).
std::int64_t delta_micros(std::chrono::duration<double> delta) {
  const double seconds = delta.count();
  if (!std::isfinite(seconds)) {
    throw std::runtime_error("token lifetime is not a finite duration");
  }
  const double micros = std::nearbyint(seconds * 1e6);
  // Wider than the whole span of representable dates, so never a valid delta.
  if (std::fabs(micros) > 1e18) {
    throw std::runtime_error(fmt::format("token lifetime of {} s is out of range", seconds));
  }
  return static_cast<std::int64_t>(micros);
}

// Writes `line` and its line break to standard output in one write(2), so
// that lines of tokens issued at the same time never mix. A standard output
// that cannot take the line (a pipe whose reader has gone, a full disk)
// loses it; issuing the token goes on.
void print_line(std::string line) {
  line += '\n';
  files::write_all(STDOUT_FILENO, line);
}

}  // namespace

std::string expiry_line(std::int64_t expiry_us) {
  const std::int64_t days = floor_div(expiry_us, kMicrosPerDay);
  const std::int64_t in_day = expiry_us - days * kMicrosPerDay;
  const std::chrono::year_month_day date = calendar::date_of_day_number(days);
  const std::int64_t seconds = in_day / kMicrosPerSecond;
  const std::int64_t micros = in_day % kMicrosPerSecond;
  std::string text =
      fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  seconds / 3600, seconds / 60 % 60, seconds % 60);
  if (micros != 0) text += fmt::format(".{:06d}", micros);
  return "¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤¤ expire:  " + text;
}

std::optional<std::chrono::duration<double>> token_lifetime(std::string_view token_duration) {
  const numtext::DecimalNumber minutes = numtext::parse_decimal_number(token_duration);
  if (!minutes.ok()) return std::nullopt;
  return std::chrono::duration<double>(minutes.value * 60.0);
}

std::string create_access_token(const boost::json::object& data,
                                std::optional<std::chrono::duration<double>> expires_delta,
                                std::string_view key, TokenClock::time_point now) {
  boost::json::object claims = data;
  const std::int64_t delta =
      expires_delta ? delta_micros(*expires_delta)
                    : std::chrono::duration_cast<microseconds>(kDefaultTokenLifetime).count();
  if (delta != 0) {
    const std::int64_t now_us = to_micros(now);
    if (delta > 0 ? now_us > kLastMicros - delta : now_us < kFirstMicros - delta) {
      throw std::runtime_error(
          fmt::format("token expiry {} s from now is outside the representable dates",
                      static_cast<double>(delta) / 1e6));
    }
    const std::int64_t expiry_us = now_us + delta;
    claims["exp"] = floor_div(expiry_us, kMicrosPerSecond);
    if (expires_delta) print_line(expiry_line(expiry_us));
  }
  return jwt::encode_hs256(claims, key);
}

VerifiedToken verify_access_token(std::string_view token, std::string_view key,
                                  TokenClock::time_point now) {
  boost::json::object claims;
  try {
    claims = jwt::decode_hs256(token, key);
  } catch (const jwt::TokenError& e) {
    throw CredentialsError(e.what());
  }
  VerifiedToken verified;
  if (const boost::json::value* exp = claims.if_contains("exp")) {
    if (exp->is_int64()) {
      verified.last_second = exp->get_int64();
      if (!token_still_valid(verified.last_second, now))
        throw CredentialsError("token has expired");
    } else if (!exp->is_uint64()) {  // a uint64 lies beyond every clock reading
      throw CredentialsError("\"exp\" is not a whole number");
    }
  }
  const boost::json::value* sub = claims.if_contains("sub");
  if (sub == nullptr || !sub->is_string()) throw CredentialsError("token has no subject");
  verified.subject = std::string(sub->get_string());
  return verified;
}

std::string verify_token(std::string_view token, std::string_view key, TokenClock::time_point now) {
  return verify_access_token(token, key, now).subject;
}

bool token_still_valid(std::optional<std::int64_t> last_second, TokenClock::time_point now) {
  return !last_second || *last_second >= floor_div(to_micros(now), kMicrosPerSecond);
}

}  // namespace corvanel
