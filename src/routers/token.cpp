#include "routers/token.h"

#include <stdexcept>
#include <string>

#include "core/service_context.h"
#include "services/authentification.h"
#include "services/jwt_token.h"

namespace corvanel::routers::token {

boost::json::value login_for_access_token(const Call& call) {
  const std::string username(call.body.at("username").as_string());
  const std::string_view password = call.body.at("password").as_string();

  const std::optional<ClientRecord> user = authenticate_user(username, password, call.ctx.users);
  if (!user) {
    throw http::HttpError(401, "Incorrect username or password", {{"WWW-Authenticate", "Bearer"}});
  }

  // An unreadable token_duration is an operator's fault, reported at
  // start-up; here it ends the request with 500.
  const auto lifetime = token_lifetime(user->access_token_expire_minutes);
  if (!lifetime)
    throw std::runtime_error("token_duration \"" + user->access_token_expire_minutes +
                             "\" is not a number of minutes");
  const std::string access_token = create_access_token(boost::json::object{{"sub", user->username}},
                                                       *lifetime, call.ctx.params.jwt_secret_key);

  boost::json::object reply;
  reply["access_token"] = access_token;
  reply["token_type"] = "bearer";
  return reply;
}

}  // namespace corvanel::routers::token
