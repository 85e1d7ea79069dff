/*
 * Checks who may hold a file's coordinated lock together and who is turned away, between threads,
 * within one thread and between processes. The tests across threads and processes first wait for a
 * signal sent from inside the holder's accessor, so the competing call is known to meet a held
 * lock. Coordinators with short timeouts turn a blocked call into an error that can be checked,
 * instead of a hang.
 */
#include "platform/foundation/NSFileCoordinator.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "platform/foundation/tests/ScopedHome.h"

using namespace std::chrono_literals;

namespace {
URL fileIn(const ScopedHome& home, const std::string& name) {
  std::ofstream(home.path() / name) << "x";
  return URL::fileURLWithPath((home.path() / name).string());
}
}  // namespace

TEST(NSFileCoordinator, AWriterExcludesReaders) {
  ScopedHome home;
  URL url = fileIn(home, "index.json");
  std::promise<void> writing, finish;
  std::thread writer([&] {
    NSFileCoordinator coordinator;
    auto r = coordinator.coordinateWritingItemAtURL(url, [&](const URL&) {
      writing.set_value();
      finish.get_future().wait();
    });
    EXPECT_TRUE(r);
  });
  // Without this wait the reader below could get in before the writer has the lock, and the
  // refusal would depend on timing.
  writing.get_future().wait();

  NSFileCoordinator impatient(50ms);
  bool ran = false;
  auto blocked = impatient.coordinateReadingItemAtURL(url, [&](const URL&) { ran = true; });
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().code, NSFileLockingError);
  EXPECT_FALSE(ran) << "the accessor must not run without the lock";
  // Another spelling of the same file shares its lock.
  URL sameFile = URL::fileURLWithPath((home.path() / "." / "index.json").string());
  EXPECT_FALSE(impatient.coordinateWritingItemAtURL(sameFile, [](const URL&) {}));

  finish.set_value();
  writer.join();
  // Joining the writer first guarantees its lock is released, so the same 50 ms coordinator now
  // gets through.
  EXPECT_TRUE(impatient.coordinateReadingItemAtURL(url, [&](const URL&) { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST(NSFileCoordinator, ReadersShareAnItem) {
  ScopedHome home;
  URL url = fileIn(home, "page.jpg");
  std::promise<void> firstInside, secondInside;
  std::thread first([&] {
    NSFileCoordinator coordinator(5s);
    EXPECT_TRUE(coordinator.coordinateReadingItemAtURL(url, [&](const URL&) {
      firstInside.set_value();
      // Only returns if the second reader got in while this one holds the item.
      EXPECT_EQ(secondInside.get_future().wait_for(5s), std::future_status::ready);
    }));
  });
  // The second read starts only once the first is inside. If readers excluded each other, the
  // first would give up after 5 seconds and fail the test rather than deadlock.
  firstInside.get_future().wait();
  NSFileCoordinator coordinator(5s);
  EXPECT_TRUE(coordinator.coordinateReadingItemAtURL(url, [&](const URL&) { secondInside.set_value(); }));
  first.join();
}

TEST(NSFileCoordinator, NestedCallsOnOneThreadDoNotWaitForThemselves) {
  ScopedHome home;
  URL url = fileIn(home, "a.json");
  URL other = fileIn(home, "b.json");
  NSFileCoordinator coordinator(200ms);
  int depth = 0;
  // Inside its own write, the thread may read the same item and may also take a combined read and
  // write that includes a second file. Each accessor that runs adds one, hence the depth of 2.
  EXPECT_TRUE(coordinator.coordinateWritingItemAtURL(url, [&](const URL&) {
    EXPECT_TRUE(coordinator.coordinateReadingItemAtURL(url, [&](const URL&) { ++depth; }));
    EXPECT_TRUE(coordinator.coordinateReadingItemAtURLWritingItemAtURL(url, other, [&](const URL&, const URL&) { ++depth; }));
  }));
  EXPECT_EQ(depth, 2);
  EXPECT_TRUE(coordinator.coordinateReadingItemAtURL(url, [&](const URL&) {
    // The reverse nesting is refused: a read may be shared with others, so it cannot be turned
    // into an exclusive write while it is held.
    auto upgrade = coordinator.coordinateWritingItemAtURL(url, [](const URL&) {});
    EXPECT_FALSE(upgrade) << "writing inside a read of the same item cannot be granted";
  }));
}

TEST(NSFileCoordinator, RefusesURLsThatAreNotFiles) {
  NSFileCoordinator coordinator;
  auto r = coordinator.coordinateReadingItemAtURL(*URL::URLWithString("https://example.org/a"), [](const URL&) {});
  EXPECT_FALSE(r);
}

TEST(NSFileCoordinator, AnotherProcessHoldingTheWriteLockIsHonoured) {
  ScopedHome home;
  URL url = fileIn(home, "Doc.skanvo");
  // One pipe tells the parent that the child holds the lock; the other tells the child to let go.
  int locked[2], release[2];
  ASSERT_EQ(::pipe(locked), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    NSFileCoordinator coordinator(5s);
    auto r = coordinator.coordinateWritingItemAtURL(url, [&](const URL&) {
      char byte = 1;
      (void)!::write(locked[1], &byte, 1);
      (void)!::read(release[0], &byte, 1);
    });
    ::_exit(r ? 0 : 1);
  }
  char byte = 0;
  // Blocks until the child's accessor is running, which means the lock is held in the other
  // process.
  ASSERT_EQ(::read(locked[0], &byte, 1), 1);

  NSFileCoordinator impatient(100ms);
  bool ran = false;
  auto blocked = impatient.coordinateReadingItemAtURL(url, [&](const URL&) { ran = true; });
  EXPECT_FALSE(blocked);
  EXPECT_FALSE(ran);

  ASSERT_EQ(::write(release[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child reports its own result through its exit code, 0 when the lock was granted. Waiting
  // for it to exit also ensures the lock is gone before the last read.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(impatient.coordinateReadingItemAtURL(url, [&](const URL&) { ran = true; }));
  EXPECT_TRUE(ran);
  for (int fd : {locked[0], locked[1], release[0], release[1]}) ::close(fd);
}
