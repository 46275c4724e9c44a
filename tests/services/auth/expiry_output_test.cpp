// The expiry line of tokens issued at the same time from several threads:
// each line reaches standard output whole, never mixed with another.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "services/jwt_token.h"

namespace corvanel {
namespace {

TEST(ExpiryOutput, ConcurrentIssuesWriteWholeLines) {
  constexpr int kThreads = 8;
  constexpr int kTokensEach = 10000;
  const std::string key(64, 'a');
  const auto now = TokenClock::time_point(std::chrono::microseconds(1741945283589793));
  const std::chrono::duration<double> lifetime(60);
  const std::string expected = expiry_line(1741945283589793 + 60'000'000);

  ::testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kTokensEach; ++i)
        create_access_token({{"sub", "alice"}}, lifetime, key, now);
    });
  for (auto& thread : threads) thread.join();
  const std::string printed = ::testing::internal::GetCapturedStdout();

  std::istringstream lines(printed);
  int whole = 0, broken = 0;
  for (std::string line; std::getline(lines, line);) (line == expected ? whole : broken) += 1;
  EXPECT_EQ(broken, 0) << "lines mixed with another or cut";
  EXPECT_EQ(whole, kThreads * kTokensEach);
}

}  // namespace
}  // namespace corvanel
