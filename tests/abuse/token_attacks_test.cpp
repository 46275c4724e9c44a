// Forged and broken tokens against the real binary with authentication on:
// every one gets 401 "Could not validate credentials" with
// WWW-Authenticate: Bearer on a protected route, while a token from /token
// opens it.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "platform/jwt/jwt.h"
#include "support/http_client.h"
#include "support/service_process.h"
#include "support/service_setup.h"

namespace corvanel::testing {
namespace {

const std::string kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kOtherKey = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";
const std::string kHs256 = R"({"alg":"HS256","typ":"JWT"})";

long long now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// "header.claims" in base64url, from the JSON texts as given.
std::string signing_input(const std::string& header, const std::string& claims) {
  return jwt::base64url_encode(header) + "." + jwt::base64url_encode(claims);
}

// A token with an HMAC-SHA256 signature under `key` over whatever header
// and claims it is given.
std::string signed_token(const std::string& header, const std::string& claims,
                         const std::string& key = kKey) {
  const std::string input = signing_input(header, claims);
  return input + "." + jwt::base64url_encode(jwt::hmac_sha256(key, input));
}

std::string claims_for(const std::string& sub_member, long long exp_offset) {
  return "{" + sub_member + R"(,"exp":)" + std::to_string(now_seconds() + exp_offset) + "}";
}

struct Attack {
  std::string what;
  std::string token;  // sent as "Authorization: Bearer <token>"
  long status = 401;
};

std::vector<Attack> attacks() {
  const std::string claims = claims_for(R"("sub":"alice")", 3600);
  const std::string good = signed_token(kHs256, claims);
  const std::string input = good.substr(0, good.rfind('.'));
  const std::string signature = good.substr(good.rfind('.') + 1);
  std::string flipped = good;
  flipped[good.find('.') + 5] ^= 0x01;  // one claims character changed
  const std::string huge_claims = R"({"sub":"alice","pad":")" + std::string(8000, 'a') + R"("})";
  return {
      {"algorithm none, no signature",
       signing_input(R"({"alg":"none","typ":"JWT"})", claims) + "."},
      {"algorithm none, HS256 signature", signed_token(R"({"alg":"none","typ":"JWT"})", claims)},
      {"algorithm None in capitals", signing_input(R"({"alg":"None"})", claims) + "."},
      {"no algorithm", signed_token(R"({"typ":"JWT"})", claims)},
      {"HS384 header, HMAC-SHA256 signature",
       signed_token(R"({"alg":"HS384","typ":"JWT"})", claims)},
      {"HS384 header, 48-byte signature", signing_input(R"({"alg":"HS384","typ":"JWT"})", claims) +
                                              "." + jwt::base64url_encode(std::string(48, '\x5a'))},
      {"RS256 header, HMAC signature under the key",
       signed_token(R"({"alg":"RS256","typ":"JWT"})", claims)},
      {"RS256 header, 256-byte signature", signing_input(R"({"alg":"RS256","typ":"JWT"})", claims) +
                                               "." +
                                               jwt::base64url_encode(std::string(256, '\x11'))},
      {"empty signature", input + "."},
      {"signature cut by four characters", good.substr(0, good.size() - 4)},
      {"signature with one character more", good + "A"},
      {"claims changed after signing", flipped},
      {"signed under another key", signed_token(kHs256, claims, kOtherKey)},
      {"signed under the empty key", signed_token(kHs256, claims, "")},
      {"signature in standard base64 (+ and /)",
       input + "." + std::string(21, '+') + std::string(22, '/')},
      {"padded signature", good + "="},
      {"claims part not base64url", jwt::base64url_encode(kHs256) + ".e30*." + signature},
      {"header part not base64url", "%%%." + jwt::base64url_encode(claims) + "." + signature},
      {"two parts", input},
      {"four parts", good + "." + signature},
      {"huge token signed under another key", signed_token(kHs256, huge_claims, kOtherKey)},
      {"huge run of base64url characters", std::string(12000, 'A')},
      {"exp as text", signed_token(kHs256, R"({"sub":"alice","exp":")" +
                                               std::to_string(now_seconds() + 3600) + R"("})")},
      {"exp as a fraction", signed_token(kHs256, R"({"sub":"alice","exp":)" +
                                                     std::to_string(now_seconds() + 3600) + ".5}")},
      {"exp null", signed_token(kHs256, R"({"sub":"alice","exp":null})")},
      {"expired an hour ago", signed_token(kHs256, claims_for(R"("sub":"alice")", -3600))},
      {"expired two seconds ago", signed_token(kHs256, claims_for(R"("sub":"alice")", -2))},
      {"sub missing",
       signed_token(kHs256, R"({"exp":)" + std::to_string(now_seconds() + 3600) + "}")},
      {"sub a number", signed_token(kHs256, claims_for(R"("sub":42)", 3600))},
      {"sub null", signed_token(kHs256, claims_for(R"("sub":null)", 3600))},
      {"sub a list", signed_token(kHs256, claims_for(R"("sub":["alice"])", 3600))},
      {"claims a list", signed_token(kHs256, R"(["alice"])")},
      {"claims not JSON", signed_token(kHs256, "sub=alice")},
      {"header not JSON", signed_token("HS256", claims)},
      {"empty token", "."},
      // Over the server's 16 KiB header limit the request itself is refused
      // before any authentication, with 431.
      {"token beyond the header size limit", std::string(20000, 'A'), 431},
  };
}

class TokenAttacks : public ::testing::Test {
 protected:
  TokenAttacks() : port_(free_port()), service_(config()) {
    service_.write("conf/intent_models.ini", fixture_intent_models());
    service_.write("conf/clients.ini", client_section("alice", "alice", "le mot de passe", "60"));
  }

  std::map<std::string, std::string> config() const {
    auto sections = base_config(port_);
    set_setting(sections, "args", "authentification", "true");
    set_setting(sections, "params", "jwt_secret_key", kKey);
    return sections;
  }

  // The two protected routes tried with each token: an asynchronous one
  // without a body and one with a valid JSON body.
  std::vector<HttpResult> try_token(const std::string& authorization) {
    return {
        http_request("GET", local_url(port_, "/infos"), {authorization}, "", 30),
        http_request("POST", local_url(port_, "/intent/"),
                     {authorization, "Content-Type: application/json"},
                     R"({"text":"je veux payer","model":"banque","client":"c","regex":""})", 30)};
  }

  int port_;
  ServiceProcess service_;
};

TEST_F(TokenAttacks, EveryForgedOrBrokenTokenIsRefused) {
  service_.start();
  ASSERT_TRUE(wait_started(service_)) << service_.output();

  // The control: a token issued by /token opens both routes.
  const HttpResult issued = http_request("POST", local_url(port_, "/token"),
                                         {"Content-Type: application/x-www-form-urlencoded"},
                                         "username=alice&password=le+mot+de+passe", 30);
  ASSERT_EQ(issued.status, 200) << issued.body;
  const std::string token(boost::json::parse(issued.body).at("access_token").as_string());
  for (const HttpResult& r : try_token("Authorization: Bearer " + token))
    EXPECT_EQ(r.status, 200) << r.body;
  // The same claims signed here under the service's key pass too: the
  // forging helpers make tokens the service would accept.
  for (const HttpResult& r : try_token("Authorization: Bearer " +
                                       signed_token(kHs256, claims_for(R"("sub":"alice")", 3600))))
    EXPECT_EQ(r.status, 200) << r.body;

  for (const Attack& attack : attacks()) {
    SCOPED_TRACE(attack.what);
    for (const HttpResult& r : try_token("Authorization: Bearer " + attack.token)) {
      EXPECT_EQ(r.error, "");
      EXPECT_EQ(r.status, attack.status) << r.body;
      if (attack.status == 401) {
        EXPECT_EQ(r.body, R"({"detail":"Could not validate credentials"})");
        EXPECT_EQ(r.header("www-authenticate"), "Bearer");
      }
    }
  }
  EXPECT_TRUE(service_.alive());
}

}  // namespace
}  // namespace corvanel::testing
