#pragma once
// The authentication step: the route step in front of every route that
// asks for a bearer token (all but /token, the health probes, and /metrics
// when [params] metrics_open opens it).
#include <memory>
#include <string>

#include "http/route_step.h"
#include "services/auth_token_cache.h"

namespace corvanel {
struct ServiceContext;
class LiveContext;
}  // namespace corvanel

namespace corvanel::app {

class AuthStep final : public http::RouteStep {
 public:
  // Reads the switch ([args] authentification) and the signing key
  // ([params] jwt_secret_key) from the context `live` holds at each
  // request; both are fixed once start-up ends (a reload keeps them).
  explicit AuthStep(std::shared_ptr<const LiveContext> live);
  // The same over one context, which must outlive the step.
  explicit AuthStep(const ServiceContext& ctx);

  // Passes the request on, naming the caller:
  // - authentication off: "anonymous", the header unread;
  // - otherwise every "Bearer " (exact case, one blank) is removed from the
  //   Authorization value wherever it stands, the rest is verified as an
  //   access token under the signing key, and its subject is the caller.
  // Answers 401 {"detail": "Missing token"} without the header or with an
  // empty value, and 401 {"detail": "Could not validate credentials"} for a
  // refused token; both carry WWW-Authenticate: Bearer. Thread-safe.
  http::StepOutcome run(const http::HttpRequest& request) const override;

 private:
  std::shared_ptr<const LiveContext> live_;
  // Clients send the same token on every request until it expires: its
  // signature is checked once, its expiry on every request.
  mutable VerifiedTokenCache verified_tokens_;
};

// The token part of an Authorization value: the value with every "Bearer "
// removed.
std::string strip_bearer(std::string value);

}  // namespace corvanel::app
