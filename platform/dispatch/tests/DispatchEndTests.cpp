// How a run ends: the work it started finishes (main-queue hops included) before the exit
// handlers run, and work that does not finish in time is left without running them. Each case
// ends a process of its own, so they run as death tests.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/dispatch/DispatchEnd.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSemaphore.h"

namespace {

// Set by exit handlers: proves they ran (or not) in the child.
void sayExitHandlersRan() { std::fputs("exit handlers ran\n", stderr); }

// A forked child would inherit the pool's books but none of its threads: each case starts the
// test program afresh instead.
class DispatchEndDeathTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST_F(DispatchEndDeathTest, WorkStartedBeforeTheEndFinishesFirstWithItsMainQueueHop) {
  EXPECT_EXIT(
      {
        std::atexit(sayExitHandlersRan);
        DispatchQueue::global()->async([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          // A completion delivered on the main queue: the end must run it, or this worker waits
          // forever.
          DispatchQueue::main()->sync([] { std::fputs("completion ran on the main queue\n", stderr); });
          std::fputs("worker finished\n", stderr);
        });
        std::exit(DispatchEndRun(5, 10));
      },
      testing::ExitedWithCode(5), "completion ran on the main queue\nworker finished\n(.|\n)*exit handlers ran");
}

TEST_F(DispatchEndDeathTest, WorkThatOutlivesTheLimitIsLeftAndTheExitHandlersDoNotRun) {
  EXPECT_EXIT(
      {
        std::atexit(sayExitHandlersRan);
        DispatchQueue::global()->async([] { std::this_thread::sleep_for(std::chrono::seconds(30)); });
        DispatchEndRun(3, 0.2);
        std::fputs("DispatchEndRun returned\n", stderr);
        std::exit(0);
      },
      // Status 3 is DispatchEndRun's own: had it returned, the child would have exited with 0.
      testing::ExitedWithCode(3), "");
}

TEST_F(DispatchEndDeathTest, NothingStartsAfterTheEnd) {
  EXPECT_EXIT(
      {
        DispatchEndRun(0, 5);
        // As a destructor at exit might: the block is kept, never run.
        DispatchQueue::global()->async([] { std::fputs("ran after the end\n", stderr); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::fputs(DispatchRunHasEnded() ? "ended\n" : "not ended\n", stderr);
        std::_Exit(DispatchIsIdle() ? 9 : 4);
      },
      testing::ExitedWithCode(4), "^ended\n$");
}
