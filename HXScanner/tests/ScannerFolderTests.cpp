/*
 * Checks the scanner's cache folder and its clean-up against a temporary home. Most tests ask for
 * the folder, which also creates it, plant files or links, clear, and then look at the disk.
 * Together they fix the bounds of deletion: this run's folder goes, while link targets,
 * unregistered folders and folders outside it stay.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "HXScanner/HXScannerFolder.h"
#include "HXScanner/HXScannerPageResult.h"
#include "platform/foundation/AppHome.h"
#include "platform/testing/TempHome.h"

namespace fs = std::filesystem;

TEST(ScannerFolder, ClearingRemovesThisRunsFolderAndTheNextCallMakesItAgain) {
  TempHome home;
  std::string folder = HXDocumentScannerController::cachesDirectory();
  EXPECT_EQ(folder, (home.home() / "Library" / "ScannerResults" / AppHome::runIdentifier()).string());
  // A file inside a subfolder makes the folder non-empty, so clearing has to remove a whole tree.
  fs::create_directories(fs::path(folder) / "some-uuid");
  std::ofstream(fs::path(folder) / "some-uuid" / "page.jpg") << "x";

  HXDocumentScannerController::clearCachesDirectory();
  // This must come before the next call to cachesDirectory(), which creates the folder again.
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(HXDocumentScannerController::cachesDirectory(), folder);
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST(ScannerFolder, ClearingNeverFollowsALinkOutOfTheFolder) {
  TempHome home;
  fs::path outside = home.scratch() / "keep.txt";
  std::ofstream(outside) << "keep";
  fs::path folder = HXDocumentScannerController::cachesDirectory();
  // The link leads to the directory holding keep.txt, so a removal that followed it would delete
  // that file.
  fs::create_symlink(home.scratch(), folder / "escape");
  HXDocumentScannerController::clearCachesDirectory();
  EXPECT_TRUE(fs::exists(outside));

  // The whole folder replaced by a link: the link goes, its target stays.
  for (fs::path replaced : {folder, folder.parent_path()}) {
    // The real directory must go first, as a symlink cannot be created over an existing path.
    fs::remove_all(replaced);
    fs::create_directory_symlink(home.scratch(), replaced);
    HXDocumentScannerController::clearCachesDirectory();
    EXPECT_TRUE(fs::exists(outside));
    // symlink_status looks at the link itself, so a link left behind counts even if its target is
    // gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(replaced))) << replaced;
  }
}

TEST(ScannerFolder, ClearingRefusesWithoutAnAppHome) {
  TempHome home;
  fs::path folder = HXDocumentScannerController::cachesDirectory();
  // Copied into strings because getenv's pointers may not survive the unsetenv calls.
  std::string savedHome = ::getenv("HOME") ? ::getenv("HOME") : "";
  std::string savedSkanvo = ::getenv("SKANVO_HOME");
  ::unsetenv("SKANVO_HOME");
  ::unsetenv("HOME");
  const char* data = ::getenv("XDG_DATA_HOME");
  std::string savedData = data ? data : "";
  ::unsetenv("XDG_DATA_HOME");
  HXDocumentScannerController::clearCachesDirectory();
  if (!savedData.empty()) ::setenv("XDG_DATA_HOME", savedData.c_str(), 1);
  ::setenv("SKANVO_HOME", savedSkanvo.c_str(), 1);
  if (!savedHome.empty()) ::setenv("HOME", savedHome.c_str(), 1);
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST(ScannerPageResult, OriginalOrientationIsNeverSetByTheScanner) {
  HXScannerPageResult result{{HXDocumentScannerControllerEnhancedOrientation, 0}};
  EXPECT_FALSE(result.count(HXDocumentScannerControllerOriginalOrientation));
  EXPECT_STREQ(HXDocumentScannerControllerOriginalOrientation, "HXDocumentScannerControllerOriginalOrientation");
}

// A scan's own folders go when it is saved or cancelled; anything else, inside the scanner's
// folder or outside it, stays.
TEST(ScannerFolder, AScanRemovesOnlyItsOwnFolders) {
  TempHome home;
  const fs::path folder = HXDocumentScannerController::cachesDirectory();
  const fs::path mine = folder / "mine", other = folder / "other", outside = home.scratch() / "outside";
  for (const auto& f : {mine, other, outside}) {
    fs::create_directories(f);
    std::ofstream(f / "full-1.jpg") << "x";
  }
  auto scanner = HXDocumentScannerController::initWithType(HXDocumentScannerTypeFiles);
  scanner->addIntermediateFolder(mine.string());
  // Registered but outside the scanner's folder, so registration alone must not get it deleted;
  // "other" is the reverse case, inside but unregistered.
  scanner->addIntermediateFolder(outside.string());
  scanner->removeIntermediateFiles();
  EXPECT_FALSE(fs::exists(mine));
  EXPECT_TRUE(fs::exists(other / "full-1.jpg"));
  EXPECT_TRUE(fs::exists(outside / "full-1.jpg"));
}
