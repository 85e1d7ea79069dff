/*
 * Tests delayed blocks and the fake clock that drives them. The fixture installs a new fake clock
 * as the shared one before a test and clears it afterwards, so deadlines come due through
 * advance() instead of real waiting. After an advance, a test syncs on the queue, waits on a
 * semaphore or drains the main loop before it checks the result. The two tests outside the fixture
 * use the default shared clock and a fake clock driven directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"

namespace {

constexpr double kLongWait = 10;  // only reached when the behaviour under test is broken

class AsyncAfter : public ::testing::Test {
 protected:
  void SetUp() override { DispatchClock::setShared(clock); }
  void TearDown() override { DispatchClock::setShared(nullptr); }

  std::shared_ptr<FakeDispatchClock> clock = std::make_shared<FakeDispatchClock>(1000);
};

TEST_F(AsyncAfter, RunsOnlyOnceDueAndInDeadlineOrder) {
  auto queue = DispatchQueue::makeSerial("test.after");
  std::vector<std::string> ran;  // owned by `queue`
  auto record = [&](std::string name) { return [&ran, name] { ran.push_back(name); }; };
  queue->asyncAfter(2, record("2s"));
  queue->asyncAfter(1, record("1s"));
  queue->asyncAfter(3, record("3s"));
  // Same deadline as the earlier "1s", since the clock has not moved: ties must run in the order
  // they were submitted.
  queue->asyncAfter(1, record("1s again"));

  auto snapshot = [&] {
    std::vector<std::string> copy;
    // Copying inside sync reads `ran` on the queue that owns it, behind the blocks already due, so
    // no lock is needed.
    queue->sync([&] { copy = ran; });
    return copy;
  };
  clock->advance(0.5);
  EXPECT_TRUE(snapshot().empty());
  // 1.1 s in total: past both 1 s deadlines, short of the 2 s one.
  clock->advance(0.6);
  EXPECT_EQ(snapshot(), (std::vector<std::string>{"1s", "1s again"}));
  clock->advance(10);
  EXPECT_EQ(snapshot(), (std::vector<std::string>{"1s", "1s again", "2s", "3s"}));
}

TEST_F(AsyncAfter, ZeroAndNegativeDelaysRunWithoutAdvancing) {
  auto queue = DispatchQueue::makeSerial("test.after-now");
  DispatchSemaphore ran(0);
  queue->asyncAfter(0, [&] { ran.signal(); });
  queue->asyncAfter(-3, [&] { ran.signal(); });
  EXPECT_TRUE(ran.wait(kLongWait));
  EXPECT_TRUE(ran.wait(kLongWait));
}

TEST_F(AsyncAfter, KeepsTheQueueAliveUntilItRuns) {
  DispatchSemaphore ran(0);
  // The test's only handle to the queue goes at the end of this statement, before the clock moves.
  DispatchQueue::makeSerial("test.after-released")->asyncAfter(1, [&] { ran.signal(); });
  clock->advance(1);
  EXPECT_TRUE(ran.wait(kLongWait));
}

TEST_F(AsyncAfter, SwappingTheClockKeepsTheRemainingDelay) {
  auto queue = DispatchQueue::makeSerial("test.after-swap");
  std::atomic<bool> ran{false};
  queue->asyncAfter(5, [&] { ran = true; });
  clock->advance(1);  // 4 s left
  // The new clock starts far behind the old one, so a deadline kept as the absolute time 1005
  // would not come due here. With 4 s left it falls at -46: advancing 3.9 reaches -46.1, and 0.2
  // more reaches -45.9.
  auto other = std::make_shared<FakeDispatchClock>(-50);
  DispatchClock::setShared(other);
  other->advance(3.9);
  queue->sync([] {});
  EXPECT_FALSE(ran);
  other->advance(0.2);
  queue->sync([] {});
  EXPECT_TRUE(ran);
}

TEST_F(AsyncAfter, MainQueueTimerRunsWhenDrainedAfterAdvance) {
  bool ran = false;
  DispatchQueue::main()->asyncAfter(0.25, [&] { ran = true; });
  MainRunLoop::drainUntilIdle();
  EXPECT_FALSE(ran);
  clock->advance(0.25);
  MainRunLoop::drainUntilIdle();
  EXPECT_TRUE(ran);
}

TEST(AsyncAfterRealClock, ShortDelayFiresOnItsOwn) {
  DispatchSemaphore ran(0);
  DispatchQueue::global()->asyncAfter(0.002, [&] { ran.signal(); });
  EXPECT_TRUE(ran.wait(kLongWait));
}

TEST(FakeDispatchClock, WaitEndsOnAdvancePastDeadlineOrWake) {
  auto clock = std::make_shared<FakeDispatchClock>(0);
  DispatchSemaphore finished(0);
  auto generation = clock->wakeGeneration();
  DispatchQueue::global()->async([&, generation] {
    clock->waitUntil(5, generation);
    finished.signal();
  });
  clock->advance(4);
  EXPECT_FALSE(finished.wait(0.01));
  clock->advance(1);
  EXPECT_TRUE(finished.wait(kLongWait));

  // Read before the block is queued, because wake() may run before the worker reaches waitUntil;
  // the older generation lets the wait notice a wake it missed.
  generation = clock->wakeGeneration();
  DispatchQueue::global()->async([&, generation] {
    clock->waitUntil(1e9, generation);
    finished.signal();
  });
  clock->wake();
  EXPECT_TRUE(finished.wait(kLongWait));
}

}  // namespace
