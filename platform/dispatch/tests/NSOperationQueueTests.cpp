/*
 * Tests how the operation queue limits concurrency, orders starts and tracks completion. One test
 * fills it with operations that keep executing until finished by hand, and counts starts to see
 * when a slot opens; the others submit plain blocks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <mutex>
#include <vector>

#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/dispatch/NSOperationQueue.h"

namespace {

// An asynchronous operation that stays executing until the test finishes it.
class HeldOperation : public NSOperation {
 public:
  explicit HeldOperation(int id, std::atomic<int>& running, std::atomic<int>& peak, std::vector<int>& order,
                         std::mutex& mutex)
      : id_(id), running_(running), peak_(peak), order_(order), mutex_(mutex) {}
  bool isAsynchronous() const override { return true; }
  // Returns with the operation still executing, so the slot is held by its state and not by a busy
  // thread.
  void start() override {
    setExecuting(true);
    int now = ++running_;
    int seen = peak_.load();
    // Raises the peak without a lock. A failed exchange reloads `seen`: if `now` is 3 and another
    // thread has just stored 4, the loop ends and 4 stays.
    while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
    }
    std::lock_guard lock(mutex_);
    order_.push_back(id_);
  }
  void finishNow() {
    // Must drop before finished is set: that may start the next operation at once, and its
    // increment would then count 5 and spoil the expected peak of 4.
    --running_;
    setExecuting(false);
    setFinished(true);
  }

 private:
  int id_;
  std::atomic<int>& running_;
  std::atomic<int>& peak_;
  std::vector<int>& order_;
  std::mutex& mutex_;
};

}  // namespace

TEST(NSOperationQueue, AsynchronousOperationsHoldTheirSlotUntilFinished) {
  NSOperationQueue queue("test");
  queue.setMaxConcurrentOperationCount(4);
  std::atomic<int> running{0}, peak{0};
  std::vector<int> order;
  std::mutex mutex;
  std::vector<std::shared_ptr<HeldOperation>> ops;
  for (int i = 0; i < 6; ++i) {
    ops.push_back(std::make_shared<HeldOperation>(i, running, peak, order, mutex));
    queue.addOperation(ops.back());
  }
  auto startedCount = [&] {
    std::lock_guard lock(mutex);
    return order.size();
  };
  auto waitStarted = [&](std::size_t n) {
    // Polls for roughly 5 s at least (2500 sleeps of 2 ms), then returns the real count, so too
    // many starts fail the check as well.
    for (int i = 0; i < 2500 && startedCount() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return startedCount();
  };
  EXPECT_EQ(waitStarted(4), 4u);
  // waitStarted returns as soon as four have started; the pause gives a wrongly admitted fifth
  // time to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(startedCount(), 4u);  // the fifth waits
  // Finishing one operation at a time lets 4 start alone before a slot opens for 5, which makes
  // the last two entries of `order` certain.
  ops[0]->finishNow();
  EXPECT_EQ(waitStarted(5), 5u);
  ops[1]->finishNow();
  EXPECT_EQ(waitStarted(6), 6u);
  for (int i = 2; i < 6; ++i) ops[i]->finishNow();
  EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(5));
  EXPECT_EQ(peak.load(), 4);
  // The first four start together on separate threads, so only the later starts have an order.
  ASSERT_EQ(order.size(), 6u);
  std::vector<int> firstFour(order.begin(), order.begin() + 4);
  std::sort(firstFour.begin(), firstFour.end());
  EXPECT_EQ(firstFour, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(order[4], 4);
  EXPECT_EQ(order[5], 5);
  EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(NSOperationQueue, BlocksRunOnceAndSerialLimitKeepsOrder) {
  NSOperationQueue queue("serial");
  queue.setMaxConcurrentOperationCount(1);
  std::mutex mutex;
  std::vector<int> order;
  for (int i = 0; i < 20; ++i)
    queue.addOperationWithBlock([&, i] {
      std::lock_guard lock(mutex);
      order.push_back(i);
    });
  // Once this returns true no block is left to touch `order`, so it is read below without the
  // mutex.
  EXPECT_TRUE(queue.waitUntilAllOperationsAreFinished(5));
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

TEST(NSOperationQueue, OperationsOutliveTheQueueObject) {
  // Shared and captured by value, so the block holds its own reference however late it runs.
  auto done = std::make_shared<DispatchSemaphore>(0);
  {
    NSOperationQueue queue("short-lived");
    queue.addOperationWithBlock([done] { done->signal(); });
  }
  EXPECT_TRUE(done->wait(5));
}
