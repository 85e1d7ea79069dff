// The import screens of the settings: the shared folder's list (ticks, swipe-to-delete, the
// placeholder, the hand-over) and the options screen's two ways in.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "Skanvo/browser/SVImportOptionsController.h"
#include "Skanvo/core/SVUTIHelper.h"
#include "platform/foundation/AppHome.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/security/SKConfig.h"
#include "platform/testing/TempHome.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"

namespace {

namespace fs = std::filesystem;

// One recorder serves both screens. Both hand-over callbacks append to the same list, one entry
// per call, so a test can check how often files were handed over as well as which ones.
struct Recorder : SVImportViewControllerDelegate, SVImportOptionsDelegate {
  std::vector<std::vector<URL>> handed;
  int cancelled = 0;
  void importViewControllerDidFinishWithItems(SVImportViewController&, const std::vector<URL>& urls) override {
    handed.push_back(urls);
  }
  void importViewControllerDidCancel(SVImportViewController&) override { ++cancelled; }
  void importOptionsControllerDidFinishWithItems(SVImportOptionsController&, const std::vector<URL>& urls) override {
    handed.push_back(urls);
  }
};

// Gives each test its own shared folder, named to the code under test through an environment
// variable.
class ImportScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    shared = home.scratch() / "shared";
    fs::create_directories(shared);
    ::setenv("SKANVO_IMPORT_SHAREDFOLDER", shared.c_str(), 1);
    // The configuration is read again after every change of the variable, so that the screens see
    // the new folder and not an earlier value.
    SKConfig::reload();
  }
  void TearDown() override {
    ::unsetenv("SKANVO_IMPORT_SHAREDFOLDER");
    // Without this second reload, later tests in the same process could still see this test's
    // folder although the variable is gone.
    SKConfig::reload();
  }
  // As a member, the temporary home is there before SetUp builds the shared folder in it and goes
  // only after TearDown has run.
  TempHome home;
  fs::path shared;
};

// Asks the screen for the cell directly, as a table would, so no layout is needed. It works for
// the placeholder row as well as for files.
std::string cellText(SVImportViewController& screen, long row) {
  return screen.tableViewCellForRowAtIndexPath(*screen.tableView(), NSIndexPath::indexPathForRowInSection(row, 0))
      ->textLabel()
      ->text();
}

}  // namespace

TEST_F(ImportScreens, TheListTicksRemovesAndHandsOverTheSharedFolderFiles) {
  // The four files are written with b.bskv before a.skv, yet the rows must be a.skv, then b.bskv.
  // The .txt and .pdf files must not be listed.
  for (const char* name : {"b.bskv", "a.skv", "notes.txt", "scan.pdf"}) std::ofstream(shared / name) << "x";
  auto screen = std::make_shared<SVImportViewController>();
  auto recorder = std::make_shared<Recorder>();
  screen->setDelegate(recorder);
  screen->loadViewIfNeeded();
  // No window shows this screen, so the test itself takes it through loading and appearing before
  // it reads the table.
  screen->viewWillAppear(false);
  UITableView& table = *screen->tableView();
  ASSERT_EQ(screen->tableViewNumberOfRowsInSection(table, 0), 2) << "only the two document types";
  EXPECT_EQ(cellText(*screen, 0), "a.skv");
  EXPECT_EQ(cellText(*screen, 1), "b.bskv");
  EXPECT_EQ(screen->importItem()->accessibilityIdentifier(), "ImportVCImportButtonAccessibilityIdentifier");

  // Only row 1 is ticked. The hand-over below must then hold b.bskv alone, although a.skv is
  // listed too.
  screen->tableViewDidSelectRowAtIndexPath(table, NSIndexPath::indexPathForRowInSection(1, 0));
  EXPECT_TRUE(screen->files()[1].selected);
  EXPECT_EQ(screen->tableViewCellForRowAtIndexPath(table, NSIndexPath::indexPathForRowInSection(1, 0))->accessoryType(),
            UITableViewCellAccessoryCheckmark);

  screen->importItem()->simulateTap();
  // The hand-over may come after the tap has returned, so the run loop turns until it arrives. The
  // assertion also guards the access to handed[0] that follows.
  ASSERT_TRUE(MainRunLoop::runUntil([&] { return !recorder->handed.empty(); }, 10));
  ASSERT_EQ(recorder->handed[0].size(), 1u);
  EXPECT_EQ(recorder->handed[0][0].path(), (shared / "b.bskv").string());

  // Swiping a row away removes its file; the last one leaves the placeholder, which takes no tap.
  screen->tableViewCommitEditingStyleForRowAtIndexPath(table, UITableViewCellEditingStyleDelete,
                                                       NSIndexPath::indexPathForRowInSection(0, 0));
  EXPECT_FALSE(fs::exists(shared / "a.skv"));
  // Row 0 again: once a.skv is gone, b.bskv has moved up from row 1 to row 0.
  screen->tableViewCommitEditingStyleForRowAtIndexPath(table, UITableViewCellEditingStyleDelete,
                                                       NSIndexPath::indexPathForRowInSection(0, 0));
  EXPECT_FALSE(fs::exists(shared / "b.bskv"));
  EXPECT_TRUE(fs::exists(shared / "notes.txt"));
  // An empty list still has one row, the placeholder, so the row count is not the number of files.
  // That is why selecting and editing row 0 are refused below.
  ASSERT_EQ(screen->tableViewNumberOfRowsInSection(table, 0), 1);
  EXPECT_EQ(cellText(*screen, 0), "No files found.");
  EXPECT_FALSE(screen->tableViewWillSelectRowAtIndexPath(table, NSIndexPath::indexPathForRowInSection(0, 0)));
  EXPECT_FALSE(screen->tableViewCanEditRowAtIndexPath(table, NSIndexPath::indexPathForRowInSection(0, 0)));

  screen->cancelItem()->simulateTap();
  EXPECT_EQ(recorder->cancelled, 1);
}

// An absolute path to an existing folder is used as it stands. A relative one such as
// "relative/folder" is not resolved against anything: the documents folder takes its place.
TEST_F(ImportScreens, TheSharedFolderSettingMustNameAFolder) {
  EXPECT_EQ(SVImportViewController::sharedFolder(), shared);
  ::setenv("SKANVO_IMPORT_SHAREDFOLDER", "relative/folder", 1);
  SKConfig::reload();
  EXPECT_EQ(SVImportViewController::sharedFolder(), AppHome::documentDirectory());
}

TEST_F(ImportScreens, OptionsLeadToTheListAndToThePicker) {
  std::ofstream(shared / "a.skv") << "x";
  auto options = std::make_shared<SVImportOptionsController>();
  auto recorder = std::make_shared<Recorder>();
  options->setDelegate(recorder);
  // The options screen needs a navigation controller to push the file list onto, and a window
  // above that from which the picker can be presented.
  auto navigation = std::make_shared<UINavigationController>(options);
  auto window = std::make_shared<UIWindow>();
  window->setRootViewController(navigation);
  options->loadViewIfNeeded();
  UITableView& table = *options->tableView();
  EXPECT_EQ(options->title(), "Import Options");
  EXPECT_EQ(options->tableViewTitleForHeaderInSection(table, 0), "Import From");
  ASSERT_EQ(options->tableViewNumberOfRowsInSection(table, 0), 2);

  options->tableViewDidSelectRowAtIndexPath(table, NSIndexPath::indexPathForRowInSection(0, 0));
  // The cast shows which screen was pushed; the options screen itself, still on top, would give
  // null and stop the test.
  auto files = std::dynamic_pointer_cast<SVImportViewController>(navigation->topViewController());
  ASSERT_TRUE(files);
  ASSERT_EQ(files->files().size(), 1u);
  files->loadViewIfNeeded();
  files->cancelItem()->simulateTap();
  EXPECT_EQ(navigation->topViewController(), options) << "Cancel goes back to the options";

  // Work queued by going back runs before the next row is tapped. The drain after the tap does the
  // same for the presentation, so that presentedViewController() is settled when it is read.
  MainRunLoop::drainUntilIdle(5);
  options->tableViewDidSelectRowAtIndexPath(table, NSIndexPath::indexPathForRowInSection(1, 0));
  MainRunLoop::drainUntilIdle(5);
  auto picker = std::dynamic_pointer_cast<UIDocumentPickerViewController>(options->presentedViewController());
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->documentPickerMode(), UIDocumentPickerMode::Import);
  EXPECT_EQ(picker->documentTypes(), SVUTIHelper::sharedHelper().supportedUTIs());
  const URL picked = URL::fileURLWithPath((shared / "a.skv").string());
  // Stands for the user's choice. The picker accepts this first answer, and the cancel after it is
  // refused and must not reach the delegate.
  EXPECT_TRUE(picker->pickDocumentAtURL(picked));
  EXPECT_FALSE(picker->cancel()) << "a picker answers once";
  // Exactly one entry: neither leaving the list by Cancel nor the refused cancel of the picker
  // handed anything over.
  ASSERT_EQ(recorder->handed.size(), 1u);
  EXPECT_EQ(recorder->handed[0], std::vector<URL>{picked});
  MainRunLoop::drainUntilIdle(5);
  EXPECT_FALSE(options->presentedViewController()) << "the picker went away";
  // The controllers leave the window while the test still holds them, and the last drain runs what
  // that queued before the locals are destroyed.
  window->setRootViewController(nullptr);
  MainRunLoop::drainUntilIdle(5);
}
