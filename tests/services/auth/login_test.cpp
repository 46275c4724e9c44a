// The authentication step and POST /token's handler, over a small client table.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <functional>

#include "app/auth_step.h"
#include "core/service_context.h"
#include "http/handler.h"
#include "platform/jwt/jwt.h"
#include "routers/token.h"
#include "services/authentification.h"
#include "services/jwt_token.h"

namespace corvanel {
namespace {

const std::string kKey = "3f9a1c0e7b2d4856a1e0c9f8b7d6e5a43f9a1c0e7b2d4856a1e0c9f8b7d6e5a4";

// Fixture whose clients share one password and differ in name, enabled flag and token duration, so
// a different outcome between two logins comes from the client record alone.
class AuthTest : public ::testing::Test {
 protected:
  // Hashed once for the suite and not per test. SetUp dereferences hash_ through add, so it must
  // be set before the first test starts.
  static void SetUpTestSuite() { hash_ = new std::string(get_password_hash("s3cret", 4)); }
  static void TearDownTestSuite() { delete hash_; }

  void SetUp() override {
    ctx_.args.authentification = true;
    ctx_.params.jwt_secret_key = kKey;
    add("alice", true, "30");
    add("bob", false, "30");
    add("forever", true, "0");
    add("half", true, "0.5");
    add("past", true, "-1");
    add("broken", true, "trente");
    add("huge", true, "1e300");
  }

  // Assigning through the name replaces an earlier client of that name, so a test can redefine
  // one.
  void add(const std::string& name, bool enabled, const std::string& minutes) {
    ctx_.users[name] = ClientRecord{name, *hash_, enabled, minutes};
  }

  // Runs the /token handler on form fields; stdout (the expiry line) is
  // swallowed.
  boost::json::value login(const std::string& username, const std::string& password) {
    boost::json::object form{
        {"username", username}, {"password", password}, {"grant_type", "password"}};
    const std::string user = "anonymous";
    ::testing::internal::CaptureStdout();
    // The capture has to end on both paths. GoogleTest allows one stdout capture at a time, so one
    // left open by a refused login would abort the next call to login.
    try {
      boost::json::value reply = routers::token::login_for_access_token({ctx_, form, user});
      ::testing::internal::GetCapturedStdout();
      return reply;
    } catch (...) {
      ::testing::internal::GetCapturedStdout();
      throw;
    }
  }

  std::string token_of(const std::string& username) {
    return std::string(login(username, "s3cret").at("access_token").as_string());
  }

  // What the authentication step makes of an Authorization value (null: no
  // header): the caller it names, or its refusal thrown as the HttpError a
  // handler would throw for that reply.
  std::string current_user(const std::string* header) const {
    http::HttpRequest request;
    if (header) request.headers.emplace_back("Authorization", *header);
    http::StepOutcome outcome = step_.run(request);
    // An outcome without a reply means the request may go on, and caller is then the name to use.
    if (!outcome.reply) return outcome.caller;
    const http::HttpResponse& reply = *outcome.reply;
    throw http::HttpError(reply.status,
                          std::string(boost::json::parse(reply.body).at("detail").as_string()),
                          reply.headers);
  }

  static std::string* hash_;
  ServiceContext ctx_;
  // Declared after ctx_ because members are initialised in declaration order and the step is built
  // from it. The step sees later changes to ctx_, which the test that switches authentication off
  // relies on.
  const app::AuthStep step_{ctx_};
};
std::string* AuthTest::hash_ = nullptr;

// Runs the call and checks status, detail and the whole header list, so an extra header fails as
// well. An exception of another type is not caught here and fails the test by itself.
void expect_401(const std::function<void()>& call, const std::string& detail,
                const std::string& label) {
  try {
    call();
    ADD_FAILURE() << label << ": no error";
  } catch (const http::HttpError& e) {
    EXPECT_EQ(e.status(), 401) << label;
    EXPECT_EQ(e.detail(), detail) << label;
    EXPECT_EQ(e.headers(), (http::HeaderList{{"WWW-Authenticate", "Bearer"}})) << label;
  }
}

TEST_F(AuthTest, TokenReplyHoldsTheTokenThenItsType) {
  const boost::json::value reply = login("alice", "s3cret");
  const std::string token(reply.at("access_token").as_string());
  // Comparing the serialised text also fixes the member order, which lookups by name would not
  // notice.
  EXPECT_EQ(boost::json::serialize(reply),
            R"({"access_token":")" + token + R"(","token_type":"bearer"})");
  EXPECT_EQ(verify_token(token, kKey), "alice");
  const boost::json::object claims = jwt::decode_hs256(token, kKey);
  ASSERT_EQ(claims.size(), 2u);
  EXPECT_EQ(claims.begin()->key(), "sub");
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // 30 minutes make 1800 seconds. The issue time comes from the real clock, read separately from
  // now, hence the tolerance of 2 seconds.
  EXPECT_NEAR(static_cast<double>(claims.at("exp").as_int64() - now), 1800, 2);
}

TEST_F(AuthTest, RefusedLoginsAllLookTheSame) {
  // A wrong password, a name in another case, a disabled client and an unknown name get the same
  // reply, so a caller cannot learn from its text which names exist.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"alice", "wrong"},
      {"Alice", "s3cret"},
      {"bob", "s3cret"},
      {"nobody", "s3cret"},
  };
  for (const auto& [username, password] : cases) {
    expect_401([&] { login(username, password); }, "Incorrect username or password",
               username + "/" + password);
  }
}

TEST_F(AuthTest, LifetimeComesFromTheClientsTokenDuration) {
  // Logs in afresh at each call and returns the claims of that new token.
  const auto claims = [&](const std::string& name) {
    return jwt::decode_hs256(token_of(name), kKey);
  };
  EXPECT_FALSE(claims("forever").contains("exp"));
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  EXPECT_NEAR(static_cast<double>(claims("half").at("exp").as_int64() - now), 30, 2);
  // The login itself succeeds with a duration of -1 minute; the token it returns expired a minute
  // earlier, so verification is what throws.
  EXPECT_THROW(verify_token(token_of("past"), kKey), CredentialsError);
  // A duration that is no number, or whose expiry no date can hold: 500.
  EXPECT_THROW(login("broken", "s3cret"), std::runtime_error);
  EXPECT_THROW(login("huge", "s3cret"), std::runtime_error);
}

TEST_F(AuthTest, AuthenticationStepReadsTheAuthorizationHeader) {
  const std::string token = token_of("alice");
  struct Case {
    std::string header;
    bool accepted;
  };
  // Exactly "Bearer " with one blank is removed, wherever it stands and in that case only. What
  // remains must be the token alone: a second blank in front or one behind makes it invalid.
  const std::vector<Case> cases = {
      {"Bearer " + token, true},
      {token, true},                     // the bare token
      {"Bearer Bearer " + token, true},  // every occurrence goes
      {token + "Bearer ", true},
      {"bearer " + token, false},
      {"BEARER " + token, false},
      {"Bearer  " + token, false},  // two blanks: one stays in front
      {"Bearer" + token, false},
      {"Bearer " + token + " ", false},
      {"Basic YWxpY2U6czNjcmV0", false},
      {"Bearer ", false},  // removal leaves an empty token
  };
  for (const Case& c : cases) {
    if (c.accepted) {
      EXPECT_EQ(current_user(&c.header), "alice") << c.header;
    } else {
      expect_401([&] { current_user(&c.header); }, "Could not validate credentials", c.header);
    }
  }
}

TEST_F(AuthTest, MissingHeaderAndForeignTokens) {
  const std::string empty;
  expect_401([&] { current_user(nullptr); }, "Missing token", "no header");
  // An empty header counts as missing, while "Bearer " is a present header whose token turns out
  // empty and gets the other detail.
  expect_401([&] { current_user(&empty); }, "Missing token", "empty header");

  // Three tokens that fail at different checks, the key, the subject and the expiry, must end in
  // the same reply.
  const std::string foreign =
      "Bearer " + jwt::encode_hs256({{"sub", "alice"}}, std::string(64, 'f'));
  const std::string no_sub = "Bearer " + jwt::encode_hs256({{"name", "alice"}}, kKey);
  const std::string expired = "Bearer " + token_of("past");
  for (const std::string* header : {&foreign, &no_sub, &expired}) {
    expect_401([&] { current_user(header); }, "Could not validate credentials", *header);
  }
}

TEST_F(AuthTest, DisabledAuthenticationIsAnonymousAndTokensStillIssue) {
  // Switched on the context after step_ was built. While it is off the header is not judged, so
  // junk and a valid token both give "anonymous", yet login still issues tokens that work once it
  // is on again.
  ctx_.args.authentification = false;
  const std::string junk = "bearer junk";
  EXPECT_EQ(current_user(nullptr), "anonymous");
  EXPECT_EQ(current_user(&junk), "anonymous");
  const std::string header = "Bearer " + token_of("alice");
  EXPECT_EQ(current_user(&header), "anonymous");
  ctx_.args.authentification = true;
  EXPECT_EQ(current_user(&header), "alice");
}

TEST(StripBearer, RemovesEveryExactOccurrence) {
  // In "BearerBearer abc" only the second word is followed by a blank, so "Bearer " goes once and
  // "Bearerabc" remains. In "a Bearer b Bearer c" both go, leaving the blanks after a and b.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Bearer abc", "abc"},
      {"abc", "abc"},
      {"BearerBearer abc", "Bearerabc"},
      {"a Bearer b Bearer c", "a b c"},
      {"bearer abc", "bearer abc"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(app::strip_bearer(in), out) << in;
}

}  // namespace
}  // namespace corvanel
