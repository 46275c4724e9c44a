// Requests announcing "Expect: 100-continue": the interim reply comes after
// the headers, before the client sends its body; a body announced over the
// limit is refused at once, unread.
#include <gtest/gtest.h>

#include <string>

#include "services/authentification.h"
#include "support/raw_connection.h"
#include "support/test_server.h"

namespace corvanel::testing {
namespace {

constexpr const char* kInterim = "HTTP/1.1 100 Continue\r\n\r\n";
// /token answers 200 only once the form body has been read (an unread body
// gives 422 for the missing fields).
const std::string kForm = "username=alice&password=pw";

std::string token_headers(const std::string& extra, std::size_t length,
                          const std::string& version = "HTTP/1.1") {
  return "POST /token " + version + "\r\nHost: test\r\n" +
         "Content-Type: application/x-www-form-urlencoded\r\n" +
         "Content-Length: " + std::to_string(length) + "\r\n" + extra + "\r\n";
}

class ExpectContinueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx->users["alice"] = ClientRecord{"alice", get_password_hash("pw", 4), true, "30"};
  }

  std::unique_ptr<ServiceContext> ctx = make_test_context();
  TestServer server{*ctx};
};

TEST_F(ExpectContinueTest, InterimReplyBeforeTheBody) {
  struct Case {
    std::string what, version, expect;
    bool interim;
  } cases[] = {
      {"announced body", "HTTP/1.1", "Expect: 100-continue\r\n", true},
      {"expectation token in another letter case", "HTTP/1.1", "Expect: 100-Continue\r\n", true},
      {"no expectation: no interim reply", "HTTP/1.1", "", false},
      {"HTTP/1.0 clients never get an interim reply", "HTTP/1.0", "Expect: 100-continue\r\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection client(server.port());
    client.send(token_headers(c.expect, kForm.size(), c.version));
    if (c.interim) {
      // Nothing of the body has been sent: the interim reply must come on
      // its own (a client would otherwise wait for it, then send anyway).
      EXPECT_EQ(client.read_until("\r\n\r\n", std::chrono::seconds(5)), kInterim);
    }
    client.send(kForm);
    const std::string reply = client.read_until("\r\n\r\n");
    EXPECT_EQ(reply.rfind(c.version + " 200 ", 0), 0u) << reply;
  }
}

TEST_F(ExpectContinueTest, AnnouncedBodyOverTheLimitIs413WithoutReadingIt) {
  struct Case {
    std::string what, expect;
  } cases[] = {
      {"with expectation: refused instead of invited", "Expect: 100-continue\r\n"},
      {"without expectation", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection client(server.port());
    client.send(token_headers(c.expect, (1u << 20) + 1));
    // The body is never sent: the reply and the close come on the headers alone.
    const std::string reply = client.read_to_end();
    EXPECT_EQ(reply.rfind("HTTP/1.1 413 ", 0), 0u) << reply;
    EXPECT_EQ(reply.find("100 Continue"), std::string::npos);
    EXPECT_TRUE(client.peer_closed());
  }
}

}  // namespace
}  // namespace corvanel::testing
