#include "platform/foundation/AppHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/foundation/tests/ScopedHome.h"

namespace fs = std::filesystem;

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
  EXPECT_NE(bad.error().message.find("a/b"), std::string::npos);
}

TEST(AppHome, FoldersLiveUnderTheHomeAndAreCreated) {
  ScopedHome home;
  EXPECT_EQ(AppHome::homeDirectory(), home.path());
  EXPECT_EQ(AppHome::libraryDirectory(), home.path() / "Library");
  EXPECT_EQ(AppHome::cachesDirectory(), home.path() / "Library" / "Caches");
  EXPECT_EQ(AppHome::preferencesDirectory(), home.path() / "Library" / "Preferences");
  EXPECT_EQ(AppHome::documentDirectory(), home.path() / "Documents");
  EXPECT_EQ(AppHome::temporaryDirectory(), home.path() / "tmp");
  for (const char* sub : {"Library/Caches", "Library/Preferences", "Documents", "tmp"})
    EXPECT_TRUE(fs::is_directory(home.path() / sub)) << sub;
}

TEST(AppHome, FallsBackToXdgDataHome) {
  ScopedHome home;
  ::unsetenv("SKANVO_HOME");
  const char* old = ::getenv("XDG_DATA_HOME");
  std::string previous = old ? old : "";
  ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  EXPECT_EQ(AppHome::homeDirectory(), home.path() / "skanvo");
  if (old) ::setenv("XDG_DATA_HOME", previous.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}

TEST(AppHome, TemporaryFolderIsMadePrivateAgain) {
  ScopedHome home;
  fs::path tmp = AppHome::temporaryDirectory();
  struct stat st {};
  ASSERT_EQ(::stat(tmp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ASSERT_EQ(::chmod(tmp.c_str(), 0755), 0);
  AppHome::temporaryDirectory();
  ASSERT_EQ(::stat(tmp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}
