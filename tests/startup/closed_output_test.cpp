// The service keeps running when its standard output or standard error is
// a pipe whose reader has gone (`corvanel | head -n 3`, a closed log
// collector): what it writes there is lost, requests are still answered.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "services/authentification.h"
#include "support/http_client.h"
#include "support/service_process.h"

namespace corvanel::testing {
namespace {

struct Pipe {
  int read_end = -1, write_end = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) read_end = fds[0], write_end = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read_end >= 0) close(read_end);
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) close(write_end);
    write_end = -1;
  }
  // Reads up to `count` lines, as `head -n count` would.
  std::string lines(int count) {
    std::string out;
    char c;
    while (count > 0 && read(read_end, &c, 1) == 1) {
      out += c;
      if (c == '\n') --count;
    }
    return out;
  }
};

TEST(ClosedOutputTest, ReaderLeavingDuringStartUpDoesNotStopTheService) {
  const int port = free_port();
  ServiceProcess service(base_config(port));
  Pipe pipe;
  ASSERT_GE(pipe.write_end, 0);
  SpawnOptions options;
  options.stdout_fd = options.stderr_fd = pipe.write_end;
  service.start(options);
  pipe.close_write();
  EXPECT_NE(pipe.lines(3), "");
  pipe.close_read();  // every later line to standard error has no reader

  ASSERT_TRUE(service.wait_listening()) << service.log();
  auto r = http_request("GET", "http://127.0.0.1:" + std::to_string(port) + "/infos");
  EXPECT_EQ(r.status, 200) << r.error;
  EXPECT_TRUE(service.alive());
}

TEST(ClosedOutputTest, TokenExpiryLineToAClosedOutputStillAnswers) {
  const int port = free_port();
  ServiceProcess service(base_config(port));
  service.write("conf/clients.ini",
                "[alice]\nusername = alice\npassword = " + get_password_hash("s3cret", 4) +
                    "\nenabled = true\ntoken_duration = 30\n");
  Pipe pipe;
  ASSERT_GE(pipe.write_end, 0);
  pipe.close_read();  // standard output leads nowhere from the start
  SpawnOptions options;
  options.stdout_fd = pipe.write_end;
  service.start(options);
  pipe.close_write();
  ASSERT_TRUE(service.wait_listening()) << service.output();

  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  auto token =
      http_request("POST", base + "/token", {"Content-Type: application/x-www-form-urlencoded"},
                   "username=alice&password=s3cret");
  EXPECT_EQ(token.status, 200) << token.error;
  EXPECT_NE(token.body.find("\"access_token\""), std::string::npos) << token.body;
  EXPECT_TRUE(service.alive()) << service.output();
  EXPECT_EQ(http_request("GET", base + "/infos").status, 200);
}

}  // namespace
}  // namespace corvanel::testing
