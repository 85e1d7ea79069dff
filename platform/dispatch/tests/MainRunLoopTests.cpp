/*
 * Tests the main queue and the loop that pumps it, with the test body on the main thread. Blocks
 * queued there wait until the test calls runUntil, drainUntilIdle or run, while a sync made on the
 * main thread runs inline. The queue is shared by the whole process, so a block must run before
 * the locals it captured go out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"

namespace {

constexpr double kLongWait = 10;  // only reached when the behaviour under test is broken

TEST(MainQueue, BlocksRunOnlyWhenTheLoopRunsThemOnTheMainThread) {
  ASSERT_TRUE(DispatchQueue::isMainThread());
  DispatchSemaphore queued(0);
  bool ran = false, onMain = false, current = false;
  DispatchQueue::global()->async([&] {
    DispatchQueue::main()->async([&] {
      ran = true;
      onMain = DispatchQueue::isMainThread();
      current = DispatchQueue::main()->isCurrent();
    });
    queued.signal();
  });
  // Blocks the main thread without pumping, so the inner block is known to be queued but cannot
  // have run. The flags can be plain bools because that block writes them on the thread that reads
  // them.
  ASSERT_TRUE(queued.wait(kLongWait));
  EXPECT_FALSE(ran) << "nothing pumps the main queue yet";
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return ran; }, kLongWait));
  EXPECT_TRUE(onMain);
  EXPECT_TRUE(current);
  EXPECT_FALSE(DispatchQueue::main()->isCurrent());
}

TEST(MainQueue, RunUntilTimesOutWhenTheConditionNeverHolds) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(MainRunLoop::runUntil([] { return false; }, 0.02));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(19));
}

TEST(MainQueue, RunUntilSeesAConditionSetByAnotherThread) {
  // Setting the flag posts nothing to the main queue, so runUntil has to recheck its condition
  // without a block arriving.
  std::atomic<bool> flag{false};
  DispatchQueue::global()->async([&] { flag = true; });
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return flag.load(); }, kLongWait));
}

TEST(MainQueue, DrainUntilIdleRunsChainedBlocksInOrder) {
  std::vector<int> order;
  auto main = DispatchQueue::main();
  main->async([&, main] {
    order.push_back(1);
    // Queued while block 1 runs, when block 2 is already waiting, so it lands last; the drain must
    // also pick up work added during it.
    main->async([&] { order.push_back(3); });
  });
  main->async([&] { order.push_back(2); });
  MainRunLoop::drainUntilIdle();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MainQueue, SyncFromAWorkerWaitsForTheLoop) {
  std::atomic<bool> workerDone{false};
  bool ranOnMain = false;
  std::thread worker([&] {
    DispatchQueue::main()->sync([&] { ranOnMain = DispatchQueue::isMainThread(); });
    workerDone = true;
  });
  // The worker is stuck in sync until this loop runs its block, so joining it before pumping would
  // deadlock.
  EXPECT_TRUE(MainRunLoop::runUntil([&] { return workerDone.load(); }, kLongWait));
  worker.join();
  EXPECT_TRUE(ranOnMain);
}

TEST(MainQueue, SyncOnTheMainThreadRunsInline) {
  bool ran = false, current = false;
  DispatchQueue::main()->sync([&] {
    ran = true;
    current = DispatchQueue::main()->isCurrent();
  });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(current);
}

TEST(MainQueue, SuspendedMainQueueHoldsItsBlocks) {
  bool ran = false;
  DispatchQueue::main()->suspend();
  DispatchQueue::main()->async([&] { ran = true; });
  MainRunLoop::drainUntilIdle();
  EXPECT_FALSE(ran);
  // Resuming is also needed for later tests, which use the same queue.
  DispatchQueue::main()->resume();
  MainRunLoop::drainUntilIdle();
  EXPECT_TRUE(ran);
}

TEST(MainRunLoop, RunReturnsAfterStop) {
  int ran = 0;
  DispatchQueue::main()->async([&] { ++ran; });
  // The stop is posted after the increment is already queued, so `ran` is 1 by the time run()
  // returns.
  DispatchQueue::global()->async([] { DispatchQueue::main()->async([] { MainRunLoop::stop(); }); });
  MainRunLoop::run();
  EXPECT_EQ(ran, 1);
}

TEST(MainRunLoop, StopBeforeRunIsNotLost) {
  MainRunLoop::stop();
  MainRunLoop::run();  // returns at once instead of hanging
  SUCCEED();
}

TEST(MainRunLoopDeathTest, PumpingOffTheMainThreadAborts) {
  // This style starts the child by running the test binary afresh instead of continuing from a
  // bare fork, which matters once worker threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::thread t([] { MainRunLoop::drainUntilIdle(); });
        t.join();
      },
      "off the main thread");
}

}  // namespace
