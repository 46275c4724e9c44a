#include "app/auth_step.h"

#include "core/live_context.h"
#include "core/service_context.h"
#include "http/wire_reply.h"
#include "services/jwt_token.h"

namespace corvanel::app {
namespace {

http::StepOutcome unauthorized(std::string_view detail) {
  return http::StepOutcome::answer(
      http::detail_reply(401, detail, {{"WWW-Authenticate", "Bearer"}}));
}

}  // namespace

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

AuthStep::AuthStep(std::shared_ptr<const LiveContext> live) : live_(std::move(live)) {}

AuthStep::AuthStep(const ServiceContext& ctx)
    : AuthStep(std::make_shared<const LiveContext>(
          std::shared_ptr<const ServiceContext>(std::shared_ptr<void>(), &ctx))) {}

http::StepOutcome AuthStep::run(const http::HttpRequest& request) const {
  const std::shared_ptr<const ServiceContext> ctx = live_->current();
  if (!ctx->args.authentification) return http::StepOutcome::pass_on("anonymous");
  const std::string* authorization = request.header("Authorization");
  if (authorization == nullptr || authorization->empty()) return unauthorized("Missing token");
  try {
    return http::StepOutcome::pass_on(
        verified_tokens_.verify(strip_bearer(*authorization), ctx->params.jwt_secret_key));
  } catch (const CredentialsError&) {
    return unauthorized("Could not validate credentials");
  }
}

}  // namespace corvanel::app
