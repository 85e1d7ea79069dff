/*
 * Checks how the app's home folder is laid out, kept private and cleared of what ended runs left
 * behind. The path-joining tests work on names alone; the others use real files under a
 * ScopedHome. Where a second run is needed a child is forked: OtherRun keeps one alive through
 * pipes and ends it with _exit, so its leftovers stay to be swept, while inChildThatExits leaves
 * through std::exit, so cleanup at exit happens. Within one home, a child forked before this
 * process starts its run gets its own, and one forked later shares its parent's.
 */
#include "platform/foundation/AppHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/foundation/tests/ScopedHome.h"

namespace fs = std::filesystem;

// Dots are refused only when they are the whole component: "." and ".." fail, while "..." and
// "a..b" pass. The embedded NUL case gives its length of 3 explicitly, because a plain literal
// would stop at "a" and test no NUL at all.
TEST(AppHome, CheckedJoinRefusesEveryEscape) {
  struct Case {
    std::string component;
    bool accepted;
  } cases[] = {
      {"page-1.jpg", true},
      {"My Scan (2).skanvo", true},
      {".hidden", true},
      {"...", true},
      {"a..b", true},
      {"", false},
      {".", false},
      {"..", false},
      {"/etc/passwd", false},
      {"/", false},
      {"a/b", false},
      {"../x", false},
      {"x/..", false},
      {std::string("a\0b", 3), false},
  };
  fs::path base = "/home/u/Documents";
  for (const auto& c : cases) {
    auto joined = AppHome::checkedJoin(base, c.component);
    EXPECT_EQ(joined.ok(), c.accepted) << '"' << c.component << '"';
    if (joined) {
      EXPECT_EQ(*joined, base / c.component);
    } else {
      EXPECT_EQ(joined.error().domain, kSKCocoaErrorDomain);
      EXPECT_FALSE(joined.error().message.empty());
    }
  }
}

TEST(AppHome, CheckedJoinOfSeveralStopsAtTheFirstBadComponent) {
  auto good = AppHome::checkedJoin("/base", {"Doc.skanvo", "Images", "p1.jpg"});
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, fs::path("/base/Doc.skanvo/Images/p1.jpg"));

  EXPECT_FALSE(AppHome::checkedJoin("/base", {"Doc.skanvo", "..", "x"}));
  std::vector<std::string> fromOutside = {"Images", "a/b"};
  auto bad = AppHome::checkedJoin("/base", fromOutside);
  ASSERT_FALSE(bad);
  // The message has to name the component that was refused, so a caller can tell which one of
  // several was bad.
  EXPECT_NE(bad.error().message.find("a/b"), std::string::npos);
}

TEST(AppHome, FoldersLiveUnderTheHomeAndAreCreated) {
  ScopedHome home;
  EXPECT_EQ(AppHome::homeDirectory(), home.path());
  EXPECT_EQ(AppHome::libraryDirectory(), home.path() / "Library");
  EXPECT_EQ(AppHome::cachesDirectory(), home.path() / "Library" / "Caches");
  EXPECT_EQ(AppHome::preferencesDirectory(), home.path() / "Library" / "Preferences");
  EXPECT_EQ(AppHome::documentDirectory(), home.path() / "Documents");
  EXPECT_EQ(AppHome::temporaryDirectory(), home.path() / "tmp" / AppHome::runIdentifier());
  // Checked after the getters above have been called, so folders made on demand count as well as
  // folders made up front.
  for (const char* sub : {"Library/Caches", "Library/Preferences", "Documents", "tmp"})
    EXPECT_TRUE(fs::is_directory(home.path() / sub)) << sub;
}

TEST(AppHome, FallsBackToXdgDataHome) {
  ScopedHome home;
  ::unsetenv("SKANVO_HOME");
  const char* old = ::getenv("XDG_DATA_HOME");
  // Copied into a string before the variable is changed, because setenv may invalidate the pointer
  // getenv returned.
  std::string previous = old ? old : "";
  ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  EXPECT_EQ(AppHome::homeDirectory(), home.path() / "skanvo");
  if (old) ::setenv("XDG_DATA_HOME", previous.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}

// Covers both the run's own folder and the tmp folder above it. Each is opened up to 0755, and the
// next temporaryDirectory() call must bring it back to 0700, so the mode is enforced on every call
// and not just at creation.
TEST(AppHome, TemporaryFolderIsMadePrivateAgain) {
  ScopedHome home;
  for (fs::path tmp : {AppHome::temporaryDirectory(), AppHome::temporaryDirectory().parent_path()}) {
    struct stat st {};
    ASSERT_EQ(::stat(tmp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_EQ(::chmod(tmp.c_str(), 0755), 0);
    AppHome::temporaryDirectory();
    ASSERT_EQ(::stat(tmp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << tmp;
  }
}

// A run of another process, alive while the child waits on its pipe and ended when it exits.
struct OtherRun {
  pid_t pid = -1;
  // Write end of the pipe the child blocks on. It is -1 once closed, which makes a second end(),
  // such as the destructor's after an explicit call, do nothing.
  int release = -1;
  std::string identifier;
  explicit OtherRun() {
    // The ready pipe carries the child's identifier to the parent; the hold pipe carries no data
    // and keeps the child waiting until its write end is closed.
    int ready[2], hold[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(hold), 0);
    pid = ::fork();
    // The child must close its own copy of hold's write end, or its read would never see end of
    // file when the parent closes the other copy.
    if (pid == 0) {
      ::close(hold[1]);
      ::close(ready[0]);
      std::string id = AppHome::runIdentifier();
      fs::path scratch = AppHome::temporaryDirectory();
      // Written before the identifier is sent, so once the parent's read returns the scratch file
      // is already there to be checked.
      std::ofstream(scratch / "work") << "x";
      (void)::write(ready[1], id.data(), id.size());
      char c;
      (void)::read(hold[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char buffer[64] = {};
    ssize_t n = ::read(ready[0], buffer, sizeof buffer);
    // A failed read returns -1, which would turn into a huge length if cast; it leaves the
    // identifier empty instead, and the test's length check of 36 catches that.
    identifier.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    ::close(ready[0]);
    release = hold[1];
  }
  // Closing the pipe gives the child end of file, and it leaves through _exit, which skips exit
  // handlers and so leaves its folders behind. Waiting for it here means the run has really ended
  // when this returns.
  void end() {
    if (release < 0) return;
    ::close(release);
    release = -1;
    ::waitpid(pid, nullptr, 0);
  }
  ~OtherRun() { end(); }
};

TEST(AppHome, EndedRunsLeftoversGoAndLiveRunsWorkStays) {
  ScopedHome home;
  fs::path shared = home.path() / "Library" / "Shared";
  // Forked before this test first asks AppHome for anything, so the child starts a run of its own.
  // Moved below the calls for this process's run, the child would share that run and the
  // identifiers would match.
  OtherRun other;
  ASSERT_EQ(other.identifier.size(), 36u);
  EXPECT_NE(other.identifier, AppHome::runIdentifier());
  EXPECT_TRUE(AppHome::isRunAlive(other.identifier));
  fs::path theirs = home.path() / "tmp" / other.identifier;
  ASSERT_TRUE(fs::exists(theirs / "work"));
  // The parent of this run's folder is where the runs' folders sit side by side, so this path is
  // the other run's place in the shared folder.
  fs::path theirResults = AppHome::runDirectoryIn(shared).parent_path() / other.identifier;
  fs::create_directories(theirResults);
  fs::path mine = AppHome::runDirectoryIn(shared);
  std::ofstream(mine / "page") << "x";
  // What an earlier version left straight in the shared folders belongs to no run.
  std::ofstream(home.path() / "tmp" / "skanvo_img_1.jpeg") << "x";
  // Shaped like a run's folder, but no live run has this identifier, so the first sweep must take
  // it.
  fs::create_directories(shared / "B9B0C0A8-0000-4000-8000-000000000000");
  fs::path documents = AppHome::documentDirectory();
  fs::path theirCreation = documents / (".Scan.skanvo.creating-" + other.identifier + ".X");
  fs::path oldCreation = documents / ".Scan.skanvo.creating-0F0E0D0C-0000-4000-8000-000000000000";
  fs::create_directories(theirCreation);
  fs::create_directories(oldCreation);
  // Half copies (a duplicate killed midway) go the same way, named for their run or, by earlier
  // versions, for none.
  fs::path theirCopy = documents / (".Scan (2).skanvo.copy-" + other.identifier + "-0123456789abcdef");
  fs::path oldCopy = documents / ".Scan (2).skanvo.copy-0123456789abcdef";
  fs::create_directories(theirCopy / "Images");
  fs::create_directories(oldCopy);

  // First sweep, with the other run still alive: whatever carries its identifier stays, and what
  // belongs to no living run goes, whether it is a plain file, a run folder or a half-made
  // document.
  for (const fs::path& parent : {home.path() / "tmp", shared}) AppHome::removeEndedRunsIn(parent);
  AppHome::removeEndedCreationLeftoversIn(documents);
  EXPECT_TRUE(fs::exists(theirs / "work"));
  EXPECT_TRUE(fs::exists(theirResults));
  EXPECT_TRUE(fs::exists(mine / "page"));
  EXPECT_TRUE(fs::exists(theirCreation));
  EXPECT_TRUE(fs::exists(theirCopy / "Images"));
  EXPECT_FALSE(fs::exists(oldCopy));
  EXPECT_FALSE(fs::exists(home.path() / "tmp" / "skanvo_img_1.jpeg"));
  EXPECT_FALSE(fs::exists(shared / "B9B0C0A8-0000-4000-8000-000000000000"));
  EXPECT_FALSE(fs::exists(oldCreation));

  // The same paths that survived the first sweep must now go, lock file included, since only the
  // owner's state has changed. This process's own folder still stays.
  other.end();
  EXPECT_FALSE(AppHome::isRunAlive(other.identifier));
  for (const fs::path& parent : {home.path() / "tmp", shared}) AppHome::removeEndedRunsIn(parent);
  AppHome::removeEndedCreationLeftoversIn(documents);
  EXPECT_FALSE(fs::exists(theirs));
  EXPECT_FALSE(fs::exists(home.path() / "tmp" / (other.identifier + ".lock")));
  EXPECT_FALSE(fs::exists(theirResults));
  EXPECT_FALSE(fs::exists(theirCreation));
  EXPECT_FALSE(fs::exists(theirCopy));
  EXPECT_TRUE(fs::exists(mine / "page"));
  EXPECT_TRUE(AppHome::isRunAlive(AppHome::runIdentifier()));
}

// Runs `body` in a forked child that then exits normally (exit handlers run); the child's status.
template <typename Body>
int inChildThatExits(Body body) {
  pid_t child = ::fork();
  if (child == 0) {
    body();
    std::exit(0);
  }
  // Starts at -1 so that a failed waitpid cannot pass for the wait status 0, which means a normal
  // exit with code 0.
  int status = -1;
  ::waitpid(child, &status, 0);
  return status;
}

TEST(AppHome, ARunThatEndsNormallyTakesItsScratchWithIt) {
  ScopedHome home;
  fs::path shared = AppHome::libraryDirectory() / "Shared";
  fs::path mine = AppHome::runDirectoryIn(shared);
  std::ofstream(AppHome::temporaryDirectory() / "page") << "x";
  // A forked child shares this run: its exit leaves the run's folders alone.
  EXPECT_EQ(inChildThatExits([] {}), 0);
  EXPECT_TRUE(fs::exists(mine));
  EXPECT_TRUE(fs::exists(AppHome::temporaryDirectory() / "page"));

  // A run of its own in another home goes whole at its exit: folders and lock file.
  fs::path otherHome = home.path() / "other";
  fs::create_directories(otherHome);
  EXPECT_EQ(inChildThatExits([&] {
              ::setenv("SKANVO_HOME", otherHome.c_str(), 1);
              // Called for its effect: it makes the run's folder under the other home, giving the
              // exit cleanup something to remove there.
              AppHome::runDirectoryIn(AppHome::libraryDirectory() / "Shared");
              std::ofstream(AppHome::temporaryDirectory() / "page") << "x";
            }),
            0);
  // The containing folders themselves must remain, as is_empty throws on a path that does not
  // exist.
  EXPECT_TRUE(fs::is_empty(otherHome / "Library" / "Shared"));
  EXPECT_TRUE(fs::is_empty(otherHome / "tmp"));
}

TEST(AppHome, MakingPrivateNarrowsWhatAnEarlierVersionLeftOpen) {
  ScopedHome home;
  fs::path document = AppHome::documentDirectory() / "Scan.skanvo";
  fs::create_directories(document / "Images");
  std::ofstream(document / "index.json") << "{}";
  // Joined as text rather than with a slash, so the file is a sibling of the home and not inside
  // it. The link below leads to it, and its mode must stay 0644, which shows that links are not
  // followed.
  fs::path outside = home.path().string() + "-outside.txt";
  std::ofstream(outside) << "x";
  ::chmod(outside.c_str(), 0644);
  fs::create_symlink(outside, document / "link");
  for (const fs::path& p : {home.path(), document, document / "Images"}) ::chmod(p.c_str(), 0755);
  ::chmod((document / "index.json").c_str(), 0644);
  // Under umask 022 a new file would get 0666 less 022, that is 0644. That new.txt ends up as 0600
  // therefore shows that makePrivate() also narrowed the process's umask.
  mode_t saved = ::umask(022);

  // At least the four entries loosened above: the home, the document, its Images folder and
  // index.json. Other folders in the home may add to the number.
  EXPECT_GE(AppHome::makePrivate(), 4u);
  std::ofstream(home.path() / "new.txt") << "x";
  ::umask(saved);
  struct Case {
    fs::path path;
    unsigned mode;
  } cases[] = {{home.path(), 0700}, {document, 0700}, {document / "Images", 0700},
               {document / "index.json", 0600}, {home.path() / "new.txt", 0600}, {outside, 0644}};
  for (const auto& c : cases) {
    struct stat st {};
    ASSERT_EQ(::stat(c.path.c_str(), &st), 0) << c.path;
    EXPECT_EQ(st.st_mode & 0777, c.mode) << c.path;
  }
  // It lies outside the home, so the test removes it itself.
  fs::remove(outside);
}
