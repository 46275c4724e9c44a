#include "core/logging_config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "core/line_format.h"
#include "core/rotating_file.h"
#include "support/text_file.h"

namespace corvanel::logging {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::chrono::system_clock::time_point local_time(int y, int mo, int d, int h, int mi, int s,
                                                 int micros) {
  struct tm t {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(mktime(&t)) + std::chrono::microseconds(micros);
}

// Sends standard error to a file while alive, so that tests can read what
// the console destinations wrote (and keep the test output short).
class CapturedStderr {
 public:
  explicit CapturedStderr(const fs::path& file) : path_(file) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~CapturedStderr() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  std::string text() const { return testing::read_text_file(path_); }

 private:
  fs::path path_;
  int saved_;
};

class LogFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("corvanel_log_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Leave the channels on standard error only, off the removed files.
    apply_server_log_config(
        ServerLogConfig{"",
                        "INFO",
                        "info",
                        {{"console", LogDestination::Kind::console, "standard", "INFO", "", 0, 0}},
                        {{"", {"console"}, "INFO", false}}});
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

const std::regex kStandardLine(
    R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} - [\w.]+ - (DEBUG|INFO|WARNING|ERROR|CRITICAL) - .*)");
const std::regex kAccessLine(
    R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} - (DEBUG|INFO|WARNING|ERROR|CRITICAL) - .*)");

// ---------------------------------------------------------------------------
TEST(NormalizeLevel, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"critical", "CRITICAL"}, {"error", "ERROR"}, {"warning", "WARNING"}, {"info", "INFO"},
      {"debug", "DEBUG"},       {"trace", "INFO"},  {"fatal", "FATAL"},     {"Warn", "WARN"},
      {"notset", "NOTSET"},     {"DEBUG", "DEBUG"}, {"", "INFO"},           {"verbose", "INFO"},
      {" info", "INFO"},
  };
  for (const auto& [level, expected] : cases) {
    EXPECT_EQ(_normalize_level(level), expected) << level;
  }
  EXPECT_EQ(_normalize_level("trace", "WARNING"), "WARNING");
  EXPECT_EQ(_normalize_level("debug", "WARNING"), "DEBUG");
}

TEST(TimeTexts, StartupAndLineForms) {
  EXPECT_EQ(format_timestamp(local_time(2025, 3, 14, 9, 26, 53, 589793)),
            "2025-03-14 09:26:53.589793");
  EXPECT_EQ(format_timestamp(local_time(2025, 3, 14, 9, 26, 53, 0)), "2025-03-14 09:26:53");
  EXPECT_EQ(format_timestamp(local_time(2025, 3, 14, 9, 26, 53, 7)), "2025-03-14 09:26:53.000007");
  EXPECT_EQ(format_log_time(local_time(2025, 3, 14, 9, 26, 53, 589793)), "2025-03-14 09:26:53,589");
  EXPECT_EQ(format_log_time(local_time(2025, 12, 1, 23, 0, 5, 999999)), "2025-12-01 23:00:05,999");
  EXPECT_TRUE(
      std::regex_match(format_now(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{6})?)")));
}

TEST(LineFormats, StandardAndAccess) {
  auto t = local_time(2025, 3, 14, 9, 26, 53, 589793);
  const std::tuple<spdlog::level::level_enum, const char*> levels[] = {
      {spdlog::level::debug, "DEBUG"},
      {spdlog::level::info, "INFO"},
      {spdlog::level::warn, "WARNING"},
      {spdlog::level::err, "ERROR"},
      {spdlog::level::critical, "CRITICAL"}};
  for (const auto& [level, name] : levels) {
    spdlog::details::log_msg msg(t, spdlog::source_loc{}, "core.logging_config", level,
                                 "hello {not a placeholder}");
    spdlog::memory_buf_t out;
    LineFormatter(LineStyle::standard).format(msg, out);
    EXPECT_EQ(std::string(out.data(), out.size()),
              std::string("2025-03-14 09:26:53,589 - core.logging_config - ") + name +
                  " - hello {not a placeholder}\n");
    out.clear();
    LineFormatter(LineStyle::access).format(msg, out);
    EXPECT_EQ(std::string(out.data(), out.size()),
              std::string("2025-03-14 09:26:53,589 - ") + name + " - hello {not a placeholder}\n");
  }
}

// ---------------------------------------------------------------------------
// Rotation is decided before a line is written: {limit, lines written,
// expected file, expected ".1"}.
TEST_F(LogFiles, RotationBoundary) {
  struct Case {
    std::uint64_t limit;
    std::vector<std::string> lines;
    std::string current, first_backup;
  };
  const Case cases[] = {
      // 10 + 10 reaches 20: the second line starts a new file.
      {20, {"123456789\n", "abcdefghi\n"}, "abcdefghi\n", "123456789\n"},
      // 10 + 10 stays below 21.
      {21, {"123456789\n", "abcdefghi\n"}, "123456789\nabcdefghi\n", ""},
      // A line longer than the limit goes to an empty file without rotating it.
      {5, {"123456789\n"}, "123456789\n", ""},
      {5, {"123456789\n", "abcdefghi\n"}, "abcdefghi\n", "123456789\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    fs::path p = dir_ / ("r" + std::to_string(n++) + ".log");
    {
      RotatingFileWriter w(p.string(), c.limit, 5);
      for (const auto& l : c.lines) w.write_line(l);
    }
    EXPECT_EQ(testing::read_text_file(p), c.current) << p;
    EXPECT_EQ(testing::read_text_file(p.string() + ".1"), c.first_backup) << p;
  }
}

TEST_F(LogFiles, BackupChainEndsAtFive) {
  fs::path log = dir_ / "logs" / "server.log";
  ServerLogConfig config = build_server_log_config(log.string(), "info");
  for (auto& d : config.destinations) d.max_bytes = 300;
  CapturedStderr console(dir_ / "stderr.txt");
  apply_server_log_config(config);
  auto channel = get_logger("services.rotation_test");
  const int total = 80;
  for (int i = 0; i < total; ++i) channel->info("line {:04d}", i);

  for (int i = 1; i <= 5; ++i) {
    fs::path backup = log.string() + "." + std::to_string(i);
    ASSERT_TRUE(fs::exists(backup)) << backup;
    EXPECT_LT(fs::file_size(backup), 300u);
    EXPECT_GT(fs::file_size(backup), 0u);
  }
  EXPECT_FALSE(fs::exists(log.string() + ".6"));
  EXPECT_LT(fs::file_size(log), 300u);

  // Oldest backup first, the current file last: an unbroken run of lines
  // ending with the last one.
  std::vector<int> numbers;
  for (int i = 5; i >= 0; --i) {
    fs::path p = i ? fs::path(log.string() + "." + std::to_string(i)) : log;
    for (const auto& line : lines_of(testing::read_text_file(p))) {
      ASSERT_TRUE(std::regex_match(line, kStandardLine)) << line;
      numbers.push_back(std::stoi(line.substr(line.size() - 4)));
    }
  }
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers.back(), total - 1);
  for (size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
}

// ---------------------------------------------------------------------------
TEST_F(LogFiles, EarlySetupWritesInfoAndAboveToFileAndStderr) {
  fs::path log = dir_ / "nested" / "logs" / "server.log";
  CapturedStderr console(dir_ / "stderr.txt");
  auto startup = setup_logging(log.string());
  ASSERT_TRUE(fs::is_directory(log.parent_path()));
  EXPECT_EQ(startup->name(), "core.logging_config");
  auto service = get_logger("services.early_test");
  service->debug("hidden before serving");
  service->info("service line");
  startup->info("{} - Starting Corvanel API ....", format_now());

  std::vector<std::string> lines = lines_of(testing::read_text_file(log));
  ASSERT_EQ(lines.size(), 2u) << testing::read_text_file(log);
  EXPECT_TRUE(
      std::regex_match(lines[0], std::regex(".* - services.early_test - INFO - service line")));
  EXPECT_TRUE(std::regex_match(
      lines[1],
      std::regex(
          R"(.*,\d{3} - core.logging_config - INFO - \d{4}-.* - Starting Corvanel API \.\.\.\.)")));
  for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, kStandardLine)) << l;
  EXPECT_EQ(lines_of(console.text()), lines);
}

TEST_F(LogFiles, EarlyFileIsAppendedNotReplaced) {
  fs::path log = dir_ / "server.log";
  std::ofstream(log) << "earlier run\n";
  {
    CapturedStderr console(dir_ / "stderr.txt");
    setup_logging(log.string())->info("now");
  }
  std::vector<std::string> lines = lines_of(testing::read_text_file(log));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "earlier run");
}

TEST_F(LogFiles, ServerConfigTables) {
  fs::path log = dir_ / "made" / "server.log";
  ServerLogConfig c = build_server_log_config(log.string(), "trace");
  EXPECT_TRUE(fs::is_directory(log.parent_path()));
  EXPECT_EQ(c.level, "INFO");
  EXPECT_EQ(c.server_level, "trace");
  ASSERT_EQ(c.destinations.size(), 4u);
  const std::tuple<const char*, LogDestination::Kind, const char*> dests[] = {
      {"console", LogDestination::Kind::console, "standard"},
      {"file", LogDestination::Kind::rotating_file, "standard"},
      {"access_file", LogDestination::Kind::rotating_file, "access_plain"},
      {"access_console", LogDestination::Kind::console, "access_plain"}};
  for (size_t i = 0; i < 4; ++i) {
    const auto& d = c.destinations[i];
    EXPECT_EQ(d.name, std::get<0>(dests[i]));
    EXPECT_EQ(d.kind, std::get<1>(dests[i]));
    EXPECT_EQ(d.format, std::get<2>(dests[i]));
    EXPECT_EQ(d.level, "INFO");
    if (d.kind == LogDestination::Kind::rotating_file) {
      EXPECT_EQ(d.path, log.string());
      EXPECT_EQ(d.max_bytes, 10485760u);
      EXPECT_EQ(d.backup_count, 5);
    }
  }
  ASSERT_EQ(c.channels.size(), 4u);
  EXPECT_EQ(c.channels[0].name, "");
  EXPECT_EQ(c.channels[0].destinations, (std::vector<std::string>{"console", "file"}));
  EXPECT_EQ(c.channels[3].name, kServerAccessChannel);
  EXPECT_EQ(c.channels[3].destinations,
            (std::vector<std::string>{"access_console", "access_file"}));
  for (const auto& ch : c.channels) EXPECT_FALSE(ch.propagate);
  EXPECT_EQ(build_server_log_config(log.string(), "debug").level, "DEBUG");
  EXPECT_EQ(build_server_log_config(log.string()).level, "INFO");
}

TEST_F(LogFiles, ServingWithDebugLetsDebugLinesThroughOldAndNewChannels) {
  fs::path early = dir_ / "early.log";
  fs::path log = dir_ / "server.log";
  CapturedStderr console(dir_ / "stderr.txt");
  setup_logging(early.string());
  auto before = get_logger("services.made_before");
  before->debug("dropped: early set-up is INFO");
  apply_server_log_config(build_server_log_config(log.string(), "debug"));
  before->debug("debug of an old channel");
  get_logger("services.made_after")->debug("debug of a new channel");
  get_logger(kServerAccessChannel)->info("127.0.0.1:51234 - \"POST /intent/ HTTP/1.1\" 200");
  get_logger(kServerErrorChannel)->debug("error channel debug");
  get_logger(kStartupChannel)->info("after apply");

  EXPECT_EQ(testing::read_text_file(early).find("after apply"), std::string::npos)
      << "the early file must be closed when serving begins";
  std::vector<std::string> lines = lines_of(testing::read_text_file(log));
  ASSERT_EQ(lines.size(), 5u) << testing::read_text_file(log);
  EXPECT_NE(lines[0].find(" - services.made_before - DEBUG - debug of an old channel"),
            std::string::npos);
  EXPECT_NE(lines[1].find(" - services.made_after - DEBUG - debug of a new channel"),
            std::string::npos);
  // An access line has no channel between time and level.
  EXPECT_TRUE(std::regex_match(lines[2], kAccessLine)) << lines[2];
  EXPECT_NE(lines[2].find(","), std::string::npos);
  EXPECT_EQ(lines[2].substr(23), " - INFO - 127.0.0.1:51234 - \"POST /intent/ HTTP/1.1\" 200");
  EXPECT_NE(lines[3].find(" - server.error - DEBUG - error channel debug"), std::string::npos);
  // Every line once in the file and once on standard error.
  std::vector<std::string> console_lines = lines_of(console.text());
  for (const auto& l : lines) {
    EXPECT_EQ(std::count(console_lines.begin(), console_lines.end(), l), 1) << l;
  }
}

TEST_F(LogFiles, TraceWritesWhatInfoWrites) {
  fs::path log = dir_ / "server.log";
  CapturedStderr console(dir_ / "stderr.txt");
  apply_server_log_config(build_server_log_config(log.string(), "trace"));
  auto service = get_logger("services.trace_test");
  service->debug("no debug");
  service->info("info line");
  get_logger(kServerAccessChannel)->trace("no trace access");
  get_logger(kServerAccessChannel)->debug("no debug access");
  get_logger(kServerErrorChannel)->trace("no trace error");
  std::vector<std::string> lines = lines_of(testing::read_text_file(log));
  ASSERT_EQ(lines.size(), 1u) << testing::read_text_file(log);
  EXPECT_NE(lines[0].find("info line"), std::string::npos);
}

TEST_F(LogFiles, UnopenableFileKeepsPreviousSetup) {
  fs::path log = dir_ / "server.log";
  CapturedStderr console(dir_ / "stderr.txt");
  apply_server_log_config(build_server_log_config(log.string(), "info"));
  fs::create_directories(dir_ / "a_directory");
  EXPECT_THROW(
      apply_server_log_config(build_server_log_config((dir_ / "a_directory").string(), "debug")),
      std::system_error);
  auto ch = get_logger("services.still_here");
  ch->debug("still INFO");
  ch->info("still written");
  EXPECT_EQ(lines_of(testing::read_text_file(log)).size(), 1u);
}

TEST_F(LogFiles, ConcurrentWritersLeaveWholeLines) {
  fs::path log = dir_ / "server.log";
  ServerLogConfig config = build_server_log_config(log.string(), "info");
  for (auto& d : config.destinations) d.max_bytes = 40000;  // a few rotations
  CapturedStderr console(dir_ / "stderr.txt");
  apply_server_log_config(config);
  const int threads = 4, per_thread = 300;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([t] {
      auto std_channel = get_logger("services.worker" + std::to_string(t));
      auto access = get_logger(kServerAccessChannel);
      std::string pad(40, static_cast<char>('a' + t));
      for (int i = 0; i < per_thread; ++i) {
        if (i % 2) {
          std_channel->info("t{} i{} {}", t, i, pad);
        } else {
          access->info("t{} i{} {}", t, i, pad);
        }
      }
    });
  }
  for (auto& th : pool) th.join();

  std::set<std::string> seen;
  size_t count = 0;
  for (int i = 5; i >= 0; --i) {
    fs::path p = i ? fs::path(log.string() + "." + std::to_string(i)) : log;
    for (const auto& line : lines_of(testing::read_text_file(p))) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(.* - (t\d+ i\d+) ([a-z])\2{39})")))
          << line;
      ASSERT_TRUE(std::regex_match(line, kStandardLine) || std::regex_match(line, kAccessLine));
      seen.insert(m[1]);
      ++count;
    }
  }
  EXPECT_TRUE(fs::exists(log.string() + ".1"));
  EXPECT_EQ(count, static_cast<size_t>(threads * per_thread));
  EXPECT_EQ(seen.size(), static_cast<size_t>(threads * per_thread));
  EXPECT_EQ(lines_of(console.text()).size(), static_cast<size_t>(threads * per_thread));
}

}  // namespace
}  // namespace corvanel::logging
