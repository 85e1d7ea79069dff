/*
 * Runs NSFileManager's static calls against real files in a temporary home that each test creates
 * with ScopedHome and that is deleted when the test ends. File contents are mostly prepared and
 * checked through plain streams and std::filesystem, independently of the class under test. The
 * calls return a result that converts to true on success and carries a domain, code and message on
 * failure, so a result has to be checked before its value is used. One test races a second thread
 * against a copy to see who gets a contested name.
 */
#include "platform/foundation/NSFileManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/foundation/tests/ScopedHome.h"

namespace fs = std::filesystem;

namespace {
// A file that cannot be opened reads as an empty string, so a match with non-empty text also
// proves that the file exists.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller goes on. A missing parent folder makes the write fail silently, so tests
// create folders first.
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
}  // namespace

TEST(NSFileManager, AtomicWriteReplacesContentAndLeavesNoTemporaryFile) {
  ScopedHome home;
  fs::path file = home.path() / "index.json";
  // Longer than "new", so overwriting in place without truncation would leave a tail and fail the
  // comparison below.
  writeText(file, "old contents that are longer than the new ones");
  // 0600 differs from what a new file usually gets (0644 under a umask of 022), so the last check
  // can tell a kept mode from a default one.
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);

  ASSERT_TRUE(NSFileManager::writeDataAtomically(file, std::string_view("new")));
  EXPECT_EQ(readText(file), "new");
  // The 0 and the 255 show that data neither stops at a zero byte nor goes through a text
  // conversion.
  PlistData bytes = {0, 1, 2, 255};
  ASSERT_TRUE(NSFileManager::writeDataAtomically(file, bytes));
  auto back = NSFileManager::contentsAtPath(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, bytes);

  auto names = NSFileManager::contentsOfDirectoryAtPath(home.path());
  ASSERT_TRUE(names);
  // A staging file left by either write would appear here as a second name.
  EXPECT_EQ(*names, std::vector<std::string>{"index.json"});
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a replaced file keeps its mode";
}

TEST(NSFileManager, FailedAtomicWriteNamesTheFileAndLeavesNothing) {
  ScopedHome home;
  fs::path file = home.path() / "missing-folder" / "a.json";
  auto written = NSFileManager::writeDataAtomically(file, std::string_view("x"));
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message.find("a.json"), std::string::npos);
  // The missing parent must not be created along the way either, so the home stays empty.
  EXPECT_TRUE(fs::is_empty(home.path()));
}

TEST(NSFileManager, MissingFilesReportNoSuchFile) {
  ScopedHome home;
  fs::path missing = home.path() / "nope.jpg";
  auto read = NSFileManager::contentsAtPath(missing);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().domain, kSKCocoaErrorDomain);
  EXPECT_EQ(read.error().code, NSFileNoSuchFileError);
  EXPECT_NE(read.error().message.find("nope.jpg"), std::string::npos);
  // Removing a missing item is an error here, unlike std::filesystem::remove, which just returns
  // false.
  EXPECT_EQ(NSFileManager::removeItemAtPath(missing).error().code, NSFileNoSuchFileError);
  EXPECT_FALSE(NSFileManager::attributesOfItemAtPath(missing));
  EXPECT_FALSE(NSFileManager::contentsOfDirectoryAtPath(missing));
  EXPECT_FALSE(NSFileManager::fileExistsAtPath(missing));
}

TEST(NSFileManager, RemovingALinkNeverTouchesItsTarget) {
  ScopedHome home;
  fs::path outside = home.path() / "outside";
  fs::create_directories(outside);
  writeText(outside / "keep.txt", "precious");
  fs::path folder = home.path() / "Doc.skanvo";
  fs::create_directories(folder / "Images");
  // This link lies inside the tree, so the recursive removal of the folder meets it on its way
  // down. The top-link case below passes a link as the removed path itself.
  fs::create_directory_symlink(outside, folder / "Images" / "link");
  fs::create_directory_symlink(outside, home.path() / "top-link");

  ASSERT_TRUE(NSFileManager::removeItemAtPath(home.path() / "top-link"));
  ASSERT_TRUE(NSFileManager::removeItemAtPath(folder));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(readText(outside / "keep.txt"), "precious");
}

TEST(NSFileManager, MoveAndCopyRefuseAnExistingDestination) {
  ScopedHome home;
  fs::path a = home.path() / "a", b = home.path() / "b";
  fs::create_directories(a / "Images");
  writeText(a / "Images" / "p.jpg", "jpeg");
  // The destination is a file while the source is a folder, so the refusal must depend on the name
  // being taken, not on matching types.
  writeText(b, "other");

  auto copied = NSFileManager::copyItemAtPathToPath(a, b);
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().code, NSFileWriteFileExistsError);
  auto moved = NSFileManager::moveItemAtPathToPath(a, b);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().code, NSFileWriteFileExistsError);
  EXPECT_EQ(readText(b), "other");

  ASSERT_TRUE(NSFileManager::copyItemAtPathToPath(a, home.path() / "c"));
  EXPECT_EQ(readText(home.path() / "c" / "Images" / "p.jpg"), "jpeg");
  ASSERT_TRUE(NSFileManager::moveItemAtPathToPath(a, home.path() / "d"));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(readText(home.path() / "d" / "Images" / "p.jpg"), "jpeg");
}

TEST(NSFileManager, CopyLeavesOutTheNamedItemsOfTheFolderOnly) {
  ScopedHome home;
  fs::path a = home.path() / "a.skanvo";
  fs::create_directories(a / "Images");
  writeText(a / ".lock", "");
  writeText(a / "index.json", "{}");
  writeText(a / "Images" / ".lock", "kept: not directly inside the folder");
  NSFileCopyOptions options;
  // Names are matched directly inside the copied folder: a.skanvo/.lock is skipped, while
  // a.skanvo/Images/.lock is copied. The source keeps both.
  options.leaveOut = {".lock"};
  ASSERT_TRUE(NSFileManager::copyItemAtPathToPath(a, home.path() / "b.skanvo", options));
  EXPECT_FALSE(fs::exists(home.path() / "b.skanvo" / ".lock"));
  EXPECT_EQ(readText(home.path() / "b.skanvo" / "index.json"), "{}");
  EXPECT_TRUE(fs::exists(home.path() / "b.skanvo" / "Images" / ".lock"));
  EXPECT_TRUE(fs::exists(a / ".lock"));
}

// Someone else's item that appears at the destination while a copy runs is never replaced nor
// removed: the copy either lands first (and the other writer finds the name taken) or fails.
TEST(NSFileManager, CopyNeverRemovesAnItemThatAppearedMeanwhile) {
  ScopedHome home;
  fs::path source = home.path() / "source.txt";
  writeText(source, "copy");
  int lostItems = 0, theirsRounds = 0;
  // The 400 rounds go ten times through 40 delays: round % 40 * 250 gives 0, 250 and so on up to
  // 9750 nanoseconds.
  for (int round = 0; round < 400; ++round) {
    // A new name each round, so an item left by an earlier round cannot decide this one.
    fs::path destination = home.path() / ("d" + std::to_string(round));
    std::atomic<bool> ready{false}, go{false};
    // A plain bool is enough: the other thread writes it, and it is read here after join(), which
    // orders the two accesses.
    bool theirsMade = false;
    // The other writer starts a little after the copy, at a spread of delays around the time the
    // copy takes, so some rounds land inside it.
    const auto delay = std::chrono::nanoseconds(round % 40 * 250);
    std::thread other([&] {
      // The thread reports that it is running and then spins until the copy is about to start.
      // Without this handshake, thread start-up time would swamp delays of under 10 microseconds.
      ready = true;
      while (!go) {
      }
      const auto until = std::chrono::steady_clock::now() + delay;
      // Spins because a sleep this short would usually overshoot by more than the delay itself.
      while (std::chrono::steady_clock::now() < until) {
      }
      // O_EXCL makes the open fail when the name is taken, so fd is negative in rounds the copy
      // won and the copy's file is not overwritten.
      int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) {
        theirsMade = ::write(fd, "theirs", 6) == 6;
        ::close(fd);
      }
    });
    while (!ready) {
    }
    go = true;
    auto copied = NSFileManager::copyItemAtPathToPath(source, destination);
    other.join();
    // One side wins each round: either the other item exists and the copy reports failure, or the
    // copy succeeds and its own text is there.
    if (theirsMade) {
      ++theirsRounds;
      EXPECT_FALSE(copied) << round;
      if (readText(destination) != "theirs") ++lostItems;
    } else {
      // The streamed message is evaluated just when the check fails, so error() is not read from a
      // successful copy.
      EXPECT_TRUE(copied) << round << ": " << copied.error().message;
      EXPECT_EQ(readText(destination), "copy") << round;
    }
  }
  EXPECT_EQ(lostItems, 0) << "of " << theirsRounds << " rounds where the other item was made";
  // Nothing of the copies' own staging is left beside them.
  for (const auto& entry : fs::directory_iterator(home.path()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

TEST(NSFileManager, AttributesDescribeTheItemItself) {
  ScopedHome home;
  fs::path file = home.path() / "f.bin";
  writeText(file, "12345");
  fs::create_symlink(file, home.path() / "l");

  auto attributes = NSFileManager::attributesOfItemAtPath(file);
  ASSERT_TRUE(attributes);
  EXPECT_EQ(attributes->type, NSFileType::Regular);
  EXPECT_EQ(attributes->size, 5u);
  // A minute of tolerance absorbs coarse file timestamps and slow runs.
  EXPECT_NEAR(attributes->modificationDate.timeIntervalSince1970, NSDate::now().timeIntervalSince1970, 60);
  // The lookup does not follow the link; otherwise it would report the regular file f.bin.
  EXPECT_EQ(NSFileManager::attributesOfItemAtPath(home.path() / "l")->type, NSFileType::SymbolicLink);
  EXPECT_EQ(NSFileManager::attributesOfItemAtPath(home.path())->type, NSFileType::Directory);

  // Starts as true so the next check proves that the call writes false for a file.
  bool isDirectory = true;
  EXPECT_TRUE(NSFileManager::fileExistsAtPath(file, &isDirectory));
  EXPECT_FALSE(isDirectory);
  EXPECT_TRUE(NSFileManager::fileExistsAtPath(home.path(), &isDirectory));
  EXPECT_TRUE(isDirectory);
}

TEST(NSFileManager, CreateDirectoryWithAndWithoutIntermediates) {
  ScopedHome home;
  fs::path deep = home.path() / "x" / "y" / "z";
  // Neither x nor y exists yet, so creating z alone has to fail.
  EXPECT_FALSE(NSFileManager::createDirectoryAtPath(deep, false));
  ASSERT_TRUE(NSFileManager::createDirectoryAtPath(deep, true));
  EXPECT_TRUE(NSFileManager::createDirectoryAtPath(deep, true)) << "an existing folder is fine";
  // Without intermediates an existing folder is an error, although the call above accepts it.
  EXPECT_FALSE(NSFileManager::createDirectoryAtPath(deep, false));
  writeText(home.path() / "file", "");
  // Only an existing folder is accepted; a file under that name still makes the call fail.
  EXPECT_FALSE(NSFileManager::createDirectoryAtPath(home.path() / "file", true));
}
