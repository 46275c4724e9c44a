// X-Request-Id: a caller's safe id is echoed, an unsafe one replaced, a new
// one made when there is none; the access line ends with the id that the
// reply carries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "core/logging_config.h"
#include "http/request_id.h"
#include "support/http_client.h"
#include "support/raw_connection.h"
#include "support/service_process.h"
#include "support/test_server.h"

namespace corvanel::testing {
namespace {
namespace fs = std::filesystem;

// The pattern needs no anchors where regex_match uses it, since that call must match the whole
// text: 17 digits or an uppercase hex letter fail.
const std::regex kGenerated("[0-9a-f]{16}");

TEST(RequestIdTest, SafeIdsAreShortTokensOfSafeCharacters) {
  struct Case {
    std::string what, id;
    bool safe;
  } cases[] = {
      {"letters, digits, dot, underscore, dash", "Abc-123_x.y", true},
      {"a uuid", "3f2b8c1e-9d4a-4f6b-8e2c-7a1d5b9c0e3f", true},
      {"64 characters: the longest kept", std::string(64, 'a'), true},
      {"65 characters", std::string(65, 'a'), false},
      {"empty", "", false},
      {"a blank would split the access line", "a b", false},
      {"a quote would fake the request line", "a\"b", false},
      {"line breaks would forge log lines", "a\r\nb", false},
      {"markup", "<script>", false},
      {"non-ASCII letter", "caf\xc3\xa9", false},
      {"slash", "a/b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The length limit is tried from both sides, 64 characters kept and 65 refused, so a bound
    // moved by one in either direction fails a row.
    EXPECT_EQ(http::is_safe_request_id(c.id), c.safe);
  }
}

TEST(RequestIdTest, NewIdsAreSixteenHexDigitsAndDiffer) {
  // A set keeps equal ids once, so its size reaches 1000 only if no two of the 1000 ids were the
  // same.
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = http::new_request_id();
    EXPECT_TRUE(std::regex_match(id, kGenerated)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

// The server runs for the whole of each test: it is built as a member before SetUp points the log
// at this test's file, and is destroyed after TearDown. ctx must stay declared before server,
// which is built from it and has to go first.
class RequestIdServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lines left in the file by an earlier run would be counted as this test's own. Removing a
    // file that does not exist is no error.
    fs::remove(log_path_);
    logging::apply_server_log_config(logging::build_server_log_config(log_path_.string(), "info"));
  }
  void TearDown() override {
    // The log is pointed at another file before this one is removed, so that the server, still
    // running here, does not go on logging to a removed file.
    logging::apply_server_log_config(logging::build_server_log_config(
        (fs::temp_directory_path() / "corvanel-request-id-rest.log").string()));
    fs::remove(log_path_);
  }

  // The access lines written so far.
  std::vector<std::string> access_lines() {
    // Without the flush, the lines of the latest requests could still be missing from the file
    // when it is read.
    logging::flush_logs();
    std::vector<std::string> lines;
    std::istringstream in(read_text_file(log_path_));
    for (std::string line; std::getline(in, line);)
      if (line.find(" - INFO - 127.0.0.1:") != std::string::npos) lines.push_back(line);
    return lines;
  }

  // The process id keeps test programs running at the same time apart. Tests within one process
  // share the path, which is why SetUp and TearDown both remove the file.
  fs::path log_path_ =
      fs::temp_directory_path() / ("corvanel-request-id-" + std::to_string(getpid()) + ".log");
  std::unique_ptr<ServiceContext> ctx = make_test_context();
  TestServer server{*ctx};
};

TEST_F(RequestIdServerTest, EchoedReplacedOrMadeAndWrittenInTheAccessLine) {
  struct Case {
    std::string what, path;
    std::vector<std::string> headers;
    std::string kept;  // the id the reply must carry; "" for a new one
  } cases[] = {
      {"a caller's id is echoed", "/infos", {"X-Request-Id: call-42.A_b"}, "call-42.A_b"},
      {"header name in any letter case", "/infos", {"x-request-id: lower-7"}, "lower-7"},
      {"on the worker pool too", "/token", {"X-Request-Id: pool-1"}, "pool-1"},
      {"on an error reply too", "/nowhere", {"X-Request-Id: missing-9"}, "missing-9"},
      {"none sent: one is made", "/infos", {}, ""},
      {"unsafe characters: replaced", "/infos", {"X-Request-Id: <script>alert(1)</script>"}, ""},
      {"too long: replaced", "/infos", {"X-Request-Id: " + std::string(65, 'x')}, ""},
  };
  // The ids are kept in the order of the requests, which are sent one after another, so they can
  // be compared with the access lines by position.
  std::vector<std::string> expected_ids;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string method = c.path == "/token" ? "POST" : "GET";
    // The status is left unchecked: /token is sent without a form and /nowhere has no route, yet
    // the id must come back in both cases.
    const HttpResult r = http_request(method, server.url(c.path), c.headers);
    ASSERT_EQ(r.error, "");
    const std::string id = r.header("x-request-id");
    if (c.kept.empty())
      EXPECT_TRUE(std::regex_match(id, kGenerated)) << id;
    else
      EXPECT_EQ(id, c.kept);
    // The id received is stored rather than the row's, because a new id cannot be known
    // beforehand.
    expected_ids.push_back(id);
  }
  // Each access line: client - "request line" status id, then the trace.
  const std::regex access(
      R"(.* - INFO - 127\.0\.0\.1:\d+ - "[^"]*" \d{3} ([^ ]+) trace=[0-9a-f]{32} span=[0-9a-f]{16}$)");
  std::vector<std::string> logged_ids;
  for (const std::string& line : access_lines()) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, access)) << line;
    logged_ids.push_back(match[1]);
  }
  // Comparing the whole lists also catches a lost line, a doubled one and a changed order.
  EXPECT_EQ(logged_ids, expected_ids);
}

TEST_F(RequestIdServerTest, TwoRequestsWithoutIdGetDifferentIds) {
  const std::string first = http_request("GET", server.url("/infos")).header("x-request-id");
  const std::string second = http_request("GET", server.url("/infos")).header("x-request-id");
  EXPECT_TRUE(std::regex_match(first, kGenerated)) << first;
  EXPECT_NE(first, second);
}

TEST_F(RequestIdServerTest, UnreadableRequestGetsAnIdToo) {
  RawConnection client(server.port());
  client.send("NOT A REQUEST\r\n\r\n");
  const std::string reply = client.read_to_end();
  EXPECT_EQ(reply.rfind("HTTP/1.1 400 ", 0), 0u) << reply;
  std::smatch match;
  // The line break right after the group makes a longer id fail. The match points into reply,
  // which must therefore outlive its use below.
  ASSERT_TRUE(std::regex_search(reply, match, std::regex("X-Request-Id: ([0-9a-f]{16})\r\n")))
      << reply;
  const auto lines = access_lines();
  ASSERT_EQ(lines.size(), 1u);
  // No request line could be read, so "-" stands in its place, but the id must still be the one
  // the reply carried.
  EXPECT_NE(lines[0].find(" - \"-\" 400 " + match[1].str()), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace corvanel::testing
