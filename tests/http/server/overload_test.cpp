// The worker queue's bound: with every worker busy and the queue full, a
// request is answered at once with 503 and Retry-After instead of waiting;
// inline routes still answer; once the workers are free, service is normal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "core/logging_config.h"
#include "http/worker_queue.h"
#include "services/prompts.h"
#include "support/gate.h"
#include "support/http_client.h"
#include "support/service_process.h"
#include "support/test_server.h"

namespace corvanel::testing {
namespace {
namespace fs = std::filesystem;

http::ServerOptions small_pool(std::size_t max_queued) {
  http::ServerOptions options;
  options.worker_threads = 2;
  options.max_queued_requests = max_queued;
  return options;
}

class OverloadTest : public ::testing::Test {
 protected:
  void SetUp() override { blocked_gate.reset(); }
  void TearDown() override { blocked_gate.open(); }

  // Starts `n` requests to the blocking route.
  void start_blocked(TestServer& server, int n) {
    for (int i = 0; i < n; ++i)
      pending_.push_back(std::async(std::launch::async, [&server] {
        return http_request("GET", server.url("/test/blocked"), {}, "", 60);
      }));
  }
  // Waits until the server has taken `n` requests for its workers.
  static bool wait_taken(const TestServer& server, std::size_t n) {
    for (int i = 0; i < 6000 && server.server().requests_on_workers() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return server.server().requests_on_workers() >= n;
  }
  void release_and_check_blocked() {
    blocked_gate.open();
    for (auto& reply : pending_) {
      const HttpResult r = reply.get();
      EXPECT_EQ(r.status, 200) << r.error;
      EXPECT_EQ(r.body, R"({"done":true})");
    }
    pending_.clear();
  }

  std::unique_ptr<ServiceContext> ctx = make_test_context();
  std::vector<std::future<HttpResult>> pending_;
};

TEST_F(OverloadTest, FullQueueAnswers503WithRetryAfterThenServesAgain) {
  struct Case {
    const char* what;
    std::size_t max_queued;
  } cases[] = {
      {"no queue: refused as soon as both workers are busy", 0},
      {"a queue of 2: refused when both wait too", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    blocked_gate.reset();
    TestServer server(*ctx, routes_with_blocked(*ctx), small_pool(c.max_queued));
    OpenOnExit open_on_exit(blocked_gate);
    const int capacity = 2 + static_cast<int>(c.max_queued);
    start_blocked(server, capacity);
    ASSERT_TRUE(blocked_gate.wait_inside(2));
    ASSERT_TRUE(wait_taken(server, capacity));

    // A pool route (/token, bcrypt) and the blocked one: refused at once.
    for (const auto& [method, path] :
         {std::pair{"POST", "/token"}, std::pair{"GET", "/test/blocked"}}) {
      SCOPED_TRACE(path);
      const HttpResult refused = http_request(method, server.url(path));
      EXPECT_EQ(refused.status, 503);
      EXPECT_EQ(refused.header("retry-after"), "1");
      EXPECT_EQ(refused.header("content-type"), "application/json");
      EXPECT_EQ(refused.body,
                R"({"detail":"Server busy: too many requests waiting, retry shortly"})");
    }
    EXPECT_EQ(server.server().refused_requests(), 2u);

    release_and_check_blocked();
    // Normal service again, on the pool.
    const HttpResult token = http_request("POST", server.url("/token"));
    EXPECT_EQ(token.status, 422) << token.body;  // no form: validated, not refused
    blocked_gate.reset();
    blocked_gate.open();
    EXPECT_EQ(http_request("GET", server.url("/test/blocked")).status, 200);
    EXPECT_EQ(server.server().refused_requests(), 2u);
  }
}

TEST_F(OverloadTest, InlineRoutesAnswerWhileEveryWorkerIsBlocked) {
  ctx->promptconverter = std::make_shared<NumberToWordsConverter>();
  TestServer server(*ctx, routes_with_blocked(*ctx), small_pool(0));
  OpenOnExit open_on_exit(blocked_gate);
  start_blocked(server, 2);
  ASSERT_TRUE(blocked_gate.wait_inside(2));
  struct Case {
    std::string method, path, body;
    long status;
  } cases[] = {
      {"GET", "/health/live", "", 200},
      {"GET", "/health/ready", "", 200},
      {"GET", "/infos", "", 200},
      {"POST", "/prompt", R"({"text":"0612345678","type":"phone"})", 200},
      {"POST", "/working-hours",
       R"({"TimeZone":"Europe/Paris","WorkingHours":[{"WorkingDays":"Lundi","StartTime":"09:00",)"
       R"("EndTime":"12:00"}],"OutOfOfficeDates":[]})",
       200},
      {"GET", "/openapi.json", "", 200},
      {"GET", "/docs", "", 200},
      {"GET", "/", "", 307},
      {"GET", "/nowhere", "", 404},
      {"GET", "/prompt", "", 405},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    const HttpResult r =
        http_request(c.method, server.url(c.path), {"Content-Type: application/json"}, c.body);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.status, c.status) << r.body;
  }
  // Both workers still held: nothing above went through them.
  EXPECT_EQ(server.server().requests_on_workers(), 2u);
  EXPECT_EQ(server.server().refused_requests(), 0u);
  release_and_check_blocked();
}

TEST_F(OverloadTest, RefusalsAreLoggedByBurstNotOneLineEach) {
  const fs::path log =
      fs::temp_directory_path() / ("corvanel-overload-" + std::to_string(getpid()) + ".log");
  fs::remove(log);
  logging::apply_server_log_config(logging::build_server_log_config(log.string(), "info"));
  {
    TestServer server(*ctx, routes_with_blocked(*ctx), small_pool(0));
    OpenOnExit open_on_exit(blocked_gate);
    start_blocked(server, 2);
    ASSERT_TRUE(blocked_gate.wait_inside(2));
    for (int i = 0; i < 20; ++i)
      EXPECT_EQ(http_request("GET", server.url("/test/blocked")).status, 503);
    release_and_check_blocked();
  }  // the server stops: refusals not reported yet are reported now
  logging::flush_logs();
  const std::string text = read_text_file(log);
  std::size_t lines = 0, at = 0;
  while ((at = text.find("WARNING - Worker queue full (2 workers busy, 0 requests waiting)", at)) !=
         std::string::npos) {
    ++lines;
    ++at;
  }
  EXPECT_GE(lines, 1u) << text;
  EXPECT_LT(lines, 20u) << text;
  EXPECT_NE(text.find(" requests refused with 503 since the last report, 20 in all"),
            std::string::npos)
      << text;
  logging::apply_server_log_config(logging::build_server_log_config(
      (fs::temp_directory_path() / "corvanel-overload-rest.log").string()));
  fs::remove(log);
}

// The queue on its own: places are taken up to threads + queue, given back
// as tasks end.
TEST(WorkerQueueTest, TakesUpToItsCapacityAndCountsRefusals) {
  http::WorkerQueue queue(1, 1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  EXPECT_TRUE(queue.try_post([&] {
    started.set_value();
    released.wait();
  }));
  started.get_future().wait();
  EXPECT_TRUE(queue.try_post([released] { released.wait(); }));
  EXPECT_EQ(queue.taken(), 2u);
  EXPECT_FALSE(queue.try_post([] { ADD_FAILURE() << "a refused task ran"; }));
  EXPECT_EQ(queue.refused(), 1u);
  release.set_value();
  queue.join();
  EXPECT_EQ(queue.taken(), 0u);
}

// Tasks posted in a burst right after a task ended (while a worker looks
// for more before it sleeps) still run side by side: each task here waits
// until all of them have started, so one left queued behind another would
// hold the burst until the deadline. Then every task has run once.
TEST(WorkerQueueTest, BurstAfterATaskRunsOnEveryWorker) {
  constexpr int kWorkers = 4;
  http::WorkerQueue queue(kWorkers, 64);
  std::atomic<int> ran{0};
  for (int round = 0; round < 50; ++round) {
    std::promise<void> ended;
    ASSERT_TRUE(queue.try_post([&] { ended.set_value(); }));
    ended.get_future().wait();  // a worker is now looking for the next task
    std::atomic<int> started{0};
    std::atomic<bool> all_started{true};
    std::vector<std::promise<void>> done(kWorkers);
    for (int i = 0; i < kWorkers; ++i) {
      ASSERT_TRUE(queue.try_post([&, i] {
        ++started;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (started.load() < kWorkers && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (started.load() < kWorkers) all_started = false;
        ++ran;
        done[i].set_value();
      }));
    }
    for (auto& d : done) d.get_future().wait();
    ASSERT_TRUE(all_started.load()) << "round " << round << ": a task waited behind another";
  }
  queue.join();
  EXPECT_EQ(ran.load(), 50 * kWorkers);
  EXPECT_EQ(queue.taken(), 0u);
}

// Tasks posted from many threads at once each run exactly once, and join
// returns only once all have run.
TEST(WorkerQueueTest, ConcurrentPostsEachRunOnce) {
  http::WorkerQueue queue(3, 100000);
  std::atomic<int> ran{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        EXPECT_TRUE(queue.try_post([&] { ++ran; }));
        if (i % 100 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
  }
  for (auto& p : posters) p.join();
  queue.join();
  EXPECT_EQ(ran.load(), 8000);
  EXPECT_EQ(queue.taken(), 0u);
}

}  // namespace
}  // namespace corvanel::testing
