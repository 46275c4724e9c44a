// Access tokens through the real server: /token forms, the authentication
// step in front of the routes, and its 401 replies.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "services/authentification.h"
#include "services/jwt_token.h"
#include "support/http_client.h"
#include "support/test_server.h"

namespace corvanel::testing {
namespace {

namespace json = boost::json;
// Bodies sent under this type are URL-encoded, so a space in a value is written "+":
// "password=s3cret+pass" carries the password "s3cret pass".
const std::vector<std::string> kForm = {"Content-Type: application/x-www-form-urlencoded"};
const std::vector<std::string> kJson = {"Content-Type: application/json"};

// Each test gets its own context and server, so a test may change accounts or switches without
// touching the next. The server is built on a reference to the context: `ctx` must stay declared
// before `server`, so that it is built first and destroyed last.
class TokenFlowTest : public ::testing::Test {
 protected:
  // Runs after `server` has been constructed on the same context, so the tests rely on these
  // changes being seen by requests made later.
  void SetUp() override {
    ctx->args.authentification = true;
    // One hash serves all four accounts: they share a password and differ only in name, the
    // enabled flag and the lifetime text. A different outcome between two of them therefore comes
    // from those fields.
    const std::string hash = get_password_hash("s3cret pass", 4);
    ctx->users["alice"] = ClientRecord{"alice", hash, true, "30"};
    ctx->users["bob"] = ClientRecord{"bob", hash, false, "30"};
    ctx->users["forever"] = ClientRecord{"forever", hash, true, "0"};
    // A lifetime that is not a number; the login itself is correct, so the failure shows up only
    // when a token has to be made.
    ctx->users["broken"] = ClientRecord{"broken", hash, true, "soon"};
  }

  // Logs in through /token and returns the access token. The checks are EXPECT because ASSERT
  // cannot be used in a function returning a value; after a refused login, the parse or `at`
  // throws and ends the test.
  std::string token_for(const std::string& user) {
    auto r = http_request("POST", server.url("/token"), kForm,
                          "username=" + user + "&password=s3cret+pass&grant_type=password");
    EXPECT_EQ(r.status, 200) << r.body;
    auto reply = json::parse(r.body).as_object();
    // Boost.JSON objects keep insertion order, so this pins `access_token` as the first member of
    // the reply text, not merely as present.
    EXPECT_EQ(reply.begin()->key(), "access_token");
    EXPECT_EQ(reply.at("token_type"), "bearer");
    return std::string(reply.at("access_token").as_string());
  }

  std::unique_ptr<ServiceContext> ctx = make_test_context();
  TestServer server{*ctx};
};

TEST_F(TokenFlowTest, TokenOpensTheRoutes) {
  const std::string token = token_for("alice");
  // `authorization` is a whole header line, and `detail` is compared only for 401 cases. The
  // scheme word is case-sensitive here: "Bearer" opens the route, "bearer" does not. One character
  // added to a good token must spoil it.
  struct Case {
    std::string authorization;
    long status;
    std::string detail;
  } cases[] = {
      {"Authorization: Bearer " + token, 200, ""},
      {"Authorization: " + token, 200, ""},  // bare token without the scheme word
      {"Authorization: bearer " + token, 401, "Could not validate credentials"},
      {"Authorization: Bearer " + token + "x", 401, "Could not validate credentials"},
      {"Authorization:", 401, "Missing token"},
      {"", 401, "Missing token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.authorization);
    std::vector<std::string> headers;
    // An empty string stands for sending no header line at all, which must be answered like a
    // header without a value.
    if (!c.authorization.empty()) headers.push_back(c.authorization);
    auto r = http_request("GET", server.url("/infos"), headers);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 401) {
      EXPECT_EQ(r.body, R"({"detail":")" + c.detail + R"("})");
      EXPECT_EQ(r.header("www-authenticate"), "Bearer");
    }
  }
}

TEST_F(TokenFlowTest, AuthenticationComesBeforeValidationButAfterJsonParsing) {
  // This body parses but lacks members, so it would earn a 422 if validation ran first; the 401
  // shows that the token is checked before the members are.
  auto missing_member = http_request("POST", server.url("/prompt"), kJson, R"({"text":"1"})");
  EXPECT_EQ(missing_member.status, 401);
  EXPECT_EQ(missing_member.body, R"({"detail":"Missing token"})");
  // No token is sent here either, yet the reply is 422: a body that cannot be parsed is refused
  // before authentication.
  auto not_json = http_request("POST", server.url("/prompt"), kJson, "not json");
  EXPECT_EQ(not_json.status, 422);
}

TEST_F(TokenFlowTest, RefusedLoginsLookAlike) {
  // Four different causes must give the same status, body and header, so that a reply does not
  // reveal whether an account exists or is disabled.
  for (const std::string body : {"username=bob&password=s3cret+pass",     // disabled
                                 "username=nobody&password=s3cret+pass",  // unknown
                                 "username=Alice&password=s3cret+pass",   // case differs
                                 "username=alice&password=wrong"}) {      // wrong password
    SCOPED_TRACE(body);
    auto r = http_request("POST", server.url("/token"), kForm, body);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.body, R"({"detail":"Incorrect username or password"})");
    EXPECT_EQ(r.header("www-authenticate"), "Bearer");
  }
}

TEST_F(TokenFlowTest, FormValidation) {
  // The last body has valid credentials, so only its grant_type can cause the 422.
  for (const std::string body : {"username=alice", "password=x", "username=&password=x",
                                 "username=alice&password=s3cret+pass&grant_type=client"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(http_request("POST", server.url("/token"), kForm, body).status, 422);
  }
  // A JSON body is no form: the fields are missing.
  EXPECT_EQ(http_request("POST", server.url("/token"), kJson,
                         R"({"username":"alice","password":"s3cret pass"})")
                .status,
            422);
}

// Form fields left blank count as absent: standard OAuth2 password-form
// clients send every field of the form, the unused ones empty.
TEST_F(TokenFlowTest, EmptyFieldsCountAsAbsent) {
  struct Case {
    const char* what;
    std::vector<std::string> headers;
    std::string body;
    long status;
  } cases[] = {
      {"every field sent, the optional ones empty", kForm,
       "grant_type=&username=alice&password=s3cret+pass&scope=&client_id=&client_secret=", 200},
      {"grant_type named without a value", kForm, "grant_type&username=alice&password=s3cret+pass",
       200},
      {"grant_type given among empty optional fields", kForm,
       "grant_type=password&username=alice&password=s3cret+pass&scope=&client_id=", 200},
      {"multipart with an empty grant_type part",
       {"Content-Type: multipart/form-data; boundary=XyZ"},
       "--XyZ\r\nContent-Disposition: form-data; name=\"grant_type\"\r\n\r\n\r\n"
       "--XyZ\r\nContent-Disposition: form-data; name=\"username\"\r\n\r\nalice\r\n"
       "--XyZ\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\ns3cret pass\r\n"
       "--XyZ--\r\n",
       200},
      {"an empty password is a missing password", kForm,
       "grant_type=&username=alice&password=&scope=", 422},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = http_request("POST", server.url("/token"), c.headers, c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    // The body is read only after a real 200: an error reply has no `token_type`, and the
    // exception from `at` would end the test before the remaining cases ran.
    if (c.status == 200 && r.status == 200) {
      EXPECT_EQ(json::parse(r.body).at("token_type"), "bearer");
    }
  }
}

// A refused form lists every problem, one element each, in field order.
TEST_F(TokenFlowTest, ValidationListsEveryProblem) {
  // These elements are compared as text, so the order loc, msg, type matters as well as the
  // values.
  const std::string missing_username =
      R"({"loc":["body","username"],"msg":"Field required","type":"missing"})";
  const std::string missing_password =
      R"({"loc":["body","password"],"msg":"Field required","type":"missing"})";
  const std::string bad_grant =
      R"({"loc":["body","grant_type"],"msg":"String should match pattern '^password$'",)"
      R"("type":"string_pattern_mismatch"})";
  // Problems are expected in the order username, password, grant_type, whatever the order in the
  // body: the third case sends grant_type first and still has it reported last.
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::string> problems;
  } cases[] = {
      {"user name missing and a wrong grant_type",
       "password=x&grant_type=client_credentials",
       {missing_username, bad_grant}},
      {"both credentials empty",
       "username=&password=&grant_type=password",
       {missing_username, missing_password}},
      {"nothing usable at all",
       "grant_type=client_credentials&scope=",
       {missing_username, missing_password, bad_grant}},
      {"password missing only", "username=alice", {missing_password}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = http_request("POST", server.url("/token"), kForm, c.body);
    EXPECT_EQ(r.status, 422);
    std::string expected = R"({"detail":[)";
    // Commas go before every element but the first: two problems give {"detail":[first,second]}.
    for (size_t i = 0; i < c.problems.size(); ++i) expected += (i ? "," : "") + c.problems[i];
    EXPECT_EQ(r.body, expected + "]}");
  }
}

TEST_F(TokenFlowTest, MultipartForm) {
  // Multipart values are not URL-encoded, so the password has a plain space here. The grant_type
  // part is left out, which must be accepted.
  const std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"username\"\r\n\r\nalice\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\ns3cret pass\r\n"
      "--XyZ--\r\n";
  auto r = http_request("POST", server.url("/token"),
                        {"Content-Type: multipart/form-data; boundary=XyZ"}, body);
  EXPECT_EQ(r.status, 200) << r.body;
}

TEST_F(TokenFlowTest, LifetimeZeroGivesTokenWithoutExpiry) {
  const std::string token = token_for("forever");
  // Ten years of 365 days, 87,600 hours ahead. Passing the moment to `verify_token` tests expiry
  // without waiting; a token with a limited lifetime would have lapsed by then.
  const auto later = TokenClock::now() + std::chrono::hours(24 * 365 * 10);
  EXPECT_EQ(verify_token(token, ctx->params.jwt_secret_key, later), "forever");
}

TEST_F(TokenFlowTest, UnreadableLifetimeIs500) {
  auto r =
      http_request("POST", server.url("/token"), kForm, "username=broken&password=s3cret+pass");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "Internal Server Error");
}

TEST_F(TokenFlowTest, AuthenticationOffServesAnyone) {
  // Undoes what SetUp switched on, while the server is already built.
  ctx->args.authentification = false;
  EXPECT_EQ(http_request("GET", server.url("/infos")).status, 200);
  EXPECT_EQ(http_request("GET", server.url("/infos"), {"Authorization: junk"}).status, 200);
  // /token still answers, and its tokens verify under the same key.
  EXPECT_EQ(verify_token(token_for("alice"), ctx->params.jwt_secret_key), "alice");
}

}  // namespace
}  // namespace corvanel::testing
