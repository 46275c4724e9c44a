#include "routers/token.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/service_context.h"
#include "services/authentification.h"
#include "services/jwt_token.h"

namespace corvanel::routers::token {
namespace {

// A decimal number text such as "30", "0.5", "-1" or "1e3" (no blanks, no
// "inf" or "nan"), as a finite double; std::runtime_error otherwise.
double parse_minutes(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  std::size_t i = 0;
  std::size_t mantissa_digits = 0;
  while (i < digits.size() && std::isdigit(static_cast<unsigned char>(digits[i]))) ++i, ++mantissa_digits;
  if (i < digits.size() && digits[i] == '.') {
    ++i;
    while (i < digits.size() && std::isdigit(static_cast<unsigned char>(digits[i]))) ++i, ++mantissa_digits;
  }
  bool well_formed = mantissa_digits > 0;
  if (well_formed && i < digits.size() && (digits[i] == 'e' || digits[i] == 'E')) {
    ++i;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) ++i;
    const std::size_t start = i;
    while (i < digits.size() && std::isdigit(static_cast<unsigned char>(digits[i]))) ++i;
    well_formed = i > start;
  }
  double value = 0;
  if (well_formed && i == digits.size()) {
    const char* first = text.data() + (text.front() == '+' ? 1 : 0);
    const auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
    if (ec == std::errc() && end == text.data() + text.size() && std::isfinite(value)) return value;
  }
  throw std::runtime_error("token_duration \"" + std::string(text) + "\" is not a number of minutes");
}

}  // namespace

boost::json::value login_for_access_token(const http::HandlerCall& call) {
  const std::string username(call.body.at("username").as_string());
  const std::string_view password = call.body.at("password").as_string();

  const std::optional<ClientRecord> user = authenticate_user(username, password, call.ctx.users);
  if (!user) {
    throw http::HttpError(401, "Incorrect username or password", {{"WWW-Authenticate", "Bearer"}});
  }

  const double minutes = parse_minutes(user->access_token_expire_minutes);
  const std::chrono::duration<double> lifetime(minutes * 60.0);
  const std::string access_token = create_access_token(
      boost::json::object{{"sub", user->username}}, lifetime, call.ctx.params.jwt_secret_key);

  boost::json::object reply;
  reply["access_token"] = access_token;
  reply["token_type"] = "bearer";
  return reply;
}

}  // namespace corvanel::routers::token
