/*
 * Turns an Authorization header into the caller's identity: the value is checked for presence,
 * stripped of its scheme and verified through one cache shared by all requests, and a missing or
 * refused token ends in a 401 that names the Bearer scheme.
 */
#include "http/auth_step.h"

#include "core/service_context.h"
#include "http/handler.h"
#include "services/auth_token_cache.h"
#include "services/jwt_token.h"

namespace corvanel::http {
namespace {

HttpError unauthorized(std::string detail) {
  return HttpError(401, std::move(detail), {{"WWW-Authenticate", "Bearer"}});
}

}  // namespace

// Makes one pass from left to right. Text joined by a removal is not searched again, so "BeaBearer
// rer x" gives "Bearer x".
std::string strip_bearer(std::string value) {
  static constexpr std::string_view kScheme = "Bearer ";
  std::string out;
  out.reserve(value.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = value.find(kScheme, pos)) != std::string::npos;
       pos = hit + kScheme.size()) {
    out.append(value, pos, hit - pos);
  }
  out.append(value, pos, std::string::npos);
  return out;
}

std::string get_current_user(const ServiceContext& ctx, const std::string* authorization_header) {
  if (!ctx.args.authentification) return "anonymous";
  if (authorization_header == nullptr || authorization_header->empty()) {
    throw unauthorized("Missing token");
  }
  // Clients send the same token on every request until it expires: its
  // signature is checked once, its expiry on every request.
  static VerifiedTokenCache verified_tokens;
  try {
    // A header holding only "Bearer " passes the check for an empty value and reaches verify as an
    // empty token.
    return verified_tokens.verify(strip_bearer(*authorization_header), ctx.params.jwt_secret_key);
  } catch (const CredentialsError&) {
    throw unauthorized("Could not validate credentials");
  }
}

}  // namespace corvanel::http
