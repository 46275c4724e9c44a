// A reply's bytes on the wire and the error bodies, as pure functions: the
// status line, the header fields and their order, Connection and
// Content-Length by version and status, HEAD without its body, and detail
// texts that stay valid JSON whatever they hold.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <string>
#include <vector>

#include "http/request_times.h"
#include "http/wire_reply.h"

namespace corvanel::testing {
namespace {
namespace json = boost::json;

// Builds a reply with an empty header list, so a test sees only the fields that wire_bytes adds
// itself unless it fills response.headers. An empty content_type is a case of its own: the
// Content-Type field is then left out.
http::HttpResponse reply(int status, std::string body,
                         std::string content_type = "application/json") {
  http::HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  response.content_type = std::move(content_type);
  return response;
}

TEST(WireReply, BytesByVersionStatusAndMethod) {
  struct Case {
    std::string what;
    http::HttpResponse response;
    // Filled by position: the version as 11 or 10, whether the connection is kept alive, whether
    // the request was HEAD, the request id, and optionally the Server-Timing text.
    http::ReplyFraming framing;
    std::string expected;
  };
  // Content-Length counts the bytes of the body given, 2 for {} and 7 for {"a":1}, also for HEAD,
  // where those bytes are not sent. The 204 row passes a body on purpose, to show that the status
  // alone drops it.
  const std::vector<Case> cases = {
      {"HTTP/1.1 kept alive: no Connection field",
       reply(200, "{}"),
       {11, true, false, "id1"},
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Request-Id: id1\r\n"
       "Content-Length: 2\r\n\r\n{}"},
      {"HTTP/1.1 closing says so",
       reply(404, "{}"),
       {11, false, false, "id2"},
       "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nX-Request-Id: id2\r\n"
       "Connection: close\r\nContent-Length: 2\r\n\r\n{}"},
      {"HTTP/1.0 kept alive says so",
       reply(200, "{}"),
       {10, true, false, "id3"},
       "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nX-Request-Id: id3\r\n"
       "Connection: keep-alive\r\nContent-Length: 2\r\n\r\n{}"},
      {"HTTP/1.0 closing: its default, no Connection field",
       reply(200, "{}"),
       {10, false, false, "id4"},
       "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nX-Request-Id: id4\r\n"
       "Content-Length: 2\r\n\r\n{}"},
      {"HEAD: every header of GET, Content-Length included, no body",
       reply(200, "{\"a\":1}"),
       {11, true, true, "id5"},
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Request-Id: id5\r\n"
       "Content-Length: 7\r\n\r\n"},
      {"204 carries no body and no Content-Length",
       reply(204, "ignored"),
       {11, true, false, "id6"},
       "HTTP/1.1 204 No Content\r\nContent-Type: application/json\r\nX-Request-Id: id6\r\n\r\n"},
      {"304 likewise",
       reply(304, ""),
       {11, true, false, "id7"},
       "HTTP/1.1 304 Not Modified\r\nContent-Type: application/json\r\nX-Request-Id: id7\r\n\r\n"},
      {"no media type: no Content-Type field",
       reply(307, "", ""),
       {11, true, false, "id8"},
       "HTTP/1.1 307 Temporary Redirect\r\nX-Request-Id: id8\r\nContent-Length: 0\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole text is compared, so a field that moves, a changed letter case or a missing blank
    // line fails here as well as a wrong value.
    EXPECT_EQ(http::wire_bytes(c.response, c.framing), c.expected);
  }
}

TEST(WireReply, HandlerHeadersComeAfterTheMediaTypeInTheirOrder) {
  http::HttpResponse response = reply(401, "{}");
  // Two fields that are not in alphabetical order, so sorting them would show. They belong between
  // Content-Type and X-Request-Id.
  response.headers = {{"WWW-Authenticate", "Bearer"}, {"Retry-After", "1"}};
  EXPECT_EQ(http::wire_bytes(response, {11, true, false, "r"}),
            "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\n"
            "WWW-Authenticate: Bearer\r\nRetry-After: 1\r\nX-Request-Id: r\r\n"
            "Content-Length: 2\r\n\r\n{}");
}

TEST(WireReply, ServerTimingFollowsTheRequestIdWhenSet) {
  // Each duration goes in as microseconds and comes out as milliseconds with three decimals: 12
  // gives 0.012 and 1234 gives 1.234. The total is a value of its own, not the sum of the others:
  // 12 + 1234 is 1246, yet 1300 is written.
  const std::string timing =
      http::server_timing({std::chrono::microseconds(12), std::chrono::microseconds(1234),
                           std::chrono::microseconds(1300)});
  EXPECT_EQ(timing, "queue;dur=0.012, model;dur=1.234, total;dur=1.300");
  // The timing text is the last framing value. The cases above leave it out and expect no
  // Server-Timing field at all.
  EXPECT_EQ(http::wire_bytes(reply(200, "{}"), {11, true, false, "r", timing}),
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Request-Id: r\r\n"
            "Server-Timing: queue;dur=0.012, model;dur=1.234, total;dur=1.300\r\n"
            "Content-Length: 2\r\n\r\n{}");
}

// No text of a reply can start a header field or the body early.
TEST(WireReply, LineBreaksInFieldsAreLeftOut) {
  // The break stands in the value, in the name as well, or makes up the whole value; in the last
  // case only the name and an empty value remain.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Location", "/a\r\nSet-Cookie: x=1"},
      {"X-Na\nme", "v\ra\nl"},
      {"Location", "\r\n\r\n"},
  };
  for (const auto& [name, value] : cases) {
    std::string out;
    http::append_field(out, name, value);
    SCOPED_TRACE(name + ": " + value);
    // The first CR or LF found must be the one that ends the field. For the last case the result
    // is "Location: " plus CRLF, 12 characters, so the first break has to be at index 10.
    EXPECT_EQ(out.find_first_of("\r\n"), out.size() - 2);  // only the field's own end
  }
  std::string out;
  http::append_field(out, "Location", "/a\r\nSet-Cookie: x=1");
  // Only the break characters go; the text after them stays, as a harmless part of the same
  // Location value.
  EXPECT_EQ(out, "Location: /aSet-Cookie: x=1\r\n");
}

TEST(WireReply, DetailBodiesStayValidJsonWhateverTheText) {
  // Covers what JSON must escape (quotes, backslashes, control characters) and what it may carry
  // as is. The space after \x01 matters: a hex escape takes in every hex digit that follows, so a
  // letter such as c directly behind it would change the character.
  const std::vector<std::string> details = {
      "Not Found",
      "a \"quoted\" word",
      R"(a back\slash and \" both)",
      "line\nbreak, tab\t and \x01 control",
      "accents: déjà vu",
      "",
  };
  for (const std::string& detail : details) {
    SCOPED_TRACE(detail);
    const http::HttpResponse response = http::detail_reply(400, detail);
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.content_type, "application/json");
    boost::system::error_code ec;
    // With an error code the parser reports bad JSON instead of throwing, so the assertion below
    // can print the body that failed.
    const json::value body = json::parse(response.body, ec);
    ASSERT_FALSE(ec) << response.body;
    // Comparing parsed values shows that the text survives escaping and parsing unchanged, however
    // it was escaped. The extra parentheses keep the macro from splitting its arguments at the
    // comma inside the braces.
    EXPECT_EQ(body, (json::object{{"detail", detail}}));
  }
  EXPECT_EQ(http::detail_reply(413, "Request Entity Too Large").body,
            R"({"detail":"Request Entity Too Large"})");
}

// These bodies are compared exactly because clients may see them word for word. The overload reply
// is JSON with a retry delay, while the internal error is plain text.
TEST(WireReply, FixedRepliesOfTheServer) {
  const http::HttpResponse busy = http::overloaded_reply();
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.body, R"({"detail":"Server busy: too many requests waiting, retry shortly"})");
  EXPECT_EQ(busy.headers, (http::HeaderList{{"Retry-After", "1"}}));
  const http::HttpResponse failure = http::internal_error_reply();
  EXPECT_EQ(failure.status, 500);
  EXPECT_EQ(failure.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(failure.body, "Internal Server Error");
}

TEST(WireReply, RequestLineForTheAccessLog) {
  // The version number 11 becomes HTTP/1.1 and 10 becomes HTTP/1.0; the target is written with its
  // query.
  EXPECT_EQ(http::request_line("POST", "/prompt", 11), "POST /prompt HTTP/1.1");
  EXPECT_EQ(http::request_line("GET", "/infos?x=1", 10), "GET /infos?x=1 HTTP/1.0");
}

}  // namespace
}  // namespace corvanel::testing
