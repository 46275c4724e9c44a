/*
 * Checks a fixed set of threads that takes a task when one of them is idle and refuses it
 * otherwise. try_run reports the choice at once, so the tests repeat it through eventually until a
 * thread has become idle. Promises and atomics then show where and when a task ran. Tasks hold
 * references to locals of the test, which therefore have to outlive the run.
 */
#include "platform/concurrency/spare_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace corvanel::concurrency {
namespace {

using namespace std::chrono_literals;

// Waits until `done` holds, for at most five seconds.
template <typename Done>
bool eventually(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    // Looked at after done() has failed, so the condition is tested at least once however late the
    // thread is scheduled.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(SpareThreads, ATaskRunsOnAnotherThread) {
  SpareThreads spare(1);
  std::promise<std::thread::id> ran_on;
  std::future<std::thread::id> id = ran_on.get_future();
  // The thread may not have reached its wait yet: it is idle once it has.
  ASSERT_TRUE(eventually([&] {
    // A refused task must not run later: a second set_value would throw inside a noexcept lambda
    // and end the process.
    return spare.try_run([&ran_on]() noexcept { ran_on.set_value(std::this_thread::get_id()); });
  }));
  EXPECT_NE(id.get(), std::this_thread::get_id());
}

TEST(SpareThreads, NoThreadNeverTakesATask) {
  SpareThreads none(0);
  bool ran = false;
  EXPECT_FALSE(none.try_run([&ran]() noexcept { ran = true; }));
  EXPECT_FALSE(ran);
}

// A busy set refuses at once instead of queueing; a freed thread takes
// the next task.
TEST(SpareThreads, BusyThreadsRefuseAtOnceAndTakeWorkAgainWhenFree) {
  SpareThreads spare(1);
  std::promise<void> release;
  // A shared_future can be copied, so the task holds its own handle on the release signal.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> started{false};
  ASSERT_TRUE(eventually([&] {
    return spare.try_run([&started, released]() noexcept {
      started = true;
      released.wait();
    });
  }));
  // From here the one thread is known to be inside the task, held there until release is set, so
  // the three refusals below do not depend on timing.
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  std::atomic<int> refused_ran{0};
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(spare.try_run([&refused_ran]() noexcept { ++refused_ran; }));
  release.set_value();
  std::atomic<bool> second{false};
  EXPECT_TRUE(eventually([&] { return spare.try_run([&second]() noexcept { second = true; }); }));
  EXPECT_TRUE(eventually([&] { return second.load(); }));
  // Read after the later task has run, so a refused task kept in a queue ahead of it would show up
  // here.
  EXPECT_EQ(refused_ran.load(), 0);
}

TEST(SpareThreads, EndingWaitsForTheTasksRunning) {
  std::atomic<bool> finished{false};
  {
    // The inner scope makes the destructor run before the check; without its wait, finished would
    // still be false during the 50 ms sleep.
    SpareThreads spare(2);
    ASSERT_TRUE(eventually([&] {
      return spare.try_run([&finished]() noexcept {
        std::this_thread::sleep_for(50ms);
        finished = true;
      });
    }));
  }
  EXPECT_TRUE(finished.load());
}

}  // namespace
}  // namespace corvanel::concurrency
