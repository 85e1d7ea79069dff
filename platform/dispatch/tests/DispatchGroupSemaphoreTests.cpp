/*
 * Checks groups, semaphores and dispatchApply through what their callers can observe: counts,
 * order and whether a wait succeeds. Blocks run on the global queues and report through atomics or
 * semaphores, and the tests wait for them before local variables go out of scope. A wait of 0
 * polls without blocking, a small one shows that nothing happens, and kLongWait bounds waits that
 * should succeed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/DispatchApply.h"

namespace {

constexpr double kLongWait = 10;  // only reached when the behaviour under test is broken

TEST(DispatchGroup, NotifyRunsOnceAfterAllWorkAndWaitReturns) {
  auto group = std::make_shared<DispatchGroup>();
  auto results = DispatchQueue::makeSerial("test.group-results");
  std::atomic<int> done{0};
  int seenAtNotify = -1;  // owned by `results`
  int notifications = 0;  // owned by `results`

  for (int i = 0; i < 50; ++i) group->async(DispatchQueue::global(), [&] { ++done; });
  // Keeps the group from becoming empty before notify is registered, even if all 50 blocks have
  // already run. The block below counts itself before it leaves, so the notification must see 50 +
  // 1 = 51.
  group->enter();  // work outside the group's blocks, finished by hand below
  group->notify(results, [&] {
    seenAtNotify = done.load();
    ++notifications;
  });
  DispatchQueue::global()->async([&, group] {
    ++done;
    group->leave();
  });

  ASSERT_TRUE(group->wait(kLongWait));
  results->sync([] {});  // the notify block was queued before the group counted as empty
  EXPECT_EQ(seenAtNotify, 51);
  EXPECT_EQ(notifications, 1);
}

TEST(DispatchGroup, NotifyOnEmptyGroupRunsAtOnce) {
  DispatchGroup group;
  DispatchSemaphore ran(0);
  group.notify(DispatchQueue::global(), [&] { ran.signal(); });
  EXPECT_TRUE(ran.wait(kLongWait));
  // The notify block is not counted as work of the group, so the group is still empty.
  EXPECT_TRUE(group.wait(0));
}

TEST(DispatchGroup, WaitTimesOutWhileWorkIsOutstanding) {
  DispatchGroup group;
  group.enter();
  EXPECT_FALSE(group.wait(0.01));
  EXPECT_FALSE(group.wait(0));
  group.leave();
  EXPECT_TRUE(group.wait(0));
}

TEST(DispatchGroup, BlocksKeepAReleasedGroupAlive) {
  DispatchSemaphore release(0), notified(0);
  {
    // Goes out of scope while its block is still held by release, with the notification pending.
    // The semaphores are declared outside because the blocks use them by reference.
    DispatchGroup group;
    group.async(DispatchQueue::global(), [&] { release.wait(kLongWait); });
    group.notify(DispatchQueue::global(), [&] { notified.signal(); });
  }
  release.signal();
  EXPECT_TRUE(notified.wait(kLongWait));
}

TEST(DispatchSemaphore, WaitTimesOutWithoutPermitAndTakesOneWhenThere) {
  DispatchSemaphore semaphore(0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(semaphore.wait(0.02));
  // One millisecond less than the 20 requested, to allow for rounding in the timed wait.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(19));
  EXPECT_FALSE(semaphore.wait(0));
  semaphore.signal();
  // The two waits that timed out must have taken nothing, so this single signal leaves exactly one
  // permit.
  EXPECT_TRUE(semaphore.wait(0));
  EXPECT_FALSE(semaphore.wait(0)) << "the permit was taken";
}

TEST(DispatchSemaphore, CountsItsInitialPermits) {
  DispatchSemaphore semaphore(2);
  EXPECT_TRUE(semaphore.wait(0));
  EXPECT_TRUE(semaphore.wait(0));
  EXPECT_FALSE(semaphore.wait(0.005));
}

TEST(DispatchSemaphore, SignalFromAnotherThreadWakesAnUnlimitedWait) {
  DispatchSemaphore semaphore(0);
  DispatchQueue::global()->async([&] { semaphore.signal(); });
  // Passes whether the signal comes before or after the wait begins; a negative timeout means no
  // limit.
  EXPECT_TRUE(semaphore.wait(-1));
}

class DispatchGroupDeathTest : public ::testing::Test {
 protected:
  // The threadsafe style runs the test program again for the child, since a plain fork would copy
  // only the calling thread.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(DispatchGroupDeathTest, LeaveWithoutEnterAborts) {
  EXPECT_DEATH(DispatchGroup().leave(), "leave without a matching enter");
}

}  // namespace

namespace {

TEST(DispatchApply, RunsEveryIndexOnceAndNeverMoreThanTheWidthAtOnce) {
  // Covers no iterations at all, fewer iterations than the width, many more, strictly one at a
  // time, and a width of 0, which must behave as 1.
  struct Case {
    size_t iterations, width;
  } cases[] = {{0, 3}, {1, 4}, {40, 3}, {12, 1}, {5, 0}};
  for (const auto& c : cases) {
    std::vector<std::atomic<int>> runs(c.iterations);
    std::atomic<size_t> running{0}, most{0};
    dispatchApply(c.iterations, c.width, [&](size_t i) {
      const size_t now = ++running;
      // Raises most to now unless another thread has already stored more. A failed exchange
      // reloads seen: if now is 2 and another thread stores 3, the loop ends.
      for (size_t seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      // Keeps each call running long enough for others to overlap it, so that too many at once
      // would show in most.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++runs[i];
      --running;
    });
    // Read straight after the call, so dispatchApply must not return before its last iteration has
    // ended.
    for (size_t i = 0; i < c.iterations; ++i) EXPECT_EQ(runs[i].load(), 1) << c.iterations << " index " << i;
    EXPECT_LE(most.load(), std::max<size_t>(1, c.width)) << c.iterations << " at width " << c.width;
  }
}

}  // namespace
