/*
 * Covers how NSNotificationCenter selects, orders and drops observers, with a separate center in
 * each test. A post runs the matching blocks before it returns, so recorded calls can be compared
 * right after it. Observers are held either by a NotificationObservation, which unregisters at the
 * end of its scope, or by a token that is passed to removeObserver.
 */
#include "platform/foundation/NSNotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

TEST(NSNotificationCenter, FiltersByNameAndObject) {
  NSNotificationCenter center;
  auto document = std::make_shared<int>(1);
  auto other = std::make_shared<int>(2);
  std::vector<std::string> calls;
  // An empty name or a null object matches anything, so the three observers filter by name alone,
  // by object alone and not at all.
  NotificationObservation byName(center, "HXCloudAuthNotification", nullptr,
                                 [&](const NSNotification& n) { calls.push_back("name:" + n.name); });
  NotificationObservation byObject(center, "", document.get(),
                                   [&](const NSNotification& n) { calls.push_back("object:" + n.name); });
  NotificationObservation all(center, "", nullptr, [&](const NSNotification& n) { calls.push_back("all:" + n.name); });

  // The first post comes from other, which rules out byObject; the second has another name, which
  // rules out byName. Within a post, blocks run in the order they were registered.
  center.postNotificationName("HXCloudAuthNotification", other);
  center.postNotificationName("LocalhostAdressesResolved", document, {{"port", 8080}});
  EXPECT_EQ(calls, (std::vector<std::string>{"name:HXCloudAuthNotification", "all:HXCloudAuthNotification",
                                             "object:LocalhostAdressesResolved", "all:LocalhostAdressesResolved"}));
}

TEST(NSNotificationCenter, DeliversUserInfoAndStopsAfterRemoval) {
  NSNotificationCenter center;
  int calls = 0;
  PlistDictionary seen;
  {
    // The inner scope ends this observation, so the later post must leave both calls and seen as
    // they are.
    NotificationObservation observation(center, "HXCloudUploadStatusNotification", nullptr,
                                        [&](const NSNotification& n) {
                                          ++calls;
                                          seen = n.userInfo;
                                        });
    center.postNotificationName("HXCloudUploadStatusNotification", nullptr, {{"status", "pending"}});
  }
  center.postNotificationName("HXCloudUploadStatusNotification");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, (PlistDictionary{{"status", "pending"}}));
}

TEST(NSNotificationCenter, ObserversChangedDuringAPostAreSafe) {
  NSNotificationCenter center;
  std::vector<std::string> calls;
  // The first block captures these by reference, because second is assigned after that block is
  // registered and added is set inside it.
  ObserverToken second, added;
  ObserverToken first = center.addObserverForName("N", nullptr, [&](const NSNotification&) {
    calls.push_back("first");
    center.removeObserver(second);  // a later observer, removed before its turn
    center.removeObserver(first);   // itself, while running
    added = center.addObserverForName("N", nullptr, [&](const NSNotification&) { calls.push_back("added"); });
  });
  second = center.addObserverForName("N", nullptr, [&](const NSNotification&) { calls.push_back("second"); });
  center.postNotificationName("N");
  // The running post skips the removed second observer and does not call the one added during it,
  // which gets its turn at the next post.
  EXPECT_EQ(calls, std::vector<std::string>{"first"});
  center.postNotificationName("N");
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
  center.removeObserver(added);
  center.removeObserver(added);  // twice is harmless
}

TEST(NSNotificationCenter, RemoveWaitsForABlockRunningOnAnotherThread) {
  NSNotificationCenter center;
  // entered tells the test that the block has started, and release holds it there until the test
  // lets go.
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> running{false};
  ObserverToken token = center.addObserverForName("N", nullptr, [&](const NSNotification&) {
    running = true;
    entered.set_value();
    released.wait();
    running = false;
  });
  std::thread poster([&] { center.postNotificationName("N"); });
  entered.get_future().wait();

  std::atomic<bool> removed{false};
  std::thread remover([&] {
    center.removeObserver(token);
    removed = true;
    EXPECT_FALSE(running) << "removeObserver returned while the block still ran";
  });
  // Gives the remover time to return too early. A slow thread can only make the next check pass,
  // not fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(removed);
  // Must come before the joins: both threads wait for the block to finish, so joining first would
  // deadlock.
  release.set_value();
  remover.join();
  poster.join();
  EXPECT_TRUE(removed);
}
