/*
 * Pins down the order, exclusion and lifetime rules of serial, concurrent and global queues, and
 * the misuse that must abort. Most tests queue blocks that record what they see, then use a sync,
 * a group or a semaphore to wait until those records can be read. Plain variables are touched only
 * where the queue's own order protects them; the others are atomic. Cases that end the process run
 * as death tests and match the message printed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"

namespace {

constexpr double kLongWait = 10;  // only reached when the behaviour under test is broken

TEST(SerialQueue, RunsFifoOneAtATimeUnderLoadFromSeveralThreads) {
  auto queue = DispatchQueue::makeSerial("test.fifo");
  constexpr int kThreads = 4, kPerThread = 400;
  std::vector<std::pair<int, int>> order;  // owned by `queue`
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};

  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        queue->async([&, t, i] {
          // The count must be 0 on entry; anything else means another block of this serial queue
          // is still between the two counter steps.
          if (inside.fetch_add(1) != 0) overlapped = true;
          order.emplace_back(t, i);
          inside.fetch_sub(1);
        });
      }
    });
  }
  for (auto& p : producers) p.join();
  // All producers have been joined, so this empty block is behind all 1600 others, and order can
  // be read once it returns.
  queue->sync([] {});

  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), static_cast<size_t>(kThreads * kPerThread));
  // Holds the index expected next from each producer. Only the order within a producer is fixed,
  // as the threads may interleave freely. If producer 2 delivered 0, 1, 3, the check would fail at
  // 3 and go on from 4.
  std::vector<int> next(kThreads, 0);
  for (auto [t, i] : order) {
    EXPECT_EQ(i, next[t]) << "producer " << t;
    next[t] = i + 1;
  }
}

TEST(SerialQueue, SyncSeesEffectsOfEarlierAsyncBlocks) {
  auto queue = DispatchQueue::makeSerial("test.sync");
  int counter = 0;  // owned by `queue`
  // The counter needs no atomic: a serial queue never runs two of these increments at once, and
  // the sync block reads it after the last one.
  for (int i = 0; i < 1000; ++i) queue->async([&] { ++counter; });
  int seen = -1;
  queue->sync([&] { seen = counter; });
  EXPECT_EQ(seen, 1000);
}

TEST(SerialQueue, SyncRunsOnTheCallingThread) {
  auto queue = DispatchQueue::makeSerial("test.sync-thread");
  // A default id stands for no thread, so the comparison also fails if the block never ran.
  std::thread::id ranOn;
  queue->sync([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(SerialQueue, SuspendHoldsNewBlocksAndCountedResumeRestarts) {
  auto queue = DispatchQueue::makeSerial("test.suspend");
  DispatchSemaphore running(0), release(0), finished(0), ran(0);

  queue->async([&] {
    running.signal();
    release.wait(kLongWait);
    finished.signal();
  });
  // The first block must be running before the queue is suspended, or the suspension could hold it
  // back too and finished would never be signalled.
  ASSERT_TRUE(running.wait(kLongWait));
  queue->suspend();
  queue->suspend();
  queue->async([&] { ran.signal(); });
  release.signal();

  EXPECT_TRUE(finished.wait(kLongWait)) << "the running block must still finish";
  // A short wait is enough to show that nothing runs: on a slow machine it may miss a wrongly
  // started block, but it cannot fail without cause.
  EXPECT_FALSE(ran.wait(0.02));
  queue->resume();
  EXPECT_FALSE(ran.wait(0.02)) << "one resume must not undo two suspends";
  queue->resume();
  EXPECT_TRUE(ran.wait(kLongWait));
}

TEST(SerialQueue, ReleasedQueueStillRunsItsQueuedWork) {
  DispatchSemaphore release(0), done(0);
  {
    auto queue = DispatchQueue::makeSerial("test.released");
    // Occupies the queue so that the 50 blocks are still waiting when the last outside handle goes
    // away.
    queue->async([&] { release.wait(kLongWait); });
    for (int i = 0; i < 50; ++i) queue->async([&] { done.signal(); });
  }
  release.signal();
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(done.wait(kLongWait)) << i;
}

TEST(SerialQueue, ReleasedSuspendedQueueStillRunsItsQueuedWork) {
  DispatchSemaphore done(0);
  {
    auto queue = DispatchQueue::makeSerial("test.released-suspended");
    // Never matched by a resume: once the handle is gone nobody can call it, yet the queued block
    // still has to run.
    queue->suspend();
    queue->async([&] { done.signal(); });
  }
  EXPECT_TRUE(done.wait(kLongWait));
}

TEST(Queue, IsCurrentHoldsInsideBlocksAndNestedSync) {
  auto outer = DispatchQueue::makeSerial("test.outer");
  auto inner = DispatchQueue::makeSerial("test.inner");
  EXPECT_FALSE(outer->isCurrent());
  // Each flag starts as the opposite of the expected value, so a block that did not run fails the
  // test.
  bool outerInOuter = false, innerInOuter = true, bothInNested = false;
  outer->sync([&] {
    outerInOuter = outer->isCurrent();
    innerInOuter = inner->isCurrent();
    // The thread is now inside blocks of both queues, and isCurrent must hold for the outer one as
    // well as the innermost.
    inner->sync([&] { bothInNested = outer->isCurrent() && inner->isCurrent(); });
  });
  EXPECT_TRUE(outerInOuter);
  EXPECT_FALSE(innerInOuter);
  EXPECT_TRUE(bothInNested);

  DispatchSemaphore checked(0);
  std::atomic<bool> asyncCurrent{false};
  // Repeats the check for async, where the block does not run inside a sync call of the test's
  // thread.
  outer->async([&] {
    asyncCurrent = outer->isCurrent();
    checked.signal();
  });
  ASSERT_TRUE(checked.wait(kLongWait));
  EXPECT_TRUE(asyncCurrent);
  EXPECT_EQ(outer->label(), "test.outer");
}

TEST(ConcurrentQueue, RunsBlocksSideBySide) {
  auto queue = DispatchQueue::makeConcurrent("test.concurrent");
  DispatchSemaphore a(0), b(0);
  DispatchGroup group;
  std::atomic<int> met{0};
  // Each block waits for the other: they only both succeed when running at the same time.
  group.async(queue, [&] { a.signal(); if (b.wait(kLongWait)) ++met; });
  group.async(queue, [&] { b.signal(); if (a.wait(kLongWait)) ++met; });
  // Twice the inner limit, because on a queue that ran them one by one the first block would use
  // up its whole 10 seconds before the second began. The second would then find its signal,
  // leaving met at 1.
  ASSERT_TRUE(group.wait(2 * kLongWait));
  EXPECT_EQ(met, 2);
}

TEST(ConcurrentQueue, BarrierWaitsForEarlierBlocksAndRunsAlone) {
  auto queue = DispatchQueue::makeConcurrent("test.barrier");
  constexpr int kReaders = 16;
  std::atomic<int> active{0}, finishedBefore{0}, startedAfterEarly{0};
  std::atomic<bool> barrierDone{false}, barrierSawOthers{false};
  int barrierSawFinished = -1;

  for (int i = 0; i < kReaders; ++i) {
    queue->async([&] {
      ++active;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      --active;
      // Incremented last, so the barrier can read 16 only if each earlier block has got this far.
      ++finishedBefore;
    });
  }
  queue->asyncBarrier([&] {
    barrierSawFinished = finishedBefore.load();
    if (active.load() != 0) barrierSawOthers = true;
    // Gives the later readers time to start wrongly; active is sampled before and after the pause
    // to catch them.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (active.load() != 0) barrierSawOthers = true;
    barrierDone = true;
  });
  for (int i = 0; i < kReaders; ++i) {
    queue->async([&] {
      ++active;
      // A reader queued after the barrier must find it done; one that got ahead of it is counted
      // here.
      if (!barrierDone) ++startedAfterEarly;
      --active;
    });
  }
  int seen = -1;
  // Waits for the barrier and the second set of readers, so the plain int and the counters below
  // have their final values.
  queue->syncBarrier([&] { seen = barrierSawFinished; });

  EXPECT_EQ(seen, kReaders);
  EXPECT_FALSE(barrierSawOthers);
  EXPECT_EQ(startedAfterEarly, 0);
}

TEST(ConcurrentQueue, SyncFromOwnBlockIsAllowed) {
  auto queue = DispatchQueue::makeConcurrent("test.reentrant");
  bool inner = false;
  // On a serial queue the same nesting aborts. Here the inner block may run beside the outer one,
  // so the caller does not wait for itself.
  queue->sync([&] { queue->sync([&] { inner = queue->isCurrent(); }); });
  EXPECT_TRUE(inner);
}

TEST(ConcurrentQueue, SyncFromOwnAsyncBlockIsAllowedOnceEarlierBarriersEnded) {
  auto queue = DispatchQueue::makeConcurrent("test.reentrant-after-barrier");
  std::atomic<bool> barrierRan{false}, inner{false};
  DispatchSemaphore done(0);
  queue->asyncBarrier([&] { barrierRan = true; });
  // Queued behind the barrier, so by the time this block runs the barrier has ended and cannot
  // hold up the nested sync.
  queue->async([&] {
    queue->sync([&] { inner = queue->isCurrent(); });
    done.signal();
  });
  ASSERT_TRUE(done.wait(kLongWait)) << "the nested sync must not wait for a barrier that has ended";
  EXPECT_TRUE(barrierRan);
  EXPECT_TRUE(inner);
}

TEST(ConcurrentQueue, SuspendHoldsNewBlocks) {
  auto queue = DispatchQueue::makeConcurrent("test.concurrent-suspend");
  DispatchSemaphore ran(0);
  queue->suspend();
  queue->async([&] { ran.signal(); });
  EXPECT_FALSE(ran.wait(0.02));
  queue->resume();
  EXPECT_TRUE(ran.wait(kLongWait));
}

TEST(GlobalQueue, KeepsProgressingWhenMoreBlocksWaitThanThereAreCores) {
  // Every block waits until all have started; this only finishes if waiting workers are
  // replaced by fresh ones instead of holding the pool.
  const int blocks = 2 * static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) + 2;
  std::atomic<int> started{0}, passed{0};
  DispatchSemaphore allStarted(0);
  DispatchGroup group;
  for (int i = 0; i < blocks; ++i) {
    group.async(DispatchQueue::global(DispatchQoS::Utility), [&] {
      // Only the last block to start sees the full count, and it signals one permit for each
      // block, itself included. With 8 cores that makes 2 * 8 + 2 = 18 blocks, more than twice the
      // pool's target of 8 busy workers.
      if (++started == blocks) {
        for (int j = 0; j < blocks; ++j) allStarted.signal();
      }
      if (allStarted.wait(kLongWait)) ++passed;
    });
  }
  ASSERT_TRUE(group.wait(2 * kLongWait));
  EXPECT_EQ(passed, blocks);
}

TEST(GlobalQueue, SameQueueForSameQoS) {
  // Compares the pointers: a call without an argument must give the same queue object as the
  // Default class.
  EXPECT_EQ(DispatchQueue::global(), DispatchQueue::global(DispatchQoS::Default));
  EXPECT_NE(DispatchQueue::global(DispatchQoS::Background), DispatchQueue::global(DispatchQoS::Default));
}

TEST(DispatchOnce, RunsOnceAcrossThreads) {
  std::once_flag flag;
  std::atomic<int> runs{0};
  DispatchGroup group;
  // All 16 blocks share one flag and may reach it together; whichever comes first runs the
  // increment.
  for (int i = 0; i < 16; ++i) group.async(DispatchQueue::global(), [&] { dispatchOnce(flag, [&] { ++runs; }); });
  ASSERT_TRUE(group.wait(kLongWait));
  EXPECT_EQ(runs, 1);
}

class DispatchDeathTest : public ::testing::Test {
 protected:
  // The child starts the test program afresh, because forked worker threads would not exist in it.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The inner sync would wait for the outer block, which is itself waiting for the inner sync, so
// the queue has to abort instead of hanging.
TEST_F(DispatchDeathTest, SyncOnTheSerialQueueItselfAbortsWithAMessage) {
  EXPECT_DEATH(
      {
        auto queue = DispatchQueue::makeSerial("test.self-sync");
        queue->sync([&] { queue->sync([] {}); });
      },
      "sync on queue 'test.self-sync' from a block running on that same queue");
}

// A barrier needs every other block of the queue to have ended, and the caller's own block cannot
// end while it waits.
TEST_F(DispatchDeathTest, SyncBarrierFromOwnConcurrentBlockAborts) {
  EXPECT_DEATH(
      {
        auto queue = DispatchQueue::makeConcurrent("test.self-barrier");
        queue->sync([&] { queue->syncBarrier([] {}); });
      },
      "test.self-barrier");
}

// A plain sync on a concurrent queue may nest in a plain block of it, but never where the block
// it needs to wait for is its own caller: a barrier that is running or queued ahead of it. Each
// case must abort naming the queue; a hang outlasts the wait and fails the expectation instead.
TEST_F(DispatchDeathTest, PlainSyncThatWouldWaitForItsOwnBarrierAborts) {
  using Inner = std::function<void()>;
  struct Case {
    const char* name;
    // Runs `inner` as the caller's block of `queue`, in the way named, and returns when it has.
    std::function<void(const DispatchQueuePtr& queue, const Inner& inner)> outer;
    const char* message;
  } cases[] = {
      {"asyncBarrier",
       [](const DispatchQueuePtr& queue, const Inner& inner) {
         DispatchSemaphore done(0);
         queue->asyncBarrier([&] {
           inner();
           done.signal();
         });
         // Keeps queue and inner alive until the barrier has used them, as the block refers to
         // both by reference.
         done.wait(kLongWait);
       },
       "from inside a barrier running on that same queue"},
      {"syncBarrier", [](const DispatchQueuePtr& queue, const Inner& inner) { queue->syncBarrier(inner); },
       "from inside a barrier running on that same queue"},
      {"syncBarrier then a sync on another queue",
       [](const DispatchQueuePtr& queue, const Inner& inner) {
         auto other = DispatchQueue::makeSerial("test.between");
         // The innermost block now belongs to another queue, so the check has to look further out
         // to find the barrier this thread is still inside.
         queue->syncBarrier([&] { other->sync(inner); });
       },
       "from inside a barrier running on that same queue"},
      {"plain block with a barrier queued after it",
       [](const DispatchQueuePtr& queue, const Inner& inner) {
         queue->sync([&] {
           // This barrier waits for the surrounding block. A sync made by that block would line up
           // behind the barrier, and neither could go on.
           queue->asyncBarrier([] {});
           inner();
         });
       },
       "from a block running on it, behind a queued barrier that waits for that block"},
  };
  for (const auto& c : cases) {
    EXPECT_DEATH(
        {
          auto queue = DispatchQueue::makeConcurrent("test.own-barrier");
          DispatchSemaphore returned(0);
          DispatchQueue::global()->async([&] {
            // Runs on the global queue so that the child's main thread stays free to give up after
            // kLongWait. The statement then ends normally, which a death test counts as a failure.
            c.outer(queue, [&] { queue->sync([] {}); });
            returned.signal();
          });
          returned.wait(kLongWait);
        },
        std::string("sync on queue 'test.own-barrier' ") + c.message)
        << c.name;
  }
}

// The block throws where no caller could catch it. The sync and the pause after it keep the child
// alive long enough for the report and the termination to come from the queue.
TEST_F(DispatchDeathTest, ExceptionEscapingABlockIsReportedAndTerminates) {
  EXPECT_DEATH(
      {
        auto queue = DispatchQueue::makeSerial("test.throws");
        queue->async([] { throw std::runtime_error("page buffer gone"); });
        queue->sync([] {});
        std::this_thread::sleep_for(std::chrono::seconds(5));
      },
      "uncaught exception in a block on queue 'test.throws': page buffer gone");
}

TEST_F(DispatchDeathTest, OverResumeAborts) {
  // A new queue has no suspension to undo, so the very first resume is already one too many.
  EXPECT_DEATH(DispatchQueue::makeSerial("test.over-resume")->resume(), "not suspended");
}

}  // namespace
