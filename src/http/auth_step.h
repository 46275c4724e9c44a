#pragma once
// The authentication step that runs before every handler but /token.
#include <string>

namespace corvanel {
struct ServiceContext;
}

namespace corvanel::http {

// Returns the caller's identity for the handler:
// - authentification off (ctx.args): "anonymous", the header unread;
// - no header (null) or an empty value: throws HttpError 401 "Missing token";
// - otherwise every "Bearer " (exact case, one blank) is removed from the
//   value wherever it stands, the rest is verified as an access token under
//   ctx.params.jwt_secret_key and its subject returned; a refused token
//   throws HttpError 401 "Could not validate credentials".
// Both 401s carry WWW-Authenticate: Bearer. Other exceptions (none expected)
// pass through and end as 500. Thread-safe.
std::string get_current_user(const ServiceContext& ctx, const std::string* authorization_header);

// The token part of an Authorization value: the value with every "Bearer "
// removed.
std::string strip_bearer(std::string value);

}  // namespace corvanel::http
