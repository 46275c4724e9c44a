// Lines written behind the request path: none lost on a clean stop or a
// flush, order kept per caller, and batched file writes rotating exactly as
// line-by-line writes do.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "core/logging_config.h"
#include "core/rotating_file.h"
#include "core/write_behind.h"
#include "support/text_file.h"

namespace corvanel::logging {
namespace {

namespace fs = std::filesystem;

// A destination that records lines and takes its time over each batch, so
// that lines pile up in the queue while callers go on.
class SlowRecorder : public LineWriter {
 public:
  void write_line(std::string_view line) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  }
  void write_lines(const std::vector<std::string_view>& lines) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (std::string_view line : lines) write_line(line);
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// "t<thread> <n>\n" lines from `threads` threads, `per_thread` each.
void write_from_threads(LineWriter& writer, int threads, int per_thread) {
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&writer, t, per_thread] {
      for (int i = 0; i < per_thread; ++i)
        writer.write_line("t" + std::to_string(t) + " " + std::to_string(i) + "\n");
    });
  }
  for (auto& th : pool) th.join();
}

// Every line once, and each thread's lines in the order it wrote them.
void expect_all_in_order(const std::vector<std::string>& lines, int threads, int per_thread) {
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * per_thread));
  std::map<int, int> next;
  for (const std::string& line : lines) {
    int t = 0, i = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "t%d %d\n", &t, &i), 2) << line;
    EXPECT_EQ(i, next[t]) << "thread " << t << " out of order";
    next[t] = i + 1;
  }
}

TEST(WriteBehindWriter, EndsWithEveryLineWritten) {
  struct Case {
    const char* what;
    std::size_t max_queued_bytes;
  };
  const Case cases[] = {
      {"roomy queue: lines still waiting when the writer is destroyed", 1 << 20},
      {"tiny queue: callers wait for room, nothing is dropped", 16},
      {"bound smaller than one line: each line still goes through", 1},
  };
  for (const Case& c : cases) {
    auto recorder = std::make_shared<SlowRecorder>();
    {
      WriteBehindWriter writer(recorder, c.max_queued_bytes);
      write_from_threads(writer, 4, 250);
    }  // a clean stop
    expect_all_in_order(recorder->lines(), 4, 250);
    if (::testing::Test::HasFailure()) FAIL() << c.what;
  }
}

TEST(WriteBehindWriter, FlushReturnsOnceEarlierLinesAreWritten) {
  auto recorder = std::make_shared<SlowRecorder>();
  WriteBehindWriter writer(recorder);
  for (int round = 1; round <= 3; ++round) {
    write_from_threads(writer, 2, 100);
    writer.flush();
    EXPECT_EQ(recorder->lines().size(), static_cast<std::size_t>(round * 200)) << "round " << round;
  }
}

// Lines written one at a time, with pauses shorter and longer than the
// gathering time, each reach the destination without a flush: a line that
// comes while the thread looks again after a write, and one that comes
// after the thread has gone to sleep, both get written. A lost wake-up
// leaves a line waiting for ever (here: past the 5 s allowance).
TEST(WriteBehindWriter, SparseLinesAreWrittenWithoutAFlush) {
  using namespace std::chrono_literals;
  auto recorder = std::make_shared<SlowRecorder>();
  WriteBehindWriter writer(recorder);
  const std::chrono::milliseconds pauses[] = {0ms, 1ms, 4ms, 6ms, 12ms, 30ms, 0ms, 9ms, 2ms};
  std::size_t written = 0;
  for (const auto pause : pauses) {
    std::this_thread::sleep_for(pause);
    writer.write_line("t0 " + std::to_string(written) + "\n");
    ++written;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (recorder->lines().size() < written && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    ASSERT_EQ(recorder->lines().size(), written) << "after a pause of " << pause.count() << " ms";
  }
  expect_all_in_order(recorder->lines(), 1, static_cast<int>(written));
}

// Joined writes decide rotation line by line, as single writes do.
TEST(RotatingFileWriter, BatchedWritesRotateAsSingleWrites) {
  struct Case {
    const char* what;
    std::uint64_t max_bytes;
    std::vector<std::string> lines;
  };
  const std::string l10(9, 'a');   // 10 bytes with its "\n"
  const std::string l25(24, 'b');  // 25 bytes
  const Case cases[] = {
      {"never rotated", 0, {l10, l25, l10}},
      {"exactly at the limit rotates", 20, {l10, l10, l10}},
      {"line longer than the limit on an empty file stays", 20, {l25, l10, l25, l10}},
      {"several rotations within one batch", 30, {l10, l10, l25, l10, l10, l10, l25, l25}},
  };
  const fs::path dir =
      fs::temp_directory_path() / ("corvanel_batched_" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path one = dir / "one.log", batch = dir / "batch.log";
    std::vector<std::string> texts;
    for (const std::string& l : c.lines) texts.push_back(l + "\n");
    {
      RotatingFileWriter single(one.string(), c.max_bytes, 5);
      for (const std::string& t : texts) single.write_line(t);
      RotatingFileWriter joined(batch.string(), c.max_bytes, 5);
      joined.write_lines(std::vector<std::string_view>(texts.begin(), texts.end()));
    }
    for (const char* suffix : {"", ".1", ".2", ".3", ".4"}) {
      EXPECT_EQ(fs::exists(one.string() + suffix), fs::exists(batch.string() + suffix))
          << c.what << " " << suffix;
      EXPECT_EQ(testing::read_text_file(one.string() + suffix),
                testing::read_text_file(batch.string() + suffix))
          << c.what << " " << suffix;
    }
  }
  fs::remove_all(dir);
}

// Through the log configuration: concurrent channels, rotation on, every
// line in the files once flush_logs() has returned.
TEST(WriteBehindLog, FlushLogsWritesEveryQueuedLine) {
  const fs::path dir =
      fs::temp_directory_path() / ("corvanel_behind_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path log = dir / "server.log";
  ServerLogConfig config = build_server_log_config(log.string(), "info");
  config.write_behind = true;
  for (auto& d : config.destinations) {
    d.max_bytes = 50000;                                                // a few rotations
    if (d.kind == LogDestination::Kind::console) d.level = "CRITICAL";  // keep the output short
  }
  apply_server_log_config(config);
  const int threads = 4, per_thread = 400;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([t] {
      auto access = get_logger(kServerAccessChannel);
      for (int i = 0; i < per_thread; ++i) access->info("t{} {}", t, i);
    });
  }
  for (auto& th : pool) th.join();
  flush_logs();

  std::vector<std::string> lines;
  for (int i = 5; i >= 0; --i) {
    const fs::path p = i ? fs::path(log.string() + "." + std::to_string(i)) : log;
    std::istringstream in(testing::read_text_file(p));
    for (std::string l; std::getline(in, l);) lines.push_back(l.substr(l.rfind(" - ") + 3) + "\n");
  }
  EXPECT_TRUE(fs::exists(log.string() + ".1"));
  expect_all_in_order(lines, threads, per_thread);

  apply_server_log_config(
      ServerLogConfig{"",
                      "INFO",
                      "info",
                      {{"console", LogDestination::Kind::console, "standard", "INFO", "", 0, 0}},
                      {{"", {"console"}, "INFO", false}}});
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvanel::logging
