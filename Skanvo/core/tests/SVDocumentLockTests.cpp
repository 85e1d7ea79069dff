#include "Skanvo/core/SVDocumentLock.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "platform/security/SKConfig.h"
#include "platform/testing/TempHome.h"

namespace fs = std::filesystem;

namespace {
URL makePackage(const fs::path& path) {
  fs::create_directories(path);
  return URL::fileURLWithPath(path.string(), true);
}
}  // namespace

// One holder at a time; the next one waits the time it is given, then is told the document is
// busy, and has the lock once the holder lets go.
TEST(SVDocumentLock, AHeldLockMakesTheNextWaitThenFailAsBusy) {
  TempHome home;
  const URL package = makePackage(home.scratch() / "Scan.skanvo");
  auto held = SVDocumentLock::lockPackageAtURL(package, 1);
  ASSERT_TRUE(held) << held.error().message;
  EXPECT_TRUE(fs::is_regular_file(home.scratch() / "Scan.skanvo" / kSVDocumentLockFileName));

  const auto start = std::chrono::steady_clock::now();
  auto second = SVDocumentLock::lockPackageAtURL(package, 0.3);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, SVDocumentLockBusyError);
  EXPECT_NE(second.error().message.find("the document is busy"), std::string::npos) << second.error().message;
  EXPECT_NE(second.error().message.find("\"Scan\""), std::string::npos) << second.error().message;
  EXPECT_GE(waited, 0.3);
  EXPECT_LT(waited, 3.0);

  { SVDocumentLock released = std::move(*held); }
  EXPECT_TRUE(SVDocumentLock::lockPackageAtURL(package, 0.3));
}

// Another process's flock on the lock file is what keeps this one out.
TEST(SVDocumentLock, AnotherProcessHoldingTheFileKeepsTheLock) {
  TempHome home;
  const fs::path folder = home.scratch() / "Scan.skanvo";
  const URL package = makePackage(folder);
  int ready[2], hold[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(hold[1]);
    ::close(ready[0]);
    int fd = ::open((folder / kSVDocumentLockFileName).c_str(), O_RDWR | O_CREAT, 0600);
    char c = ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(hold[0], &c, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  auto busy = SVDocumentLock::lockPackageAtURL(package, 0.2);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().code, SVDocumentLockBusyError);
  ::close(hold[1]);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  EXPECT_TRUE(SVDocumentLock::lockPackageAtURL(package, 2));
}

// The lock is always that of the package standing at the URL: one renamed away or deleted while
// a run waited is gone for it, and one put in its place is locked anew.
TEST(SVDocumentLock, APackageMovedAwayIsGoneAndItsSuccessorIsLockedAnew) {
  TempHome home;
  const fs::path folder = home.scratch() / "Scan.skanvo";
  const URL package = makePackage(folder);
  {
    auto held = SVDocumentLock::lockPackageAtURL(package, 1);
    ASSERT_TRUE(held);
    fs::rename(folder, home.scratch() / "Renamed.skanvo");
    auto gone = SVDocumentLock::lockPackageAtURL(package, 0.2);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().code, SVDocumentLockGoneError);
    EXPECT_NE(gone.error().message.find("no longer exists"), std::string::npos) << gone.error().message;
    // Another package under the old name has a lock of its own, free while the moved one is held.
    makePackage(folder);
    EXPECT_TRUE(SVDocumentLock::lockPackageAtURL(package, 0.2));
  }
  fs::create_directories(home.scratch() / "Target.skanvo");
  fs::remove_all(folder);
  fs::create_directory_symlink(home.scratch() / "Target.skanvo", folder);
  auto link = SVDocumentLock::lockPackageAtURL(package, 0.2);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().code, SVDocumentLockGoneError);
  EXPECT_FALSE(fs::exists(home.scratch() / "Target.skanvo" / kSVDocumentLockFileName));
}

TEST(SVDocumentLock, TheWaitComesFromTheConfiguration) {
  struct Case {
    std::optional<std::string> value;
    double wait;
  } cases[] = {{std::nullopt, kSVDocumentLockDefaultWait}, {"12", 12}, {"0.5", 0.5},
               {"0", kSVDocumentLockDefaultWait}, {"-3", kSVDocumentLockDefaultWait},
               {"soon", kSVDocumentLockDefaultWait}, {"inf", kSVDocumentLockDefaultWait}};
  for (const auto& c : cases) {
    SKConfig::setValueForKey(kSVDocumentLockWaitKey, c.value);
    EXPECT_EQ(SVDocumentLock::configuredWait(), c.wait) << c.value.value_or("(unset)");
  }
  SKConfig::setValueForKey(kSVDocumentLockWaitKey, std::nullopt);
}
