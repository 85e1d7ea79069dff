/*
 * Exercises the file helpers on real files in a temporary home: choosing free names, making items
 * under them, listing folders and reading attributes. It also checks where CloudManager keeps
 * documents and how SVUTIHelper tells the exchange types apart. Tests that touch the disk create
 * their TempHome first and work below it, so they do not see each other's files.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>

#include "Skanvo/core/CloudManager.h"
#include "Skanvo/core/HXFileHelpers.h"
#include "Skanvo/core/SVUTIHelper.h"
#include "platform/testing/TempHome.h"

namespace fs = std::filesystem;

namespace {
// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// when the function returns.
void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
}  // namespace

TEST(FileHelpers, UniqueFileNameCountsPastTakenNames) {
  TempHome home;
  fs::path dir = home.scratch();
  EXPECT_EQ(*HXUniqueFileName("Scan.pdf", dir.string()), "Scan.pdf");
  writeFile(dir / "Scan.pdf", "x");
  writeFile(dir / "Scan (2).pdf", "x");
  // Counting starts at 2, and the number goes before the extension.
  EXPECT_EQ(*HXUniqueFileName("Scan.pdf", dir.string()), "Scan (3).pdf");
  fs::create_directory(dir / "Folder");
  // A folder takes a name just as a file does; without an extension the number goes at the end.
  EXPECT_EQ(*HXUniqueFileName("Folder", dir.string()), "Folder (2)");
}

// Another run takes each free name just before this one makes its item there: the next free
// name is tried, and a failure of another kind stops at once.
TEST(FileHelpers, MakingAnItemUnderAUniqueNameTriesTheNextWhenOneIsTaken) {
  TempHome home;
  fs::path dir = home.scratch();
  writeFile(dir / "Scan.skanvo", "x");
  int takenByOthers = 0;
  // "Scan" is taken from the start. The callback is offered (2) and then (3) and loses both to the
  // other run, so its third call makes (4).
  auto made = HXMakeItemUnderUniqueFileName("Scan.skanvo", dir.string(), [&](const fs::path& path) -> Result<void> {
    if (takenByOthers < 2) {
      ++takenByOthers;
      writeFile(path, "theirs");
      // This code means that the name is taken and makes the helper try the next one; the ENOSPC
      // further down does not.
      return NSError(kSKCocoaErrorDomain, NSFileWriteFileExistsError, "taken");
    }
    writeFile(path, "mine");
    return {};
  });
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(*made, "Scan (4).skanvo");
  // The other run's file must still hold its own bytes.
  std::ifstream in(dir / "Scan (2).skanvo");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "theirs");

  int calls = 0;
  auto failed = HXMakeItemUnderUniqueFileName("Other.skanvo", dir.string(), [&](const fs::path&) -> Result<void> {
    ++calls;
    return NSError(kSKPosixErrorDomain, ENOSPC, "full");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, ENOSPC);
  EXPECT_EQ(calls, 1);
}

// The counter never pushes a name past the file system's limit (255 bytes here): the base gives
// way, on a character boundary, and the result can be made.
TEST(FileHelpers, UniqueFileNameStaysWithinTheNameLimit) {
  TempHome home;
  const fs::path dir = home.scratch();
  const std::string e = "\xC3\xA9";  // é, two bytes
  // Of the 255 bytes ".skanvo" takes 7, which leaves 248 for the base; " (2)" takes 4 more, which
  // leaves 244. In the second case 3 + 122 × 2 + 1 = 248, and after "aaa" there is room for 241
  // bytes: 120 whole characters and one byte that goes unused.
  struct Case { std::string base; std::string expected; } cases[] = {
      {std::string(248, 'L'), std::string(244, 'L') + " (2)"},
      // 244 bytes for the base end inside the 121st é: 120 are kept.
      {"aaa" + [&] { std::string t; for (int i = 0; i < 122; ++i) t += e; return t; }() + "a",
       "aaa" + [&] { std::string t; for (int i = 0; i < 120; ++i) t += e; return t; }() + " (2)"},
  };
  for (const auto& c : cases) {
    const std::string taken = c.base + ".skanvo";
    // Makes sure that each case starts exactly at the limit, or nothing would need shortening.
    ASSERT_EQ(taken.size(), 255u);
    fs::create_directory(dir / taken);
    auto name = HXUniqueFileName(taken, dir.string());
    ASSERT_TRUE(name) << name.error().message;
    EXPECT_EQ(*name, c.expected + ".skanvo");
    std::error_code error;
    // Making the folder proves that the file system accepts the name, and it takes the name for
    // the next request.
    EXPECT_TRUE(fs::create_directory(dir / *name, error)) << error.message();
    auto next = HXUniqueFileName(taken, dir.string());
    ASSERT_TRUE(next);
    EXPECT_LE(next->size(), 255u);
    // The first shortened name now exists, so the helper has to count on from it and still stay
    // within the limit.
    EXPECT_NE(*next, *name);
  }
}

// "Café" with a decomposed é is the name "Café" to the user: taken.
TEST(FileHelpers, UniqueFileNameTakesEitherSpellingOfANameAsTaken) {
  TempHome home;
  const fs::path dir = home.scratch();
  // An "e" followed by the combining accent U+0301; the request below uses the single character
  // U+00E9.
  fs::create_directory(dir / "Cafe\xCC\x81.skanvo");
  EXPECT_EQ(*HXUniqueFileName("Caf\xC3\xA9.skanvo", dir.string()), "Caf\xC3\xA9 (2).skanvo");
  // Without the accent it is a different name, so it is still free.
  EXPECT_EQ(*HXUniqueFileName("Cafe.skanvo", dir.string()), "Cafe.skanvo");
}

TEST(FileHelpers, UniqueFileNameRefusesNamesThatLeaveTheFolder) {
  TempHome home;
  // Covers a step up, a path with a folder in it, the parent folder itself and an empty name.
  for (const char* bad : {"../x.pdf", "a/b.pdf", "..", ""}) {
    EXPECT_FALSE(HXUniqueFileName(bad, home.scratch().string())) << bad;
  }
}

TEST(FileHelpers, SizeString) {
  // A size of zero is shown as a placeholder, not as "0".
  EXPECT_EQ(HXFileSizeString(0), "--");
  // Units are decimal: 1,500,000 / 1,000,000 = 1.5.
  EXPECT_EQ(HXFileSizeString(1500000), "1.5 MB");
}

TEST(FileHelpers, DirectoryContentsFiltersByExtensionAndSkipsEmptyFiles) {
  TempHome home;
  fs::path dir = home.scratch();
  writeFile(dir / "a.pdf", "pdf");
  writeFile(dir / "b.ZIP", "zip");
  writeFile(dir / "c.jpg", "jpg");
  writeFile(dir / "empty.pdf", "");
  fs::create_directory(dir / "sub.zip");
  // Mixed case on both sides: "PDF" has to match a.pdf, and "zip" has to match b.ZIP.
  std::vector<std::string> exts{"PDF", "zip"};
  auto listed = HXDirectoryContentsWithExtensions(dir.string(), &exts);
  ASSERT_TRUE(listed);
  // Collected in a set, so the test does not depend on the order of the listing.
  std::set<std::string> names;
  for (const auto& item : *listed) names.insert(*item[kHXFileNameKey].asString());
  EXPECT_EQ(names, (std::set<std::string>{"a.pdf", "b.ZIP", "sub.zip"}));

  auto all = HXDirectoryContents(dir.string());
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 4u);  // the empty file is left out, the folder is listed
  // A missing folder is a failure, not an empty list.
  EXPECT_FALSE(HXDirectoryContents((dir / "missing").string()));
}

TEST(FileHelpers, AttributesDescribeTheItem) {
  TempHome home;
  fs::path file = home.scratch() / "a b.pdf";
  writeFile(file, "12345");
  NSError error;
  PlistValue attrs = HXFileAttributesAtPath(file.string(), &error);
  ASSERT_FALSE(attrs.isNull());
  EXPECT_EQ(*attrs[kHXFileTypeKey].asString(), kHXFileTypeFile);
  EXPECT_EQ(attrs[kHXFileSizeKey].asInteger(), 5);
  EXPECT_EQ(*attrs[kHXFileStatusKey].asString(), kHXFileStatusReady);
  EXPECT_EQ(*attrs[kHXResourceURLKey].asString(), URL::fileURLWithPath(file.string()).absoluteString());
  // The base URL is the containing folder, written as a directory URL.
  EXPECT_EQ(*attrs[kHXFileBaseURLKey].asString(), URL::fileURLWithPath(home.scratch().string(), true).absoluteString());
  EXPECT_TRUE(attrs[kHXFileDateKey].asDate());

  EXPECT_TRUE(HXFileAttributesAtPath((home.scratch() / "missing").string(), &error).isNull());
  EXPECT_EQ(error.code, ENOENT);
  // The error still holds ENOENT from the missing file, so a zero afterwards shows that the call
  // reset it.
  fs::create_symlink(file, home.scratch() / "link");
  EXPECT_TRUE(HXFileAttributesAtPath((home.scratch() / "link").string(), &error).isNull());
  EXPECT_EQ(error.code, 0);  // cleared: a link is no error, just not listed
}

TEST(CloudManager, DocumentsLiveInTheLibraryFolder) {
  TempHome home;
  URL docs = CloudManager::sharedManager().documentsDirectoryURL();
  EXPECT_EQ(docs.path(), (home.home() / "Library" / "Documents").string());
  // The test makes no folder itself; it has to exist once the URL has been handed out.
  EXPECT_TRUE(fs::is_directory(docs.path()));
  EXPECT_EQ(CloudManager::sharedManager().dataDirectoryURL().path(), (home.home() / "Library").string());
  EXPECT_FALSE(CloudManager::sharedManager().isCloudEnabled());
}

TEST(SVUTIHelper, KnowsTheTwoExchangeTypes) {
  auto& helper = SVUTIHelper::sharedHelper();
  EXPECT_EQ(helper.supportedUTIs(), (std::vector<std::string>{"com.halvorix.skanvo-scanner", "com.halvorix.skanvo-scanner-backup"}));
  // The extension is compared without regard to case.
  EXPECT_TRUE(helper.urlConformsToSkvUTI(URL::fileURLWithPath("/x/Doc.SKV")));
  // "bskv" ends in "skv" but is another type, so the whole extension has to match.
  EXPECT_FALSE(helper.urlConformsToSkvUTI(URL::fileURLWithPath("/x/Doc.bskv")));
  EXPECT_TRUE(helper.urlConformsToBackupOfSkvsUTI(URL::fileURLWithPath("/x/All.bskv")));
  EXPECT_FALSE(helper.urlConformsToBackupOfSkvsUTI(URL::fileURLWithPath("/x/All.zip")));
  EXPECT_EQ(helper.utiForURLExtension(URL::fileURLWithPath("/x/a.pdf")), "com.adobe.pdf");
}
