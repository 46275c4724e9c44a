/*
 * Checks read_whole, which gives either a file's complete bytes or a failure holding the path, the
 * kind of problem and a readable reason. The fixture makes a directory for each test, fills it
 * through write and removes it afterwards.
 */
#include "platform/files/read_whole.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace corvanel::files {
namespace {

class ReadWholeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("read_whole_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  // Runs after a failed ASSERT too, so no directory stays behind.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // path is handed out.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(ReadWholeTest, GivesEveryByteOfTheFile) {
  // The length 5 is needed because the literal holds a NUL, at which a plain conversion would stop
  // after "a".
  const std::string bytes = std::string("a\0b\r\n", 5) + std::string(200000, 'x');
  const ReadOutcome read = read_whole(write("f", bytes));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read.text, bytes);
  const ReadOutcome empty = read_whole(write("e", ""));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty.text, "");
}

TEST_F(ReadWholeTest, FailureSaysWhichFileAndWhy) {
  struct Case {
    std::string path;
    std::uintmax_t max_bytes;
    ReadProblem problem;
    std::string reason;
  };
  const std::string small = write("small", "0123456789");
  // A path that leads through a regular file counts as missing, just like an absent one.
  const Case cases[] = {
      {(dir_ / "absent").string(), kAnySize, ReadProblem::kMissing, "missing"},
      {(dir_ / "absent" / "below").string(), kAnySize, ReadProblem::kMissing, "missing"},
      {small + "/below", kAnySize, ReadProblem::kMissing, "missing"},
      {dir_.string(), kAnySize, ReadProblem::kNotRegular, "not a regular file"},
      {small, 9, ReadProblem::kTooLarge, "too large"},
  };
  for (const Case& c : cases) {
    const ReadOutcome read = read_whole(c.path, c.max_bytes);
    ASSERT_FALSE(read.ok()) << c.path;
    EXPECT_EQ(read.failure.path, c.path);
    EXPECT_EQ(read.failure.problem, c.problem) << c.path;
    EXPECT_EQ(read.failure.reason(), c.reason) << c.path;
  }
  // The limit is inclusive: ten bytes pass with 10 and fail with 9 above.
  EXPECT_TRUE(read_whole(small, 10).ok());
}

}  // namespace
}  // namespace corvanel::files
